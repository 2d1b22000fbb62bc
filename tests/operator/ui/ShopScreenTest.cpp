// The shop screen on the offscreen platform over the purchase manager and a store of its own:
// what it lists and in which order, its waiting and unavailable lines, taps, and one purchase
// of credit from the tap to the new balance on the dial pad.
#include "accounts/Keys.h"
#include "calling/Keys.h"
#include "calling/ui/DialpadViewController.h"
#include "core/Askable.h"
#include "operator/AddOnsTestSupport.h"
#include "operator/BalanceManager.h"
#include "operator/BalanceSrcQuendelWebApi.h"
#include "operator/FailedTransactions.h"
#include "operator/OnlineShopAddonsSource.h"
#include "operator/OnlineShopFinalizer.h"
#include "operator/OperatorTestSupport.h"
#include "operator/ui/AddOnsCell.h"
#include "operator/ui/AddOnsViewController.h"
#include "operator/ui/ShopScenes.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "support/OperatorHttpServer.h"
#include "support/TestPaths.h"
#include "webapi/WebAPI.h"
#include "widgets/ActivityIndicator.h"
#include "widgets/ViewTags.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using namespace addons_test;
using operator_ui::AddOnsCell;
using operator_ui::AddOnsViewController;

const QString kWaiting = QStringLiteral("Please wait, loading data...");
const QString kUnavailable = QStringLiteral("Addons not available. Please try again later.");
const QString kRestore = QStringLiteral("Restore your transactions");

// The screen is built without arguments and finds the manager through Askable, which is how a test
// can take the manager away. Products flow from the catalogue in a temporary folder through the
// payment queue to the manager, where the fake source says which are on offer and the fake
// finalizer records what is asked of it.
class ShopScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before AddOnsManager::create(), or it would take away the manager the screen
        // is to find.
        core::Askable::destroy();
        forgetHandledTransactions();
        store = std::make_shared<platform::LocalStore>(dir.path());
        queue = std::make_shared<platform::PaymentQueue>(store);
        manager = AddOnsManager::create(queue);
        source = std::make_shared<FakeSource>();
        finalizer = std::make_shared<FakeFinalizer>();
        manager->addBuyableSource(source);
        manager->addTransactinsFinalizer(finalizer);
    }
    void TearDown() override
    {
        screen.reset();
        manager.reset();
        core::Askable::destroy();
    }
    void sell(const QList<platform::StoreProduct>& products, const QList<QVariantMap>& flags)
    {
        // A failed assertion leaves only this helper; the test that called it runs on.
        ASSERT_TRUE(store->writeCatalog(products));
        // A product with no entry in flags counts as consumable. An entry that is present but
        // empty does not, which is how the tests make Pro a lasting purchase that calls for a
        // restore line.
        for (qsizetype i = 0; i < products.size(); ++i)
            source->offer(products[i].productIdentifier, flags.value(i, {{"cons", true}}));
    }
    void open()
    {
        screen = std::make_unique<AddOnsViewController>();
        screen->resize(320, 436);
        screen->show();
    }
    bool fetched()
    {
        // Waits for the manager and not for the rows, so a test that reads the rows next calls
        // settle() first.
        return QTest::qWaitFor([&] { return !manager->fetchInProgress(); }, 5000);
    }
    // The rows as the user reads them: the text, or a product's title.
    QList<QStringList> shown() const
    {
        QList<QStringList> result;
        for (const auto& section : screen->rows()) {
            QStringList texts;
            for (const auto& row : section)
                texts.append(row.product ? row.product->skProduct.localizedTitle : row.text);
            result.append(texts);
        }
        return result;
    }
    void tap(int section, int row)
    {
        QListWidget* list = screen->table();
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            // Items without section data are not rows. The validity test matters because an
            // invalid QVariant converts to 0 and would pass for section 0.
            if (item->data(Qt::UserRole).isValid() && item->data(Qt::UserRole).toInt() == section
                && item->data(Qt::UserRole + 1).toInt() == row) {
                list->scrollToItem(item);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no row " << section << "/" << row;
    }

    QTemporaryDir dir;
    std::shared_ptr<platform::LocalStore> store;
    std::shared_ptr<platform::PaymentQueue> queue;
    std::shared_ptr<AddOnsManager> manager;
    std::shared_ptr<FakeSource> source;
    std::shared_ptr<FakeFinalizer> finalizer;
    std::unique_ptr<AddOnsViewController> screen;
};

TEST_F(ShopScreenTest, WhileFetchingAWaitingLineWithSpinnerAndNoRestoreLine)
{
    // Pro has empty flags and Credit is consumable, so they land in separate sections, the
    // consumable first though it was given second.
    sell({product("net.test.pro", 3.99, "Pro"), product("net.test.c", 0.99, "Credit")}, {{}, {{"cons", true}}});
    // A second source that holds back its answer keeps the fetch open after the first has
    // delivered its two products.
    auto slow = std::make_shared<FakeSource>(QStringLiteral("addOnsSrc:slow"));
    slow->answerAtOnce = false;
    manager->addBuyableSource(slow);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->verifiedProducts().size() == 2; }, 5000));
    settle();
    ASSERT_TRUE(manager->fetchInProgress());
    EXPECT_EQ(screen->windowTitle(), "Addons");
    EXPECT_EQ(shown(), (QList<QStringList>{{kWaiting}}))
        << "a progress notification does not rebuild: the list is the one of the fetch's start";
    // Rebuilt by hand to see the state midway: the waiting line stays on top of the products found
    // so far.
    screen->rebuildStructure();
    EXPECT_EQ(shown(), (QList<QStringList>{{kWaiting}, {"Credit"}, {"Pro"}})) << "no restore line while fetching";
    EXPECT_EQ(screen->sectionNames(), (QStringList{" ", " ", " "}));

    // The last answer ends the fetch, and the list is rebuilt: the waiting line goes, and the
    // restore line comes because Pro is not consumable.
    slow->answer();
    ASSERT_TRUE(fetched());
    settle();
    EXPECT_EQ(shown(), (QList<QStringList>{{"Credit"}, {"Pro"}, {kRestore}}));
    AddOnsCell* restore = screen->cellAt(2, 0);
    ASSERT_TRUE(restore);
    EXPECT_FALSE(restore->spinner() && restore->spinner()->isVisible());
}

TEST_F(ShopScreenTest, TheWaitingLineSpinsAndATapOnItDoesNothing)
{
    sell({product("net.test.c", 0.99, "Credit")}, {});
    source->answerAtOnce = false;
    open();
    settle();
    ASSERT_EQ(shown(), (QList<QStringList>{{kWaiting}}));
    AddOnsCell* cell = screen->cellAt(0, 0);
    ASSERT_TRUE(cell && cell->spinner());
    EXPECT_TRUE(cell->spinner()->isAnimating());
    EXPECT_EQ(cell->titleLabel()->text(), kWaiting);
    // A tap could go wrong in two ways, so both are checked: no purchase in the queue and no
    // restore asked for.
    tap(0, 0);
    EXPECT_TRUE(queue->transactions().isEmpty());
    EXPECT_EQ(finalizer->calls.count("restorationRequested"), 0);
}

TEST_F(ShopScreenTest, AProgressNotificationDoesNotRebuildTheEndOfFetchDoes)
{
    sell({product("net.test.c", 0.99, "Credit")}, {});
    open();
    ASSERT_TRUE(fetched());
    settle();
    // A rebuild makes new items, so the pointer tells whether one took place. Item 0 is the spacer
    // above the section, and item 1 is its first row.
    QListWidgetItem* before = screen->table()->item(1);
    // More products to come means the fetch goes on, and the list is left alone; the same
    // notification with false marks its end and rebuilds.
    core::NotificationCenter::defaultCenter().postNotificationName(
        kAddOnsNewProduct, core::ref(manager), {{kAddOnsProducts, QVariantList()}, {kAddOnsMoreProducts, true}});
    EXPECT_EQ(screen->table()->item(1), before);
    core::NotificationCenter::defaultCenter().postNotificationName(kAddOnsNewProduct, core::ref(manager),
                                                                   {{kAddOnsMoreProducts, false}});
    EXPECT_NE(screen->table()->item(1), before);
}

TEST_F(ShopScreenTest, ProductsAreListedByPriceInternalOnesHidden)
{
    // Given out of order: 2.99, 0.99 and 1.99 must come out as One, Two, Three. The cheapest, at
    // 0.10, would be first if the internal flag did not keep it off the list.
    sell({product("net.test.3", 2.99, "Three"), product("net.test.1", 0.99, "One"), product("net.test.2", 1.99, "Two"),
          product("net.test.x", 0.10, "Hidden")},
         {{{"cons", true}}, {{"cons", true}}, {{"cons", true}}, {{"cons", true}, {"internal", true}}});
    open();
    ASSERT_TRUE(fetched());
    settle();
    EXPECT_EQ(shown(), (QList<QStringList>{{"One", "Two", "Three"}})) << "only consumables: no restore line";
    AddOnsCell* cell = screen->cellAt(0, 0);
    ASSERT_TRUE(cell && cell->priceLabel());
    EXPECT_EQ(cell->priceLabel()->text(), "$0.99");
    // Compares the colour of the enabled title with the detail label's colour for the disabled
    // state, so that greying a row has a visible effect.
    EXPECT_NE(cell->titleLabel()->palette().color(cell->titleLabel()->foregroundRole()),
              cell->detailLabel()->palette().color(QPalette::Disabled, cell->detailLabel()->foregroundRole()))
        << "greyed texts differ from enabled ones";
    EXPECT_EQ(widgets::viewWithTag(cell, AddOnsCell::PriceLabelTag), cell->priceLabel());
    EXPECT_TRUE(cell->titleLabel()->isEnabled());
    EXPECT_EQ(screen->table()->item(1)->sizeHint().height(), 50);
    EXPECT_EQ(screen->table()->item(0)->sizeHint().height(), 15);
}

TEST_F(ShopScreenTest, TheShopsTitlesAndDetailsShowAsWritten)
{
    // QLabel guesses the format by default and would render these as markup, so the labels must be
    // set to plain text for the tags to be shown.
    const QStringList titles{"<b>x</b>", "<img src=x>", "<a href=x>y</a>"};
    sell({product("net.test.1", 0.99, titles[0]), product("net.test.2", 1.99, titles[1]),
          product("net.test.3", 2.99, titles[2])},
         {{{"cons", true}}, {{"cons", true}}, {{"cons", true}}});
    open();
    ASSERT_TRUE(fetched());
    settle();
    for (int row = 0; row < titles.size(); ++row) {
        SCOPED_TRACE(titles[row].toStdString());
        AddOnsCell* cell = screen->cellAt(0, row);
        ASSERT_TRUE(cell && cell->priceLabel());
        for (const QLabel* label : {cell->titleLabel(), cell->detailLabel(), cell->priceLabel()})
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(cell->titleLabel()->text(), titles[row]);
        EXPECT_EQ(cell->detailLabel()->text(), "About " + titles[row]);
    }
}

TEST_F(ShopScreenTest, AnUnavailableProductShowsDashesAndIsNotBought)
{
    sell({product("net.test.c", 0.99, "Credit")}, {});
    finalizer->claimVerified = false;
    open();
    ASSERT_TRUE(fetched());
    // Changed on the manager's own object after the fetch, so the screen has to be told:
    // rebuildStructure() renews the rows, and the end-of-fetch notification renews the table built
    // from them.
    manager->verifiedProducts()[0]->available = false;
    screen->rebuildStructure();
    core::NotificationCenter::defaultCenter().postNotificationName(kAddOnsNewProduct, core::ref(manager),
                                                                   {{kAddOnsMoreProducts, false}});
    AddOnsCell* cell = screen->cellAt(0, 0);
    ASSERT_TRUE(cell && cell->priceLabel());
    EXPECT_EQ(cell->priceLabel()->text(), "--");
    EXPECT_FALSE(cell->titleLabel()->isEnabled());
    EXPECT_FALSE(cell->detailLabel()->isEnabled());
    tap(0, 0);
    EXPECT_TRUE(queue->transactions().isEmpty());
}

TEST_F(ShopScreenTest, NothingToSellAndNoManagerShowTheUnavailableLine)
{
    source->items.clear();
    open();
    ASSERT_TRUE(fetched());
    settle();
    EXPECT_EQ(shown(), (QList<QStringList>{{kUnavailable}}));
    // An error waits for nothing: no spinner beside it.
    const auto still = [this] {
        const AddOnsCell* line = screen->cellAt(0, 0);
        return line && !(line->spinner() && line->spinner()->isVisible());
    };
    EXPECT_TRUE(still());
    screen.reset();
    // The fixture still holds the manager, but the new screen can no longer find it, which gives
    // the same line as an empty shop.
    core::Askable::destroy();
    open();
    settle();
    EXPECT_EQ(shown(), (QList<QStringList>{{kUnavailable}}));
    EXPECT_TRUE(still());
    // Nothing is asserted after this tap; it shows that a tap with no manager is got over without
    // a crash.
    tap(0, 0);
}

TEST_F(ShopScreenTest, RestoreLineRestoresAndPurchasesEndInALine)
{
    sell({product("net.test.pro", 3.99, "Pro"), product("net.test.c", 0.99, "Credit")}, {{}, {{"cons", true}}});
    open();
    ASSERT_TRUE(fetched());
    settle();
    ASSERT_EQ(shown(), (QList<QStringList>{{"Credit"}, {"Pro"}, {kRestore}}));
    tap(2, 0);
    EXPECT_EQ(finalizer->calls.count("restorationRequested"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->restoreInProgress(); }, 5000));

    tap(0, 0);
    // The catalogue was written without automatic approval, so the transaction stays open until
    // the test fails it.
    ASSERT_EQ(queue->transactions().size(), 1);
    settle();
    ASSERT_TRUE(queue->fail(queue->transactions()[0]->transactionIdentifier, "Payment cancelled"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->purchaseMessage().isEmpty(); }, 5000));
    EXPECT_EQ(screen->purchaseMessage(), "Purchase failed: Payment cancelled");
    // The message takes the top section and shows the text given to fail() after a fixed prefix.
    EXPECT_EQ(shown().value(0), QStringList{"Purchase failed: Payment cancelled"});
    AddOnsCell* line = screen->cellAt(0, 0);
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->spinner() && line->spinner()->isVisible());
}

TEST_F(ShopScreenTest, HiddenScreenDoesNotRebuild)
{
    sell({product("net.test.c", 0.99, "Credit")}, {});
    open();
    ASSERT_TRUE(fetched());
    settle();
    // The notification below rebuilds a visible list, as another test shows, so an unchanged item
    // is due to the hiding.
    screen->hide();
    QListWidgetItem* before = screen->table()->item(1);
    core::NotificationCenter::defaultCenter().postNotificationName(kAddOnsNewProduct, core::ref(manager),
                                                                   {{kAddOnsMoreProducts, false}});
    EXPECT_EQ(screen->table()->item(1), before);
}

TEST_F(ShopScreenTest, PicturesOfTheShop)
{
    const QString folder = testing_support::screenshotDir();
    QDir().mkpath(folder);
    for (const QString& name : operator_ui::ShopScenes::names()) {
        const QString file = folder + QStringLiteral("/operator_%1.png").arg(name);
        ASSERT_TRUE(operator_ui::ShopScenes::save(name, file)) << name.toStdString();
        const QImage picture(file);
        ASSERT_FALSE(picture.isNull());
        QSet<QRgb> colours;
        // Every third pixel in both directions is enough to tell a picture from a blank one, and
        // the scan stops after the row in which the eighth colour turns up.
        for (int y = 0; y < picture.height() && colours.size() < 8; y += 3)
            for (int x = 0; x < picture.width(); x += 3)
                colours.insert(picture.pixel(x, y));
        EXPECT_GE(colours.size(), 8) << name.toStdString() << ": a blank picture";
    }
    EXPECT_FALSE(operator_ui::ShopScenes::save("nope", folder + "/nope.png"));
}

// From a tap on the shop's credit of 10 to the balance the dial pad shows afterwards.
TEST(ShopPurchase, ATapBuysCreditAndThePadShowsTheNewBalance)
{
    // Runs without the fixture, as it uses the online shop's source and finalizer against a local
    // server; leftovers from other tests are cleared by hand.
    core::Askable::destroy();
    forgetHandledTransactions();
    // The test later requires that no failed transaction is on record, so an old record must go
    // first.
    QFile::remove(FailedTransactions::identifiersPath());
    testing_support::OperatorHttpServer server;
    ASSERT_TRUE(server.start());
    QByteArray balance = R"({"bt":"1.00"})";
    // Captured by reference: the payments responder below changes the text, and the next balance
    // request gets the new one.
    server.setResponder("/balance", [&](const testing_support::RecordedRequest&) {
        return testing_support::CannedAnswer::text(balance);
    });
    const QString bundle = platform::Bundle::identifier();
    // One address answers two kinds of request. A request for the amounts gets 5 and 10; whatever
    // else arrives is taken as the charge and lifts the balance by the 10 bought, from 1.00 to
    // 11.00.
    server.setResponder("/payments", [&](const testing_support::RecordedRequest& request) {
        if (request.body.contains("GetAutoChargeAmounts"))
            return testing_support::CannedAnswer::text(
                "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                "<GetAutoChargeAmountsResponse xmlns=\"urn:p\"><GetAutoChargeAmountsResult>"
                "<ChargeTypes Amount=\"5\"/><ChargeTypes Amount=\"10\"/></GetAutoChargeAmountsResult>"
                "</GetAutoChargeAmountsResponse></s:Body></s:Envelope>");
        balance = R"({"bt":"11.00"})";
        return testing_support::CannedAnswer::text("<r><Status>0</Status><Message>ok</Message></r>");
    });
    auto& defaults = platform::UserDefaults::standard();
    // Stored before PaymentsConfig::build() runs, so that the configuration points at the local
    // server.
    defaults.setObject("paymentsURL", server.url("/payments"));
    defaults.setObject("authname", "user1");

    webapi::WebAPIConfig webConfig;
    // The server here runs without TLS, so plain HTTP has to be allowed both here and in the
    // payments configuration.
    webConfig.allowPlainHttp = true;
    const auto web = std::make_shared<webapi::WebAPI>(webConfig);
    operator_test::Accounts accounts;
    auto alice = accounts.add(1, {{"balance.requestUrl", server.url("/balance")}, {"balance.type", 2}});
    core::Askable::registerConstValue(alice, accounts::kAccountsAccountsDef.text());
    auto balances = std::make_shared<BalanceManager>();
    balances->setAccountAccess(accounts.access());
    balances->setSource(2, std::make_shared<BalanceSrcQuendelWebApi>(web, accounts.access()));
    balances->setAccountBalanceType(1, 2);
    core::Askable::registerConstValue(balances, calling::kBalanceMgrInstance.text());

    QTemporaryDir dir;
    auto store = std::make_shared<platform::LocalStore>(dir.path());
    platform::StoreProduct five = product(bundle + ".recharge.5", 4.99, "5 credit");
    platform::StoreProduct ten = product(bundle + ".recharge.10", 9.99, "10 credit");
    ten.localizedDescription = "10 calling credits";
    // Approved automatically, so one tap carries the purchase through without the test stepping
    // in.
    ASSERT_TRUE(store->writeCatalog({five, ten}, {{"autoApprove", true}}));
    auto queue = std::make_shared<platform::PaymentQueue>(store);
    PaymentsConfig config = PaymentsConfig::build();
    config.allowPlainHttp = true;
    auto manager = AddOnsManager::create(queue);
    manager->addBuyableSource(std::make_shared<OnlineShopAddonsSource>(config));
    auto finalizer = std::make_shared<OnlineShopFinalizer>(config);
    manager->addTransactinsFinalizer(finalizer);

    auto pad = std::make_unique<calling_ui::DialpadViewController>();
    // The first balance is on the pad before the purchase, so that 11.00 later has to come from a
    // new request.
    pad->viewWillAppear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pad->balanceButton()->text() == "1.00"; }, 15000))
        << pad->balanceButton()->text().toStdString();

    AddOnsViewController shop;
    shop.resize(320, 436);
    shop.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->fetchInProgress(); }, 15000));
    settle();
    ASSERT_EQ(shop.rows().size(), 1);
    ASSERT_EQ(shop.rows()[0].size(), 2);
    AddOnsCell* cell = shop.cellAt(0, 1);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->text(), "10 credit");
    EXPECT_EQ(cell->detailLabel()->text(), "10 calling credits on " + PaymentsConfig::build().creditsDomain);
    EXPECT_EQ(cell->priceLabel()->text(), "$9.99");

    QListWidget* list = shop.table();
    // Item 0 is the spacer, so row 1 is item 2; the assertion below makes sure the click lands on
    // the 10 credit.
    QListWidgetItem* item = list->item(2);
    ASSERT_EQ(list->itemWidget(item), cell);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.purchaseMessage() == "Purchase done"; }, 15000));
    // The message does not say that the post to the payments service is over, so that is awaited
    // separately before the cache is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finalizer->postsInFlight(); }, 15000));
    EXPECT_FALSE(balances->cachedBalance(1)) << "the bought credit makes the pad ask again";
    EXPECT_TRUE(FailedTransactions::read().isEmpty());

    pad->viewWillAppear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pad->balanceButton()->text() == "11.00"; }, 15000))
        << pad->balanceButton()->text().toStdString();
    // The pad goes before the registered values it looks up are taken away.
    pad.reset();
    core::Askable::destroy();
}

} // namespace
