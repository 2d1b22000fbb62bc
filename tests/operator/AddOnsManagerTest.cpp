// The purchase manager over the local store: fetches, purchases, restores and the notifications
// a shop screen sees, including purchases left unfinished across a restart.
#include "AddOnsTestSupport.h"
#include "core/Askable.h"
#include "core/ProgrammingError.h"
#include "operator/Keys.h"
#include "platform/UserDefaults.h"
#include "support/LogCapture.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace addons_test;
using platform::StoreTransaction;

const QString kA = QStringLiteral("net.test.a");
const QString kB = QStringLiteral("net.test.b");

// Runs a real AddOnsManager and PaymentQueue over a LocalStore in a temporary folder, with a fake
// source and a fake finalizer whose answers the tests steer. The members are public because the
// edge cases below are lambdas outside the class.
class AddOnsManagerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The registry, the handled transactions and the restored flag outlast a single test, so
        // what an earlier one left behind is cleared before the manager is created.
        core::Askable::destroy();
        forgetHandledTransactions();
        platform::UserDefaults::standard().removeObject(QStringLiteral("AddOnsMgr.restored"));
        store = std::make_shared<platform::LocalStore>(dir.path());
        ASSERT_TRUE(store->writeCatalog({product(kA, 0.99), product(kB, 1.99)}, {}, {true, false}));
        restart();
    }
    void TearDown() override
    {
        // The registry holds the manager too, so it lives until both the pointer and the registry
        // entry are gone.
        manager.reset();
        core::Askable::destroy();
    }
    // A new process: a new queue over the same store folder and a new manager.
    void restart()
    {
        manager.reset();
        // create throws while another manager is registered, so the registry must be emptied
        // first. The store is kept: transactions left unfinished in it come back through the new
        // queue.
        core::Askable::destroy();
        queue = std::make_shared<platform::PaymentQueue>(store);
        manager = AddOnsManager::create(queue);
        source = std::make_shared<FakeSource>();
        // The two products differ on purpose: kA takes the default flags, which include cons, and
        // kB has none.
        source->offer(kA);
        source->offer(kB, {});
        // New fakes forget earlier calls and settings, so after a restart the counts begin at zero
        // and claimBought is back at its default.
        finalizer = std::make_shared<FakeFinalizer>();
        manager->addBuyableSource(source);
        manager->addTransactinsFinalizer(finalizer);
    }
    // True means only that the fetch ended within five seconds; one that ended in a store error
    // also returns true, so tests check the notifications or the lists.
    bool fetch()
    {
        manager->fetchAvailableProducts();
        return QTest::qWaitFor([&] { return !manager->fetchInProgress(); }, 5000);
    }
    std::shared_ptr<AddOnsProduct> productNamed(const QString& id) const
    {
        for (const auto& p : manager->verifiedProducts())
            if (p->skProduct.productIdentifier == id)
                return p;
        return nullptr;
    }
    // Buys the product and approves the payment; the new transaction's identifier.
    QString buyAndApprove(const QString& id)
    {
        // buy puts its transaction in the queue at once. If the queue has not grown by one,
        // nothing was bought and the result is an empty string, which callers must check.
        const auto before = queue->transactions().size();
        manager->buy(productNamed(id));
        if (queue->transactions().size() != before + 1)
            return {};
        // Read before approval, since a purchase that the finalizer claims is finished and leaves
        // the queue.
        const QString transaction = queue->transactions().last()->transactionIdentifier;
        settle();
        queue->approve(transaction);
        settle();
        return transaction;
    }

    // Declared first and so destroyed last: the folder outlives the store and the queue that use
    // it.
    QTemporaryDir dir;
    std::shared_ptr<platform::LocalStore> store;
    std::shared_ptr<platform::PaymentQueue> queue;
    std::shared_ptr<AddOnsManager> manager;
    std::shared_ptr<FakeSource> source;
    std::shared_ptr<FakeFinalizer> finalizer;
    NotificationLog notes;
    testing_support::LogCapture log;
};

// One row of the edge table. The name becomes part of the test's name, so GoogleTest needs it to
// be unique and made of letters, digits and underscores.
struct EdgeCase {
    const char* name;
    std::function<void(AddOnsManagerTest&)> run;
};

class AddOnsManagerEdges : public AddOnsManagerTest, public ::testing::WithParamInterface<EdgeCase> {};

// Each row runs against its own freshly set up fixture. An ASSERT inside a row leaves only the
// lambda, which suffices because the test body does nothing after it.
const std::vector<EdgeCase> kEdges = {
    {"FetchWithoutSourceLogsAndPostsNothing",
     [](AddOnsManagerTest& t) {
         auto& f = t;
         // Built by hand, because restart would add the source this case must lack.
         f.manager.reset();
         core::Askable::destroy();
         f.manager = AddOnsManager::create(f.queue);
         f.manager->fetchAvailableProducts();
         settle();
         EXPECT_TRUE(f.log.contains("Requested fetch but no sources added, check config!"));
         EXPECT_TRUE(f.notes.posted.isEmpty());
         EXPECT_FALSE(f.manager->fetchInProgress());
     }},
    {"SecondFetchIsIgnoredAndKeepsTheLists",
     [](AddOnsManagerTest& t) {
         auto& f = t;
         ASSERT_TRUE(f.fetch());
         // Holds the next fetch open until answer is called, so that the call after it meets a
         // fetch in progress.
         f.source->answerAtOnce = false;
         f.manager->fetchAvailableProducts();
         ASSERT_TRUE(f.manager->fetchInProgress());
         EXPECT_TRUE(f.manager->verifiedProducts().isEmpty()) << "a fetch starts empty";
         f.source->answerAtOnce = true;
         f.manager->fetchAvailableProducts();
         EXPECT_TRUE(f.log.contains("Fetching already in progress, ignored"));
         // One request from the first fetch and one from the second; the ignored third call never
         // reached the source.
         EXPECT_EQ(f.source->requests, 2);
         f.source->answer();
         ASSERT_TRUE(QTest::qWaitFor([&] { return !f.manager->fetchInProgress(); }, 5000));
         EXPECT_EQ(f.manager->verifiedProducts().size(), 2);
     }},
    {"PaymentsNotAllowedPostOnlyTheEndAndKeepProducts",
     [](AddOnsManagerTest& t) {
         auto& f = t;
         ASSERT_TRUE(f.fetch());
         // The first fetch filled the lists; now the catalog forbids payments, so the second ends
         // on the spot and must leave those two products alone.
         ASSERT_TRUE(f.store->writeCatalog({product(kA, 0.99), product(kB, 1.99)}, {{"paymentsAllowed", false}}, {}));
         f.notes.posted.clear();
         f.manager->fetchAvailableProducts();
         ASSERT_EQ(f.notes.names(), QStringList{kAddOnsNewProduct});
         EXPECT_FALSE(f.notes.posted[0].info.value(kAddOnsMoreProducts).toBool());
         EXPECT_EQ(f.manager->verifiedProducts().size(), 2);
         // The default is true, so a false answer can only come from the manager's live value.
         EXPECT_FALSE(core::Askable::askForBool(operator_services::kAddonsPayments, true));
     }},
    {"SourceErrorEndsItsPartWithoutFetchError",
     [](AddOnsManagerTest& t) {
         auto& f = t;
         // A source that fails counts as having answered. The fetch error notification is kept for
         // a failed store request, as the next case shows.
         f.source->error = QStringLiteral("down");
         ASSERT_TRUE(f.fetch());
         EXPECT_EQ(f.notes.count(kAddOnsFetchError), 0);
         EXPECT_TRUE(f.notes.fetchEnded());
     }},
    {"FailingStoreRequestPostsFetchErrorThenTheEnd",
     [](AddOnsManagerTest& t) {
         auto& f = t;
         ASSERT_TRUE(f.store->writeCatalog({product(kA, 0.99)}, {{"requestError", "store down"}}, {}));
         ASSERT_TRUE(f.fetch());
         const QStringList names = f.notes.names();
         ASSERT_EQ(names, (QStringList{kAddOnsFetchStart, kAddOnsFetchError, kAddOnsNewProduct}));
         EXPECT_EQ(f.notes.posted[1].info.value("error").toString(), "store down");
         EXPECT_TRUE(f.notes.fetchEnded());
     }},
    {"OnlyInvalidIdentifiersPostAnEmptyProgressAndCloseTheFetch",
     [](AddOnsManagerTest& t) {
         auto& f = t;
         // The source offers one identifier the catalog does not have, so the store has an answer
         // but no product: first a progress post with an empty list, then the end.
         f.source->items = {BuyableItem(f.source->uid(), "net.test.unknown")};
         ASSERT_TRUE(f.fetch());
         ASSERT_EQ(f.notes.names(), (QStringList{kAddOnsFetchStart, kAddOnsNewProduct, kAddOnsNewProduct}));
         const QVariantMap progress = f.notes.posted[1].info;
         EXPECT_TRUE(progress.value(kAddOnsMoreProducts).toBool());
         EXPECT_TRUE(progress.value(kAddOnsProducts).toList().isEmpty());
         EXPECT_TRUE(f.notes.fetchEnded());
     }},
    {"DeclinedProductsAreStillVerified",
     [](AddOnsManagerTest& t) {
         auto& f = t;
         f.finalizer->claimVerified = false;
         ASSERT_TRUE(f.fetch());
         ASSERT_EQ(f.manager->verifiedProducts().size(), 2);
         EXPECT_TRUE(f.productNamed(kA)->flag("cons")) << "the item's flags reach the product";
         EXPECT_FALSE(f.productNamed(kB)->flag("cons"));
     }},
    {"ItemsOfOneIdentifierAreEqualWhateverTheirSource",
     [](AddOnsManagerTest&) {
         // Source and flags differ and still the items are equal, since only the identifier
         // counts. The hashes must then agree as well, or a hashed container would keep both.
         const BuyableItem a("addOnsSrc:one", kA);
         const BuyableItem b("addOnsSrc:two", kA, {{"cons", true}});
         EXPECT_EQ(a, b);
         EXPECT_EQ(qHash(a), qHash(b));
         EXPECT_NE(a, BuyableItem("addOnsSrc:one", kB));
         EXPECT_EQ(a.description(), "[BuyableItem appleIdentifier:net.test.a source:addOnsSrc:one]");
     }},
    {"UnavailableProductIsNotBought",
     [](AddOnsManagerTest& t) {
         auto& f = t;
         ASSERT_TRUE(f.fetch());
         f.notes.posted.clear();
         const auto p = f.productNamed(kA);
         p->available = false;
         f.manager->buy(p);
         settle();
         EXPECT_TRUE(f.queue->transactions().isEmpty());
         EXPECT_TRUE(f.notes.posted.isEmpty());
         EXPECT_TRUE(f.log.contains("Can't buy product, it's not available: [AddOnsProduct skProduct:net.test.a]"));
     }},
    {"HandledTransactionIsFinishedSilentlyAlsoAfterARestart",
     [](AddOnsManagerTest& t) {
         auto& f = t;
         ASSERT_TRUE(f.fetch());
         const QString id = f.buyAndApprove(kA);
         ASSERT_FALSE(id.isEmpty());
         ASSERT_EQ(f.notes.count(kAddOnsBuyDone), 1);
         // The store tells of it again in the next run, as after a crash before its finish.
         auto again = std::make_shared<StoreTransaction>();
         again->transactionIdentifier = id;
         again->transactionState = StoreTransaction::Purchased;
         again->payment.productIdentifier = kA;
         // The new manager has nothing in memory, so it can know the identifier only from what was
         // saved when the purchase was handled.
         f.restart();
         f.notes.posted.clear();
         // Called directly as the queue would call it, because the real transaction is already
         // finished and will not be reported again.
         f.manager->paymentQueueUpdatedTransactions(*f.queue, {again});
         EXPECT_TRUE(f.finalizer->calls.isEmpty());
         EXPECT_TRUE(f.notes.posted.isEmpty());
         EXPECT_TRUE(f.log.contains("Addons, transaction already processed"));
     }},
    {"FailedTransactionWithoutIdentifierPostsTheError",
     [](AddOnsManagerTest& t) {
         auto& f = t;
         ASSERT_TRUE(f.fetch());
         auto failed = std::make_shared<StoreTransaction>();
         failed->transactionState = StoreTransaction::Failed;
         failed->payment.productIdentifier = kA;
         failed->error = QStringLiteral("card declined");
         f.manager->paymentQueueUpdatedTransactions(*f.queue, {failed});
         const auto done = f.notes.last(kAddOnsBuyDone);
         ASSERT_TRUE(done);
         // Despite its name this key carries the transaction's identifier. Without one the key is
         // left out, not sent empty, while error and short code are still there.
         EXPECT_FALSE(done->info.contains(kAddOnsProductId));
         EXPECT_EQ(done->info.value("error").toString(), "card declined");
         EXPECT_EQ(done->info.value(kAddOnsShortCode).toString(), "sc");
     }},
    {"RestoredTransactionRecordsTheEarlierIdentifier",
     [](AddOnsManagerTest& t) {
         auto& f = t;
         ASSERT_TRUE(f.fetch());
         const QString original = f.buyAndApprove(kB);
         ASSERT_FALSE(original.isEmpty());
         // Makes the purchase look new to the manager, so that the restore has something to
         // deliver.
         forgetHandledTransactions();
         f.restart();
         ASSERT_TRUE(f.fetch());
         f.manager->restoreHistory();
         ASSERT_TRUE(QTest::qWaitFor([&] { return !f.manager->restoreInProgress(); }, 5000));
         EXPECT_TRUE(f.finalizer->calls.contains("restored"));
         EXPECT_TRUE(f.queue->transactions().isEmpty()) << "restored transactions are finished";
         // The earlier identifier now counts as handled; a purchase under it is not delivered again.
         auto replay = std::make_shared<StoreTransaction>();
         // Uses the identifier of the purchase itself. It is turned away only if the restore
         // recorded that one and not merely the restored transaction's own.
         replay->transactionIdentifier = original;
         replay->transactionState = StoreTransaction::Purchased;
         replay->payment.productIdentifier = kB;
         f.finalizer->calls.clear();
         f.manager->paymentQueueUpdatedTransactions(*f.queue, {replay});
         EXPECT_TRUE(f.finalizer->calls.isEmpty());
     }},
    {"RestoreWhileRestoringIsIgnoredAndOnlySuccessIsRemembered",
     [](AddOnsManagerTest& t) {
         auto& f = t;
         f.queue->failNextRestore(QStringLiteral("no network"));
         f.manager->restoreHistory();
         // The first restore is still running, so this call must do nothing: one log line and no
         // second restorationRequested.
         f.manager->restoreHistory();
         EXPECT_TRUE(f.log.contains("Addons, restore in progress, ignored"));
         EXPECT_EQ(f.finalizer->calls.count("restorationRequested"), 1);
         ASSERT_TRUE(QTest::qWaitFor([&] { return !f.manager->restoreInProgress(); }, 5000));
         EXPECT_EQ(f.notes.last(kAddOnsRestoreDone)->info.value("error").toString(), "no network");
         EXPECT_FALSE(platform::UserDefaults::standard().boolValue("AddOnsMgr.restored"));
         // The failure was used up by the first restore, so this one succeeds and sets the saved
         // flag.
         f.manager->restoreHistory();
         EXPECT_TRUE(core::Askable::askForBool(operator_services::kAddonsAddOnsManagerRestoring, false));
         ASSERT_TRUE(QTest::qWaitFor([&] { return !f.manager->restoreInProgress(); }, 5000));
         EXPECT_TRUE(f.notes.last(kAddOnsRestoreDone)->info.isEmpty());
         EXPECT_TRUE(platform::UserDefaults::standard().boolValue("AddOnsMgr.restored"));
     }},
};

TEST_P(AddOnsManagerEdges, Case) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(Edges, AddOnsManagerEdges, ::testing::ValuesIn(kEdges),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

TEST_F(AddOnsManagerTest, PublishesItselfAndItsLiveValues)
{
    EXPECT_EQ(core::Askable::askFor(operator_services::kAddonsManager), manager);
    EXPECT_TRUE(core::Askable::askForBool(operator_services::kAddonsPayments, false));
    EXPECT_THROW(AddOnsManager::create(queue), core::ProgrammingError);
    source->answerAtOnce = false;
    manager->fetchAvailableProducts();
    EXPECT_TRUE(core::Askable::askForBool(operator_services::kAddonsAddOnsManagerFetching, false));
    // The registry's hold has to go as well, or reset would not destroy the manager. Its
    // destruction is what withdraws the remaining keys.
    core::Askable::unregisterKey(operator_services::kAddonsManager);
    manager.reset();
    EXPECT_FALSE(core::Askable::keyRegistered(operator_services::kAddonsAddOnsManagerFetching));
    EXPECT_FALSE(core::Askable::keyRegistered(operator_services::kAddonsPayments));
}

TEST_F(AddOnsManagerTest, APurchaseReachesTheFinalizerWithItsReceipt)
{
    ASSERT_TRUE(fetch());
    const QString id = buyAndApprove(kA);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(finalizer->calls.filter("bought"), QStringList{"bought net.test.a"});
    ASSERT_EQ(finalizer->receipts.size(), 1);
    EXPECT_TRUE(finalizer->receipts[0].contains(id.toUtf8())) << "the store's receipt is passed on";
    EXPECT_TRUE(queue->transactions().isEmpty());
    const auto done = notes.last(kAddOnsBuyDone);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->info.value(kAddOnsProductId).toString(), id);
    EXPECT_EQ(done->info.value(kAddOnsShortCode).toString(), "sc");
}

TEST_F(AddOnsManagerTest, AnUnclaimedPurchaseSurvivesARestartAndIsDeliveredAfterTheNextFetch)
{
    ASSERT_TRUE(fetch());
    // The finalizer refuses the purchase, so the manager must neither finish the transaction nor
    // post that buying is done.
    finalizer->claimBought = false;
    const QString id = buyAndApprove(kA);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(queue->transactions().size(), 1) << "paid credit stays in the queue";
    EXPECT_EQ(notes.count(kAddOnsBuyDone), 0);

    // From here on finalizer is a new fake that claims again; what holds the purchase back now is
    // the null product.
    restart();
    notes.posted.clear();
    settle();
    // Told again before any fetch: no product is known yet, so the finalizer cannot take it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finalizer->calls.contains("bought net.test.a"); }, 5000));
    EXPECT_EQ(finalizer->boughtProducts.value(0), nullptr);
    EXPECT_EQ(queue->transactions().size(), 1);
    EXPECT_EQ(manager->unclaimedPurchases(), 1);

    ASSERT_TRUE(fetch());
    // Once without a product before the fetch and once with it after; the second claim finishes
    // the transaction.
    EXPECT_EQ(finalizer->calls.count("bought net.test.a"), 2);
    EXPECT_NE(finalizer->boughtProducts.value(1), nullptr);
    EXPECT_TRUE(queue->transactions().isEmpty());
    EXPECT_EQ(manager->unclaimedPurchases(), 0);
    const auto done = notes.last(kAddOnsBuyDone);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->info.value(kAddOnsProductId).toString(), id);
}

TEST_F(AddOnsManagerTest, AnEmptySourceListEndsTheFetch)
{
    source->items.clear();
    ASSERT_TRUE(fetch());
    EXPECT_TRUE(notes.fetchEnded());
    EXPECT_TRUE(manager->verifiedProducts().isEmpty());
}

TEST_F(AddOnsManagerTest, TwoSourcesEndTheFetchOnceBothAnswered)
{
    auto second = std::make_shared<FakeSource>(QStringLiteral("addOnsSrc:second"));
    second->answerAtOnce = false;
    manager->addBuyableSource(second);
    // Sources are told apart by uid and not by object, so this new one with the same uid is
    // dropped.
    manager->addBuyableSource(std::make_shared<FakeSource>(QStringLiteral("addOnsSrc:second")));
    EXPECT_TRUE(log.contains("Source addOnsSrc:second already in AddOnsManager, second call ignored"));
    manager->fetchAvailableProducts();
    // The first source's products are posted as soon as the store has checked them, with second
    // still silent, so the fetch must stay open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes.count(kAddOnsNewProduct) == 1; }, 5000));
    EXPECT_TRUE(manager->fetchInProgress());
    EXPECT_FALSE(notes.fetchEnded());
    second->answer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->fetchInProgress(); }, 5000));
    EXPECT_TRUE(notes.fetchEnded());
}

TEST_F(AddOnsManagerTest, AFailedPurchaseIsFinishedAndReported)
{
    ASSERT_TRUE(fetch());
    manager->buy(productNamed(kA));
    ASSERT_EQ(queue->transactions().size(), 1);
    const QString id = queue->transactions()[0]->transactionIdentifier;
    settle();
    ASSERT_TRUE(queue->fail(id, QStringLiteral("cancelled")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes.count(kAddOnsBuyDone) == 1; }, 5000));
    EXPECT_EQ(notes.last(kAddOnsBuyDone)->info.value("error").toString(), "cancelled");
    EXPECT_EQ(notes.last(kAddOnsBuyDone)->info.value(kAddOnsProductId).toString(), id);
    EXPECT_TRUE(queue->transactions().isEmpty());
}

TEST_F(AddOnsManagerTest, APaidSignupFindsTheManagerAsItsStoreAndHearsOnlyAFailedPurchase)
{
    const auto signupStore
        = core::as<operator_services::SignupStore>(core::Askable::askForObject(operator_services::kAddonsManager));
    ASSERT_TRUE(signupStore);
    signupStore->fetchAvailableProducts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->fetchInProgress(); }, 5000));
    EXPECT_TRUE(signupStore->verifiedProductIdentifiers().contains(kA));
    // An identifier outside the verified products is refused at once with false.
    EXPECT_FALSE(signupStore->buyProduct(QStringLiteral("net.test.unknown"), [](const QString&) {}));

    QStringList failures;
    ASSERT_TRUE(signupStore->buyProduct(kA, [&](const QString& error) { failures << error; }));
    ASSERT_EQ(queue->transactions().size(), 1);
    settle();
    ASSERT_TRUE(queue->fail(queue->transactions()[0]->transactionIdentifier, QStringLiteral("cancelled")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 5000));
    EXPECT_EQ(failures, QStringList{"cancelled"});

    // The same product again, this time approved. The callback hears of failures only, so the list
    // must stay at the one entry from before.
    ASSERT_TRUE(signupStore->buyProduct(kA, [&](const QString& error) { failures << error; }));
    const QString bought = queue->transactions().last()->transactionIdentifier;
    settle();
    queue->approve(bought);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->transactions().isEmpty(); }, 5000));
    EXPECT_EQ(failures.size(), 1) << "a purchase that went through is no failure";
}

TEST_F(AddOnsManagerTest, AManagerMadeOnTheBootThreadServesTheMainThread)
{
    manager.reset();
    core::Askable::destroy();
    std::thread boot([this] { manager = AddOnsManager::create(queue); });
    // Joined before manager is read, so the two threads do not touch the pointer at the same time.
    boot.join();
    // Queued events of a QObject run in the thread it belongs to. The boot thread has ended, so a
    // manager left there would receive none.
    EXPECT_EQ(manager->thread(), QCoreApplication::instance()->thread());
    manager->addBuyableSource(source);
    manager->addTransactinsFinalizer(finalizer);
    ASSERT_TRUE(fetch());
    ASSERT_FALSE(buyAndApprove(kA).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes.count(kAddOnsBuyDone) == 1; }, 5000));
    EXPECT_TRUE(queue->transactions().isEmpty());
}

TEST_F(AddOnsManagerTest, AFetchWithoutFinalizersIsAProgrammingError)
{
    manager.reset();
    core::Askable::destroy();
    // Gets a source but no finalizer, which restart would have added. Fetching and restoring both
    // refuse to start, since nobody could take a purchase.
    manager = AddOnsManager::create(queue);
    manager->addBuyableSource(source);
    EXPECT_THROW(manager->fetchAvailableProducts(), core::ProgrammingError);
    EXPECT_THROW(manager->restoreHistory(), core::ProgrammingError);
}

} // namespace
