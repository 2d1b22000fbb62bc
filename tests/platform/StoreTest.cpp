// The platform store stand-in: what its catalog sells, product requests, and a payment queue that
// keeps every transaction until its observer finishes it, also across a restart.
#include "platform/LocalStore.h"
#include "platform/PaymentQueue.h"
#include "platform/StoreProductsRequest.h"
#include "support/LoopWaits.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace platform;

// The identifier doubles as the title. The German locale is set here so that a later check for
// "de_DE" shows the catalog keeps the price's locale and does not fall back to the machine's own.
StoreProduct item(const QString& id, double price)
{
    StoreProduct product;
    product.productIdentifier = id;
    product.localizedTitle = id;
    product.price = price;
    product.priceLocale = QLocale(QLocale::German, QLocale::Germany);
    return product;
}

// Records what the queue tells it, in order. With finishAll set it also finishes transactions as
// they arrive; without it they stay in the queue, which the restart test relies on.
struct Observer : PaymentTransactionObserver {
    QList<StoreTransaction> seen;
    int restoresDone = 0;
    QStringList restoreErrors;
    bool finishAll = false;
    void paymentQueueUpdatedTransactions(PaymentQueue& queue,
                                         const QList<std::shared_ptr<StoreTransaction>>& transactions) override
    {
        for (const auto& t : transactions) {
            // Stored as a copy: the queue's shared object may move on to another state, and the
            // list has to show what was told at this moment.
            seen.append(*t);
            // A transaction still in Purchasing has no outcome yet, so it is left alone. The
            // finish happens inside the callback, while the queue's list is still being walked.
            if (finishAll && t->transactionState != StoreTransaction::Purchasing)
                queue.finishTransaction(t);
        }
    }
    void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue&) override { ++restoresDone; }
    void paymentQueueRestoreCompletedTransactionsFailedWithError(PaymentQueue&, const QString& error) override
    {
        restoreErrors.append(error);
    }
};

// Both members are optional so that "nothing came" can be told from an empty response or an empty
// error text; the cancelled request depends on that.
struct Answer : StoreProductsRequestDelegate {
    std::optional<StoreProductsResponse> response;
    std::optional<QString> error;
    void productsRequestDidReceiveResponse(StoreProductsRequest&, const StoreProductsResponse& r) override
    {
        response = r;
    }
    void requestDidFailWithError(StoreProductsRequest&, const QString& e) override { error = e; }
};

class StoreTest : public ::testing::Test {
protected:
    // Declared before the store, which is built from its path: members are initialised in this
    // order. Each test gets a folder of its own, so no purchase leaks into the next one.
    QTemporaryDir dir;
    std::shared_ptr<LocalStore> store = std::make_shared<LocalStore>(dir.path());
};

TEST_F(StoreTest, WithoutACatalogNothingIsSoldAndNoPaymentTaken)
{
    EXPECT_TRUE(store->products().isEmpty());
    EXPECT_FALSE(store->canMakePayments());
    auto queue = std::make_shared<PaymentQueue>(store);
    auto observer = std::make_shared<Observer>();
    queue->addTransactionObserver(observer);
    queue->addPayment({"net.test.a"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !observer->seen.isEmpty(); }, 5000));
    // The very first report is already the failure; no Purchasing comes before it, and the
    // transaction never gets an identifier.
    EXPECT_EQ(observer->seen[0].transactionState, StoreTransaction::Failed);
    EXPECT_TRUE(observer->seen[0].transactionIdentifier.isEmpty());
    EXPECT_FALSE(observer->seen[0].error.isEmpty());
}

TEST_F(StoreTest, RequestsAnswerValidProductsAndInvalidIdentifiersOrFail)
{
    ASSERT_TRUE(store->writeCatalog({item("net.test.a", 1.5), item("net.test.b", 2)}));
    auto answer = std::make_shared<Answer>();
    auto request = std::make_shared<StoreProductsRequest>(store, QSet<QString>{"net.test.b", "net.test.zz"});
    request->setDelegate(answer);
    request->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer->response.has_value(); }, 5000));
    ASSERT_EQ(answer->response->products.size(), 1);
    EXPECT_EQ(answer->response->products[0].productIdentifier, "net.test.b");
    EXPECT_EQ(answer->response->products[0].priceLocale.name(), "de_DE");
    EXPECT_EQ(answer->response->invalidProductIdentifiers, QStringList{"net.test.zz"});

    // The "requestError" setting makes a request fail with this text although the product asked
    // for is in the catalog.
    ASSERT_TRUE(store->writeCatalog({item("net.test.a", 1.5)}, {{"requestError", "offline"}}));
    auto failing = std::make_shared<Answer>();
    auto second = std::make_shared<StoreProductsRequest>(store, QSet<QString>{"net.test.a"});
    second->setDelegate(failing);
    second->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failing->error.has_value(); }, 5000));
    EXPECT_EQ(*failing->error, "offline");

    auto cancelled = std::make_shared<Answer>();
    auto third = std::make_shared<StoreProductsRequest>(store, QSet<QString>{"net.test.a"});
    third->setDelegate(cancelled);
    third->start();
    // The catalog still carries "requestError", so without the cancel an error would arrive.
    // Draining the loop gives a late answer its chance before both members are checked.
    third->cancel();
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_FALSE(cancelled->response || cancelled->error);
}

TEST_F(StoreTest, AnUnfinishedPurchaseIsToldAgainAfterARestart)
{
    ASSERT_TRUE(store->writeCatalog({item("net.test.a", 1.5)}));
    QString id;
    {
        auto queue = std::make_shared<PaymentQueue>(store);
        auto observer = std::make_shared<Observer>();
        queue->addTransactionObserver(observer);
        queue->addPayment({"net.test.a"});
        // The transaction is listed as soon as addPayment returns, before any event is delivered,
        // so its identifier can be used for approve() right away.
        ASSERT_EQ(queue->transactions().size(), 1);
        id = queue->transactions()[0]->transactionIdentifier;
        EXPECT_FALSE(queue->approve("no such payment"));
        ASSERT_TRUE(queue->approve(id));
        EXPECT_FALSE(queue->approve(id)) << "approved once";
        // The one payment is reported twice, and the second report carries the purchase with its
        // receipt. This observer does not finish it, so it stays pending.
        ASSERT_TRUE(QTest::qWaitFor([&] { return observer->seen.size() == 2; }, 5000));
        EXPECT_EQ(observer->seen[1].transactionState, StoreTransaction::Purchased);
        EXPECT_FALSE(observer->seen[1].transactionReceipt.isEmpty());
    }
    auto queue = std::make_shared<PaymentQueue>(store);
    ASSERT_EQ(queue->transactions().size(), 1);
    auto observer = std::make_shared<Observer>();
    observer->finishAll = true;
    queue->addTransactionObserver(observer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return observer->seen.size() == 1; }, 5000));
    EXPECT_EQ(observer->seen[0].transactionIdentifier, id);
    EXPECT_TRUE(queue->transactions().isEmpty());
    // A third queue reads the store afresh: an empty list here means the finish was recorded there
    // and not just dropped from the second queue's memory.
    EXPECT_TRUE(std::make_shared<PaymentQueue>(store)->transactions().isEmpty()) << "the finish is kept";
}

TEST_F(StoreTest, RestoresGiveBackPurchasesThatAreNotConsumable)
{
    // The last argument marks consumables in the order of the products: net.test.cons is one,
    // net.test.pro is not. With "autoApprove" the payments go through without a call to approve().
    ASSERT_TRUE(store->writeCatalog({item("net.test.cons", 1), item("net.test.pro", 5)}, {{"autoApprove", true}},
                                    {true, false}));
    auto queue = std::make_shared<PaymentQueue>(store);
    auto observer = std::make_shared<Observer>();
    observer->finishAll = true;
    queue->addTransactionObserver(observer);
    queue->addPayment({"net.test.cons"});
    queue->addPayment({"net.test.pro"});
    // Two payments with two reports each make four, and the empty queue shows that the observer
    // finished both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->transactions().isEmpty() && observer->seen.size() == 4; }, 5000));
    const QString original = observer->seen.last().transactionIdentifier;
    observer->seen.clear();
    queue->restoreCompletedTransactions();
    ASSERT_TRUE(QTest::qWaitFor([&] { return observer->restoresDone == 1; }, 5000));
    // Checked with no further wait, so restored transactions have to be told before the completion
    // callback. The consumable is missing, and the other product comes once, as a new transaction
    // that points to its first purchase.
    ASSERT_EQ(observer->seen.size(), 1);
    EXPECT_EQ(observer->seen[0].transactionState, StoreTransaction::Restored);
    EXPECT_EQ(observer->seen[0].payment.productIdentifier, "net.test.pro");
    ASSERT_TRUE(observer->seen[0].originalTransaction);
    EXPECT_EQ(observer->seen[0].originalTransaction->transactionIdentifier, original);
    EXPECT_NE(observer->seen[0].transactionIdentifier, original);

    // Applies to the following restore, whose failure arrives through the error callback with this
    // text.
    queue->failNextRestore("no network");
    queue->restoreCompletedTransactions();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !observer->restoreErrors.isEmpty(); }, 5000));
    EXPECT_EQ(observer->restoreErrors, QStringList{"no network"});
}

TEST_F(StoreTest, ARemovedObserverHearsNothing)
{
    ASSERT_TRUE(store->writeCatalog({item("net.test.a", 1)}));
    auto queue = std::make_shared<PaymentQueue>(store);
    auto observer = std::make_shared<Observer>();
    queue->addTransactionObserver(observer);
    queue->removeTransactionObserver(observer.get());
    queue->addPayment({"net.test.a"});
    // Without running the loop the empty list would prove nothing, since reports could still be
    // queued.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_TRUE(observer->seen.isEmpty());
    ASSERT_EQ(queue->transactions().size(), 1);
    // Failing a payment does not take it out of the queue: with no observer to finish it, the
    // transaction stays listed and carries the error text.
    EXPECT_TRUE(queue->fail(queue->transactions()[0]->transactionIdentifier, "cancelled"));
    EXPECT_EQ(queue->transactions()[0]->error, "cancelled");
}

} // namespace
