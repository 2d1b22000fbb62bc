// The sign-up page in the real web engine, served over TLS by the test HTTP server.
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "operator/ui/CreateAccountDelegate.h"
#include "platform/UserDefaults.h"
#include "platform/webengine/EngineWebPage.h"
#include "settings/DefaultsStore.h"
#include "settings/MemoryDefaultsStore.h"
#include "settings/SettingsWrapper.h"
#include "support/OperatorHttpServer.h"
#include "support/TestPaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <gtest/gtest.h>

using operator_ui::CreateAccountDelegate;
using testing_support::CannedAnswer;
using testing_support::OperatorHttpServer;

// The web engine's own code frees some objects through a base without a virtual destructor
// size, which the address sanitizer reports; that is not ours to mend.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

namespace {

// The engine wants these before the application object exists; its sandbox cannot run as root.
const bool engineReady = [] {
    // This lambda runs during static initialization, so these settings are in place before main
    // can create an application object.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// Runs the event loop until done() holds or ms milliseconds pass. The condition is tested before
// any event is handled, so one that already holds returns at once, and it is tested again at the
// end so that a change made by the last slice of events still counts.
bool waitFor(const std::function<bool()>& done, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents does not deliver deferred deletions, so without this an object released
        // with deleteLater would stay alive and a wait for its QPointer to clear would time out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Each test sets the server's answer for /new before it creates the view, because SetUp has stored
// that address as createAccountURL. When an assertion in SetUp fails, the test body is skipped but
// TearDown still runs, so it has to cope with a null view and manager.
class EngineSignupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engineReady);
        core::Askable::destroy();
        settings::DefaultsStore::setStandard(std::make_shared<settings::MemoryDefaultsStore>());
        settings::SettingsWrapper::reset();
        platform::EngineWebPage::install();
        ASSERT_TRUE(server.useTrustedTls());
        ASSERT_TRUE(server.start());
        platform::UserDefaults::standard().setObject(QStringLiteral("createAccountURL"),
                                                     server.url(QStringLiteral("/new?lang=en")));
        manager = std::make_shared<accounts::MembersManager>();
        host.resize(320, 435);
        // A child widget becomes visible only when its parent is, so the host is shown before any
        // test shows its view.
        host.show();
    }
    void TearDown() override
    {
        // A page that has closed leaves the QPointer null, and deleting null does nothing. One
        // still open is deleted here, before the manager and settings are taken down, which also
        // removes it from the host's children.
        delete view;
        platform::WebPage::setFactory({});
        manager.reset();
        settings::SettingsWrapper::reset();
        settings::DefaultsStore::setStandard(nullptr);
        core::Askable::destroy();
    }

    OperatorHttpServer server;
    std::shared_ptr<accounts::MembersManager> manager;
    QWidget host;
    // Clears itself when the delegate is destroyed, which the tests read as the page having
    // closed.
    QPointer<CreateAccountDelegate> view;
};

TEST_F(EngineSignupTest, AServedApprovedTransactionCreatesTheAccount)
{
    server.setAnswer(QStringLiteral("/new"),
                     CannedAnswer::text("<html><body><h1>Welcome</h1><transaction><status>approved</status>"
                                        "<login>4860555</login><password>Pw5secret</password></transaction>"
                                        "</body></html>"));
    view = new CreateAccountDelegate(host.rect(), &host);
    view->show();
    // Fatal on failure, since the checks below need an account to look at.
    ASSERT_TRUE(waitFor([&] { return manager->accountsCount() == 1; }));
    const auto account = manager->defaultAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->username(), QStringLiteral("4860555"));
    EXPECT_EQ(account->password(), QStringLiteral("Pw5secret"));
    EXPECT_TRUE(waitFor([&] { return view.isNull(); }));
}

TEST_F(EngineSignupTest, TheExitAddressClosesThePage)
{
    // A browser keeps the part after # to itself, so if this address were fetched the server would
    // see a request for /bye.
    const QByteArray exit = server.url(QStringLiteral("/bye#exit")).toUtf8();
    server.setAnswer(QStringLiteral("/new"),
                     CannedAnswer::text("<html><body><p>Bye</p><script>setTimeout(function(){location.href='" + exit
                                        + "';}, 100);</script></body></html>"));
    view = new CreateAccountDelegate(host.rect(), &host);
    view->show();
    EXPECT_TRUE(waitFor([&] { return view.isNull(); }));
    EXPECT_EQ(manager->accountsCount(), 0);
    // The page must close on the address alone: no request for /bye may have reached the server.
    EXPECT_TRUE(server.requests(QStringLiteral("/bye")).isEmpty());
}

TEST_F(EngineSignupTest, TheSignupPageIsPictured)
{
    server.setAnswer(QStringLiteral("/new"),
                     CannedAnswer::text("<html><body style='font-family:sans-serif;margin:16px'><h2>Create your "
                                        "account</h2><form><p>E-mail<br><input style='width:90%' "
                                        "value='ann@example.com'></p><p>Password<br><input type='password' "
                                        "style='width:90%' value='secret'></p><p><input type='submit' "
                                        "value='Sign up'></p></form></body></html>"));
    view = new CreateAccountDelegate(host.rect(), &host);
    view->show();
    // The wait view being hidden is taken as the sign that the page has loaded, though not that it
    // has been painted.
    ASSERT_TRUE(waitFor([&] { return view->waitView()->isHidden(); }));
    QElapsedTimer painted;
    painted.start();
    // Not a wait for a result but a one second pause that keeps events running, so that the engine
    // can paint before the grab.
    waitFor([&] { return painted.elapsed() > 1000; });
    // Saving does not create missing folders, so the folder is made first.
    QDir().mkpath(testing_support::screenshotDir());
    EXPECT_TRUE(host.grab().save(testing_support::screenshotDir() + QStringLiteral("/signup-web.png")));
}

} // namespace
