/*
 * Runs the sign-up view against a local https server, a fake web page and a fake top bar. The view
 * fetches its first page itself and hands the text to the web page; after that the tests act as
 * the web page and report finished loads, failures and navigations. An approved transaction makes
 * the account directly, while an in-app purchase goes through the fake store and waits for the end
 * notification. When the view is done it deletes itself through the event loop, so outcomes are
 * checked at once and the closing is waited for. Page factory, defaults and registry are
 * process-wide and are set up again for each test.
 */
#include "operator/ui/CreateAccountDelegate.h"
#include "OperatorUiSupport.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "core/NotificationCenter.h"
#include "operator/Keys.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "settings/DefaultsStore.h"
#include "settings/MemoryDefaultsStore.h"
#include "settings/SettingsWrapper.h"
#include "support/LogCapture.h"
#include "support/LoopWaits.h"
#include "support/OperatorHttpServer.h"
#include "widgets/Keys.h"

#include <gtest/gtest.h>

using operator_ui::CreateAccountDelegate;
using testing_support::CannedAnswer;
using testing_support::OperatorHttpServer;
using namespace operator_ui_test;

namespace {

// The result stands behind ordinary page text, as the view has to find the block inside a whole
// page.
const QString Approved = QStringLiteral(
    "<p>Done</p><transaction><status>approved</status><login>4860123</login><password>Pw1secret</password>"
    "</transaction>");

class CreateAccountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::Askable::destroy();
        settings::DefaultsStore::setStandard(std::make_shared<settings::MemoryDefaultsStore>());
        settings::SettingsWrapper::reset();
        // This has to be set before a view is opened, because the view gets its web page from the
        // factory. The tests reach that page through FakeWebPage::lastMade.
        platform::WebPage::setFactory([] { return std::make_unique<FakeWebPage>(); });
        // TLS comes before the start so that the server's addresses are https; results from a
        // plain http page would be ignored.
        ASSERT_TRUE(server.useTrustedTls());
        ASSERT_TRUE(server.start());
        server.setAnswer(QStringLiteral("/new"), CannedAnswer::text("<html><body><form></form></body></html>"));
        auto& defaults = platform::UserDefaults::standard();
        // The query carries a token, which must show up neither in the page's address nor in the
        // log.
        defaults.setObject(QStringLiteral("createAccountURL"), server.url(QStringLiteral("/new?lang=en&token=t1")));
        defaults.removeObject(QStringLiteral("loginScreenShowed"));
        manager = std::make_shared<accounts::MembersManager>();
        bar = std::make_shared<FakeTopBar>();
        // The view is given no top bar in its constructor and finds it in the registry under this
        // key.
        core::Askable::registerConstValue(bar, widgets::kDorvoViewsTopBar.text());
        host.resize(320, 435);
        host.show();
    }
    void TearDown() override
    {
        // The view goes first, while the manager, the registry and the settings still exist. If it
        // has already closed itself the QPointer is null and the delete does nothing.
        delete view;
        platform::WebPage::setFactory({});
        manager.reset();
        settings::SettingsWrapper::reset();
        settings::DefaultsStore::setStandard(nullptr);
        core::Askable::destroy();
    }

    // The view with its first page shown.
    FakeWebPage* open()
    {
        view = new CreateAccountDelegate(host.rect(), &host);
        view->show();
        FakeWebPage* page = FakeWebPage::lastMade;
        // The first page arrives through the event loop, so the wait ends when its text has been
        // handed over. An ASSERT cannot stand in a function that returns a value, so a null page
        // goes back to the caller.
        EXPECT_TRUE(waitFor([&] { return page && !page->htmls.isEmpty(); }));
        return page;
    }
    QUrl page(const QString& path) const { return QUrl(server.url(path)); }

    OperatorHttpServer server;
    std::shared_ptr<accounts::MembersManager> manager;
    std::shared_ptr<FakeTopBar> bar;
    QWidget host;
    // A QPointer, because the view can delete itself during a test; it turns null at that moment,
    // and the tests take that as the sign of closing.
    QPointer<CreateAccountDelegate> view;
};

TEST_F(CreateAccountTest, TheFirstPageIsFetchedAndShownUnderItsAddressWithoutQuery)
{
    // Capturing starts before the view opens, so the messages of the first fetch are included.
    testing_support::LogCapture log;
    FakeWebPage* web = open();
    ASSERT_TRUE(web);
    EXPECT_EQ(web->htmls.first(), QStringLiteral("<html><body><form></form></body></html>"));
    EXPECT_EQ(web->shown, page(QStringLiteral("/new")));
    EXPECT_EQ(view->baseurlAddress(), server.url(QStringLiteral("/new")));
    EXPECT_EQ(server.requests(QStringLiteral("/new")).last().header("User-Agent"),
              CreateAccountDelegate::UserAgent.toUtf8());
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains(QLatin1String("token=t1"))) << line.toStdString();
}

TEST_F(CreateAccountTest, AnApprovedTransactionMakesTheDefaultAccountAndClosesTheView)
{
    FakeWebPage* web = open();
    // The address has the server's own scheme, host and port, which is what lets the view accept
    // the result; the path may differ from the first page's.
    web->finish(page(QStringLiteral("/step2")), Approved);
    ASSERT_EQ(manager->accountsCount(), 1);
    const auto account = manager->defaultAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->username(), QStringLiteral("4860123"));
    EXPECT_EQ(account->password(), QStringLiteral("Pw1secret"));
    EXPECT_TRUE(manager->isAccountEnabled(account->uid()));
    EXPECT_TRUE(platform::UserDefaults::standard().boolValue(QStringLiteral("loginScreenShowed")));
    EXPECT_EQ(bar->builders,
              QStringList{QStringLiteral("1:requestDialpadViewCtrl:dialpad_small:dialpad_active_small")});
    EXPECT_EQ(bar->pages, QStringList{QStringLiteral("4:0")});
    EXPECT_TRUE(waitFor([&] { return view.isNull(); }));
}

TEST_F(CreateAccountTest, ResultsFromAnotherOriginOrOverHttpAreIgnored)
{
    FakeWebPage* web = open();
    // Only the scheme is replaced, so host and port stay right and the refusal can come from
    // nothing but the missing https.
    const QString http
        = server.url(QStringLiteral("/step2")).replace(QStringLiteral("https:"), QStringLiteral("http:"));
    // Each address fails in one way or more: another host, no TLS, or the right host with another
    // port.
    for (const QUrl& url : {QUrl(QStringLiteral("https://other.example.org/step2")), QUrl(http),
                            QUrl(QStringLiteral("https://127.0.0.1:1/step2"))}) {
        SCOPED_TRACE(url.toString().toStdString());
        web->finish(url, Approved);
        EXPECT_EQ(manager->accountsCount(), 0);
        EXPECT_FALSE(view.isNull());
        // An ignored result must not leave the wait view covering the page, since the user can
        // still go on with the sign-up.
        EXPECT_TRUE(view->waitView()->isHidden());
    }
}

TEST_F(CreateAccountTest, AnotherStatusTellsTheUserAndCloses)
{
    FakeWebPage* web = open();
    web->finish(page(QStringLiteral("/step2")), QStringLiteral("<transaction><status>declined</status></transaction>"));
    EXPECT_EQ(manager->accountsCount(), 0);
    // Read straight after the load, while the view still exists; the closing follows in the event
    // loop.
    EXPECT_EQ(view->lastMessage(), QStringLiteral("Unable to create account. Please try again."));
    EXPECT_TRUE(waitFor([&] { return view.isNull(); }));
}

TEST_F(CreateAccountTest, TheExitAddressClosesACancelledLoadDoesNot)
{
    FakeWebPage* web = open();
    web->fail(platform::WebPage::LoadCancelled);
    // Running the pending events gives a close that was queued by mistake the chance to happen, so
    // the next check means something.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_FALSE(view.isNull());
    EXPECT_TRUE(web->navigate(page(QStringLiteral("/step3"))));
    // The return value says whether the page may go on loading. The exit address is refused and
    // closes the view instead, while step3 passes.
    EXPECT_FALSE(web->navigate(page(QStringLiteral("/done#exit"))));
    EXPECT_TRUE(waitFor([&] { return view.isNull(); }));
}

TEST_F(CreateAccountTest, AFailedLoadIsShownAndCloses)
{
    FakeWebPage* web = open();
    web->fail(-2);
    EXPECT_EQ(view->lastTitle(), QStringLiteral("Create account error"));
    EXPECT_TRUE(waitFor([&] { return view.isNull(); }));
}

TEST_F(CreateAccountTest, AFirstPageThatCannotBeFetchedIsShownAndCloses)
{
    // No answer is set for this path. The test makes the view itself, because open() expects a
    // first page to arrive.
    platform::UserDefaults::standard().setObject(QStringLiteral("createAccountURL"),
                                                 server.url(QStringLiteral("/gone")));
    view = new CreateAccountDelegate(host.rect(), &host);
    QPointer<CreateAccountDelegate> watched = view;
    EXPECT_TRUE(waitFor([&] { return watched.isNull(); }));
}

// Adds a store to the fixture for sign-ups that are paid in the app. The members are public
// because the case table's lambdas reach them through a PaidSignupTest reference, which C++ does
// not allow a derived test class to do with protected members.
class PaidSignupTest : public CreateAccountTest {
public:
    void SetUp() override
    {
        // The base must go first: it destroys the registry, and a store registered earlier would
        // be lost with it.
        CreateAccountTest::SetUp();
        store = std::make_shared<FakeSignupStore>();
        core::Askable::registerConstValue(store, operator_services::kAddonsManager.text());
        // The name the view has to derive from the page: type sub and product 499, whose price is
        // cut to 4.00.
        product = platform::Bundle::identifier() + QStringLiteral(".sub.4.00");
    }
    void startPurchase()
    {
        // One test calls this several times with the same store, so the count starts again for
        // each new view.
        store->fetches = 0;
        FakeWebPage* web = open();
        // The products are already asked for when the view opens, before a page has requested a
        // payment.
        EXPECT_EQ(store->fetches, 1);
        web->finish(page(QStringLiteral("/pay")),
                    QStringLiteral("<inapppurchase><transactionid>T-9</transactionid><producttype>sub</producttype>"
                                   "<productid>499</productid></inapppurchase>"));
        // Once the payment data has been read the page is emptied, and the transaction identifier
        // is kept in the defaults.
        EXPECT_EQ(web->htmls.last(), CreateAccountDelegate::EmptyDocument);
        EXPECT_EQ(platform::UserDefaults::standard().string(QStringLiteral("signup.transaction.id")),
                  QStringLiteral("T-9"));
        // Lets queued work run, so that callers can check right away what was bought.
        EXPECT_TRUE(testing_support::drainEvents());
    }
    // Plays the end of the purchase as the view hears of it. Callers check the outcome directly
    // afterwards, so the view must have dealt with the notification by the time this returns.
    void end(const QVariantMap& info)
    {
        core::NotificationCenter::defaultCenter().postNotificationName(CreateAccountDelegate::SignupEndNotification, {},
                                                                       info);
    }
    std::shared_ptr<FakeSignupStore> store;
    QString product;
};

TEST_F(PaidSignupTest, TheProductIsBoughtAndTheOperatorsReplyMakesTheAccount)
{
    // The wanted product stands second, so taking the first one offered would fail.
    store->products = {QStringLiteral("other"), product};
    startPurchase();
    EXPECT_EQ(store->bought, QStringList{product});
    EXPECT_TRUE(view->paidSignupRunning());
    end({{QStringLiteral("addOns_os_response"),
          QStringLiteral("<Status>0</Status><Data><username>u7</username><password>p7</password></Data>")}});
    ASSERT_TRUE(manager->defaultAccount());
    EXPECT_EQ(manager->defaultAccount()->username(), QStringLiteral("u7"));
    EXPECT_TRUE(waitFor([&] { return view.isNull(); }));
}

TEST_F(PaidSignupTest, EveryOtherEndClosesWithTheMessage)
{
    struct Case {
        const char* name;
        std::function<void(PaidSignupTest&)> finish;
        const char* message;
    };
    const char* cannot = "Account cannot be created at the moment.\n Try again later.";
    // The first case fails in the store and sends no notification; the others end through one.
    // Just the refusal carries a text of the operator's, shown behind OS:, and the rest share one
    // general message.
    const Case cases[] = {
        {"failed purchase", [](PaidSignupTest& t) { t.store->fail(QStringLiteral("cancelled")); }, cannot},
        {"error",
         [](PaidSignupTest& t) {
             t.end({{QStringLiteral("error"), true}});
         },
         cannot},
        {"no status",
         [](PaidSignupTest& t) {
             t.end({{QStringLiteral("addOns_os_response"), QString()}});
         },
         cannot},
        {"no data",
         [](PaidSignupTest& t) {
             t.end({{QStringLiteral("addOns_os_response"), QStringLiteral("<Status>0</Status>")}});
         },
         cannot},
        {"refused",
         [](PaidSignupTest& t) {
             t.end({{QStringLiteral("addOns_os_response"),
                     QStringLiteral("<Status>3</Status><Message>No credit</Message>")}});
         },
         "OS:No credit"},
    };
    store->products = {product};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is kept across the cases, so purchases of the round before must go before the
        // list is compared.
        store->bought.clear();
        startPurchase();
        ASSERT_EQ(store->bought, QStringList{product});
        c.finish(*this);
        EXPECT_EQ(view->lastMessage(), QString::fromUtf8(c.message));
        EXPECT_FALSE(view->paidSignupRunning());
        EXPECT_EQ(manager->accountsCount(), 0);
        // The view has to be gone before the next round, which puts a new one into the same
        // pointer.
        EXPECT_TRUE(waitFor([&] { return view.isNull(); }));
    }
}

TEST_F(PaidSignupTest, AProductTheStoreDoesNotOfferIsATimeOutAndTheViewStays)
{
    store->products = {QStringLiteral("something.else")};
    startPurchase();
    EXPECT_TRUE(store->bought.isEmpty());
    EXPECT_EQ(view->lastTitle(), QStringLiteral("Request Timeout"));
    EXPECT_FALSE(view->paidSignupRunning());
    EXPECT_FALSE(view.isNull());
}

TEST_F(PaidSignupTest, IncompletePaymentDataIsReportedAndBuysNothing)
{
    store->products = {product};
    FakeWebPage* web = open();
    // Without transaction and product identifiers the purchase is incomplete. startPurchase()
    // cannot be used, as it expects the page to be accepted.
    web->finish(page(QStringLiteral("/pay")),
                QStringLiteral("<inapppurchase><producttype>sub</producttype></inapppurchase>"));
    EXPECT_EQ(view->lastTitle(), QStringLiteral("Information"));
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_TRUE(store->bought.isEmpty());
    EXPECT_FALSE(view.isNull());
}

TEST_F(CreateAccountTest, WithoutAWebViewTheUserIsToldAndNothingIsFetched)
{
    // Takes away the factory that SetUp installed, so no web page can be made.
    platform::WebPage::setFactory({});
    view = new CreateAccountDelegate(host.rect(), &host);
    QPointer<CreateAccountDelegate> watched = view;
    EXPECT_TRUE(waitFor([&] { return watched.isNull(); }));
    // The lack of a web page has to be noticed before the fetch, or the server would have seen a
    // request.
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
