/*
 * Drives the sign-up screen from typing a number to the finished account, against a local HTTPS
 * server with canned replies. SetUp prepares an empty in-memory settings store and a service
 * configuration; a test then changes the configuration or stored values if it needs to, calls
 * make(), and acts through the screen's own methods. Calls that need the service are followed by
 * waitFor(), since the reply arrives through the event loop. The callback passed by make() puts
 * the new account in created.
 */
#include "operator/ui/RegisterController.h"
#include "OperatorUiSupport.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "operator/ui/Keys.h"
#include "platform/UserDefaults.h"
#include "settings/DefaultsStore.h"
#include "settings/MemoryDefaultsStore.h"
#include "settings/SettingsWrapper.h"
#include "support/LoopWaits.h"
#include "support/OperatorHttpServer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using operator_ui::RegisterController;
using testing_support::CannedAnswer;
using testing_support::OperatorHttpServer;
using namespace operator_ui_test;

namespace {

class RegisterControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Askable, the standard defaults store and SettingsWrapper are reached through static
        // calls and so outlive a test; they are reset here as well as in TearDown so that
        // leftovers from other tests in the process do not leak in.
        core::Askable::destroy();
        settings::DefaultsStore::setStandard(std::make_shared<settings::MemoryDefaultsStore>());
        settings::SettingsWrapper::reset();
        auto& defaults = platform::UserDefaults::standard();
        // With no stored country the screen falls back to +48, which the confirmation and service
        // tests count on.
        for (const char* key : {"countryCode", "countryISOCode", "countryCodeDescription", "password", "username"})
            defaults.removeObject(QString::fromLatin1(key));
        ASSERT_TRUE(server.useTrustedTls());
        ASSERT_TRUE(server.start());
        // The address is read once the server has started, and the whole configuration must be
        // filled in before make() passes it to the screen.
        config.serviceUrl = server.url();
        config.credentialUser = QStringLiteral("ios");
        config.credentialPassword = QStringLiteral("service-secret");
        config.timeoutMs = 10000;
    }
    void TearDown() override
    {
        // The screen goes first, while the manager, settings and registered values it may use are
        // still there.
        screen.reset();
        manager.reset();
        settings::SettingsWrapper::reset();
        settings::DefaultsStore::setStandard(nullptr);
        core::Askable::destroy();
    }

    RegisterController& make()
    {
        // Assigning destroys any earlier screen, so references from a previous make() go stale.
        // The callback captures this and writes to created, which is why the screen must not
        // outlive the fixture.
        screen = std::make_unique<RegisterController>(
            [this](const std::shared_ptr<accounts::Member>& account) { created = account; }, config);
        screen->show();
        return *screen;
    }

    void answer(const QByteArray& body)
    {
        CannedAnswer reply = CannedAnswer::text(body);
        reply.basicUser = QStringLiteral("ios");
        reply.basicPassword = QStringLiteral("service-secret");
        server.setAnswer(QStringLiteral("/create.ashx"), reply);
    }

    OperatorHttpServer server;
    operator_services::SignupServiceConfig config;
    std::unique_ptr<RegisterController> screen;
    std::shared_ptr<accounts::MembersManager> manager;
    std::shared_ptr<accounts::Member> created;
};

// Keys are typed one by one, so each is judged against the text so far: of the twelve digits the
// last is dropped, which leaves eleven and an enabled button, and "12a3b45" loses its letters and
// counts as the five digits 12345.
TEST_F(RegisterControllerTest, TheNumberFieldTakesFiveToElevenDigits)
{
    RegisterController& s = make();
    s.signIn();
    EXPECT_EQ(s.currentPanel(), s.phoneView());
    EXPECT_FALSE(s.getCodeButton()->isEnabled());
    struct Case {
        const char* typed;
        const char* shown;
        bool enabled;
    };
    const Case cases[] = {{"1234", "1234", false},
                          {"12345", "12345", true},
                          {"12345678901", "12345678901", true},
                          {"123456789012", "12345678901", true},
                          {"12a3b45", "12345", true},
                          {"abc", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        s.telNum()->clear();
        // Passing the empty text by hand starts each case with the button state of an empty field,
        // not with the state the case before left.
        s.setRegisterEnabledCell(QString());
        s.telNum()->setFocus();
        QTest::keyClicks(s.telNum(), QString::fromLatin1(c.typed));
        EXPECT_EQ(s.telNum()->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(s.getCodeButton()->isEnabled(), c.enabled);
    }
    // A deletion is always taken and counts down.
    s.telNum()->setText(QStringLiteral("12345678901"));
    // The field is full at eleven digits, so this shows that the length limit does not hold back a
    // deletion.
    QTest::keyClick(s.telNum(), Qt::Key_Backspace);
    EXPECT_EQ(s.telNum()->text(), QStringLiteral("1234567890"));
}

TEST_F(RegisterControllerTest, APastedRunOfDigitsIsTakenWhole)
{
    RegisterController& s = make();
    s.signIn();
    QGuiApplication::clipboard()->setText(QStringLiteral("601234567"));
    s.telNum()->setFocus();
    QTest::keyClick(s.telNum(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(s.telNum()->text(), QStringLiteral("601234567"));
    EXPECT_TRUE(s.getCodeButton()->isEnabled());
    // This paste is refused as a whole: nothing of it is added, not even the two digits that would
    // still fit after the nine.
    QGuiApplication::clipboard()->setText(QStringLiteral("60 12"));
    QTest::keyClick(s.telNum(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(s.telNum()->text(), QStringLiteral("601234567"));
}

TEST_F(RegisterControllerTest, ActivateWantsExactlyFourDigits)
{
    RegisterController& s = make();
    s.signIn();
    s.goToActivation();
    EXPECT_EQ(s.currentPanel(), s.codeView());
    s.confirmationCode()->setFocus();
    QTest::keyClicks(s.confirmationCode(), QStringLiteral("1x2"));
    EXPECT_EQ(s.confirmationCode()->text(), QStringLiteral("12"));
    EXPECT_FALSE(s.activateButton()->isEnabled());
    // Room is left for two more: 3 and 4 are taken and 5 is dropped.
    QTest::keyClicks(s.confirmationCode(), QStringLiteral("345"));
    EXPECT_EQ(s.confirmationCode()->text(), QStringLiteral("1234"));
    EXPECT_TRUE(s.activateButton()->isEnabled());
}

TEST_F(RegisterControllerTest, TheCountdownFreesBackAfterItsLastSecond)
{
    RegisterController& s = make();
    s.signIn();
    s.goToActivation();
    EXPECT_EQ(s.waitSeconds(), 59);
    EXPECT_TRUE(s.countdownRunning());
    EXPECT_EQ(s.waitLabel()->text(), QStringLiteral("Please wait 59 sec"));
    EXPECT_FALSE(s.backButton()->isEnabled());
    // The ticks are made by direct calls, and nothing in this test runs the event loop, so no
    // timer adds to them: 59 less 58 leaves 1, the last value at which Back is held.
    for (int i = 0; i < 58; ++i)
        s.waitBeforeSendAgain();
    EXPECT_EQ(s.waitSeconds(), 1);
    EXPECT_FALSE(s.backButton()->isEnabled());
    s.waitBeforeSendAgain();
    EXPECT_EQ(s.waitSeconds(), 0);
    EXPECT_TRUE(s.waitLabel()->isHidden());
    EXPECT_TRUE(s.backButton()->isEnabled());
    s.waitBeforeSendAgain();
    EXPECT_FALSE(s.countdownRunning());
    // Entering again starts one fresh countdown.
    s.goToActivation();
    EXPECT_EQ(s.waitSeconds(), 59);
    EXPECT_FALSE(s.backButton()->isEnabled());
    s.cancelActivation();
    EXPECT_FALSE(s.countdownRunning());
    EXPECT_EQ(s.currentPanel(), s.phoneView());
}

TEST_F(RegisterControllerTest, TheConfirmationNamesTheDefaultDialCodeWithoutACountry)
{
    RegisterController& s = make();
    s.signIn();
    s.telNum()->setText(QStringLiteral("601234567"));
    s.requestActivationCode();
    EXPECT_EQ(s.currentAlertTag(), RegisterController::ConfirmNumberTag);
    EXPECT_EQ(s.currentAlertText(),
              QStringLiteral("We will send you an SMS with your code to: +48601234567. Is this number correct?"));
    // "No" sends nothing.
    s.alertView(s.currentAlert(), 0);
    EXPECT_TRUE(s.loading()->isHidden());
    // Lets anything queued run first; without it a request still waiting to be sent would escape
    // the check for an empty list.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_TRUE(server.requests().isEmpty());
}

// Feeds reply codes straight to the error handler, without the server. Codes 403 and 413 share an
// alert with its own tag and no title, which offers a call back; the others are plain warnings. A
// code with no message of its own is appended to "Unknown error" without a space, so 404 gives
// "Unknown error404".
TEST_F(RegisterControllerTest, ReplyCodesHaveTheirMessages)
{
    struct Case {
        const char* code;
        int tag;
        const char* text;
    };
    const Case cases[] = {
        {"401", RegisterController::ErrorTag, "Invalid password"},
        {"402", RegisterController::ErrorTag, "Invalid login/phone number - must be a number"},
        {"403", RegisterController::CallBackTag,
         "Looks we have a problem with sending an SMS to your number. Prepare something to write down the code and "
         "click OK when ready. We will call you."},
        {"413", RegisterController::CallBackTag,
         "Looks we have a problem with sending an SMS to your number. Prepare something to write down the code and "
         "click OK when ready. We will call you."},
        {"405", RegisterController::ErrorTag, "Invalid activation key"},
        {"415", RegisterController::ErrorTag, "You have three attempts left"},
        {"404", RegisterController::ErrorTag, "Unknown error404"},
        {"500", RegisterController::ErrorTag, "Unknown error500"},
    };
    RegisterController& s = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        s.onRequestEndWithError(s.request(), QString::fromLatin1(c.code));
        EXPECT_EQ(s.currentAlertTag(), c.tag);
        EXPECT_EQ(s.currentAlertText(), QString::fromLatin1(c.text));
        EXPECT_EQ(s.currentAlertTitle(), c.tag == RegisterController::ErrorTag ? QStringLiteral("Warning") : QString());
        EXPECT_TRUE(s.loading()->isHidden());
    }
}

TEST_F(RegisterControllerTest, TooManyAttemptsBlocksActivation)
{
    RegisterController& s = make();
    s.signIn();
    s.goToActivation();
    // Three digits leave the code one short; after 412 even a full four passed to
    // setVerifyEnabledCell must not enable the button again.
    s.confirmationCode()->setText(QStringLiteral("123"));
    s.onRequestEndWithError(s.request(), QStringLiteral("412"));
    EXPECT_FALSE(s.activateButton()->isEnabled());
    EXPECT_FALSE(s.confirmationCode()->isEnabled());
    s.setVerifyEnabledCell(QStringLiteral("1234"));
    EXPECT_FALSE(s.activateButton()->isEnabled());
}

TEST_F(RegisterControllerTest, ThePickedCountryIsStoredAndShown)
{
    CountryListFile list{{QStringLiteral("Germany (+49) [DE]"), QStringLiteral("Poland (+48) [PL]")}};
    RegisterController& s = make();
    s.signIn();
    // The picker hands over "Germany (+49)" and the label shows "+49 Germany", so the bracketed
    // code is cut from the description and the dial code put in front. The ISO code is stored in
    // the case it came in.
    s.countryCodeControllerDismissed(QStringLiteral("+49"), QStringLiteral("de"), QStringLiteral("Germany (+49)"));
    EXPECT_EQ(s.countryCode()->text(), QStringLiteral("+49 Germany"));
    EXPECT_EQ(platform::UserDefaults::standard().string(QStringLiteral("countryISOCode")), QStringLiteral("de"));
    EXPECT_EQ(s.dialCode(), QStringLiteral("+49"));
}

// One address serves both steps and the code field tells them apart: -1 asks for an SMS, and the
// second request carries the four digits the user typed. The canned OK answers both. The number
// goes out without its plus, as 48 followed by 601234567.
TEST_F(RegisterControllerTest, TheServiceSendsTheCodeAndTheAcceptedCodeMakesTheAccount)
{
    // Made before the screen, so the new account has a manager to be added to.
    manager = std::make_shared<accounts::MembersManager>();
    answer("OK");
    RegisterController& s = make();
    s.signIn();
    s.telNum()->setText(QStringLiteral("601234567"));
    s.requestActivationCode();
    s.alertView(s.currentAlert(), 1);
    EXPECT_FALSE(s.loading()->isHidden());
    ASSERT_TRUE(waitFor([&] { return s.currentPanel() == s.codeView(); }));
    EXPECT_TRUE(s.loading()->isHidden());
    EXPECT_EQ(s.fullTelNum()->text(), QStringLiteral("48601234567"));
    auto sent = server.requests(QStringLiteral("/create.ashx")).last().form();
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("cc")), QStringLiteral("48"));
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("pn")), QStringLiteral("48601234567"));
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("code")), QStringLiteral("-1"));

    s.confirmationCode()->setText(QStringLiteral("1234"));
    s.activateSip();
    ASSERT_TRUE(waitFor([&] { return bool(created); }));
    sent = server.requests(QStringLiteral("/create.ashx")).last().form();
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("code")), QStringLiteral("1234"));
    EXPECT_EQ(created->username(), QStringLiteral("48601234567"));
    // The account must keep the very password sent to the service, while the defaults are left
    // without one.
    EXPECT_EQ(created->password(), sent.queryItemValue(QStringLiteral("p")));
    EXPECT_EQ(manager->defaultAccount(), created);
    EXPECT_TRUE(manager->isAccountEnabled(created->uid()));
    EXPECT_FALSE(platform::UserDefaults::standard().object(QStringLiteral("password")).isValid());
}

TEST_F(RegisterControllerTest, AnErrorReplyToTheCodeRequestStaysOnTheNumber)
{
    answer("412");
    // Stored beforehand to show that a failed request does not overwrite it.
    platform::UserDefaults::standard().setObject(QStringLiteral("username"), QStringLiteral("kept"));
    RegisterController& s = make();
    s.signIn();
    s.telNum()->setText(QStringLiteral("601234567"));
    s.requestActivationCode();
    s.alertView(s.currentAlert(), 1);
    ASSERT_TRUE(waitFor([&] { return s.currentAlertTag() == RegisterController::ErrorTag; }));
    EXPECT_EQ(s.currentAlertText(), QStringLiteral("Too many attempts to send the activation code"));
    EXPECT_EQ(s.currentPanel(), s.phoneView());
    EXPECT_TRUE(s.loading()->isHidden());
    EXPECT_EQ(platform::UserDefaults::standard().string(QStringLiteral("username")), QStringLiteral("kept"));
}

TEST_F(RegisterControllerTest, ATransportFailureIsACommunicationError)
{
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
    // without a reply. It has to be set before make().
    config.serviceUrl = QStringLiteral("https://127.0.0.1:1");
    RegisterController& s = make();
    s.signIn();
    s.telNum()->setText(QStringLiteral("601234567"));
    s.requestActivationCode();
    s.alertView(s.currentAlert(), 1);
    ASSERT_TRUE(waitFor([&] { return s.currentAlertTag() == RegisterController::ErrorTag; }));
    EXPECT_EQ(s.currentAlertText(), QStringLiteral("Communication error"));
    EXPECT_TRUE(s.loading()->isHidden());
}

TEST_F(RegisterControllerTest, TheAccessBoxShrinksThenGrows)
{
    RegisterController& s = make();
    const int tall = s.accessBox()->height();
    s.resizeAccess();
    EXPECT_EQ(s.accessBox()->height(), tall - 100);
    s.resizeAccess();
    EXPECT_EQ(s.accessBox()->height(), tall);
}

TEST_F(RegisterControllerTest, TheCarriersCountryReplacesTheStoredOne)
{
    CountryListFile list{{QStringLiteral("Germany (+49) [DE]"), QStringLiteral("Poland (+48) [PL]")}};
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(QStringLiteral("countryCode"), QStringLiteral("+48"));
    defaults.setObject(QStringLiteral("countryCodeDescription"), QStringLiteral("Poland"));
    // Registered before make(), because the country is looked up while the screen is being built.
    // "DE" matches the [DE] entry of the list, which supplies both +49 and Germany in place of the
    // stored Poland.
    core::Askable::registerConstValue(QStringLiteral("DE"), operator_ui::kCellularCarrierIsoCountryCode.text());
    RegisterController& s = make();
    EXPECT_EQ(defaults.string(QStringLiteral("countryCode")), QStringLiteral("+49"));
    EXPECT_EQ(defaults.string(QStringLiteral("countryCodeDescription")), QStringLiteral("Germany"));
    EXPECT_EQ(s.countryCode()->text(), QStringLiteral("+49 Germany"));
    // An unknown carrier country leaves the choice alone.
    core::Askable::unregisterKey(operator_ui::kCellularCarrierIsoCountryCode);
    // The old value is taken out first, then replaced by a code that no entry of the list has.
    core::Askable::registerConstValue(QStringLiteral("zz"), operator_ui::kCellularCarrierIsoCountryCode.text());
    RegisterController other;
    EXPECT_EQ(defaults.string(QStringLiteral("countryCode")), QStringLiteral("+49"));
}

} // namespace
