// Header rules: what they do to a request's headers, their ids, loading from the settings, and
// what a real peer receives once the manipulator is the stack's hook.
#include "sip/SipHeadersManipulator.h"

#include "LogLines.h"
#include "common/StackFixture.h"
#include "core/Askable.h"
#include "core/ProgrammingError.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipBoot.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using sip::SipHeaderManipulation;
using sip::SipHeadersManipulator;
using stack::HeaderList;

// The expected lists below are built from this one by appending to it or by index, so the order
// counts: User-Agent must stay at index 1, because the remove case keeps only entries 0 and 2.
HeaderList registerHeaders()
{
    return {{"Via", "SIP/2.0/UDP 127.0.0.1:5060"}, {"User-Agent", "Softphone"}, {"Contact", "<sip:a@127.0.0.1>"}};
}

// Every row gets its own manipulator, so a rule from one row cannot act in the next. Whole lists
// are compared, which checks the position and number of the headers as well as their values.
TEST(SipHeadersManipulator, RulesApplyByExactMethodAndHeaderNamesWithoutCase)
{
    struct Case {
        const char* name;
        // Called on the empty manipulator before applyTo; it stands in for whatever code would set
        // up the rules.
        std::function<void(SipHeadersManipulator&)> rules;
        const char* method;
        HeaderList before;
        HeaderList after;
    };
    const HeaderList plain = registerHeaders();
    // One rule serves the first four rows. Only the method or the headers already present change,
    // so a differing result comes from the matching and not from the rule.
    const auto addDevice = [](SipHeadersManipulator& m) { m.addHeader("X-Device", "phone", "REGISTER"); };
    // An added header goes to the end of the list. A remove rule takes out each header of its
    // name: User-Agent at index 1 and the appended "second" both go. Header names match in any
    // letter case but methods do not, so a rule for "message" leaves a MESSAGE untouched.
    const std::vector<Case> cases{
        {"add to REGISTER", addDevice, "REGISTER", plain, plain + HeaderList{{"X-Device", "phone"}}},
        {"not to INVITE", addDevice, "INVITE", plain, plain},
        {"not to MESSAGE", addDevice, "MESSAGE", plain, plain},
        {"existing x-device keeps its value", addDevice, "REGISTER", plain + HeaderList{{"x-device", "tablet"}},
         plain + HeaderList{{"x-device", "tablet"}}},
        {"two add rules for one header add it once",
         [](SipHeadersManipulator& m) {
             m.addHeader("X-Device", "phone", "REGISTER");
             // The same header as in the rule above in another letter case. The first rule has
             // already put X-Device there, so "other" is dropped and "phone" stays.
             m.addHeader("x-DEVICE", "other", "REGISTER");
         },
         "REGISTER", plain, plain + HeaderList{{"X-Device", "phone"}}},
        {"remove User-Agent from INVITE", [](SipHeadersManipulator& m) { m.removeHeader("user-agent", "INVITE"); },
         "INVITE", plain + HeaderList{{"User-Agent", "second"}}, HeaderList{plain[0], plain[2]}},
        {"remove of an absent header adds nothing",
         [](SipHeadersManipulator& m) { m.removeHeader("X-None", "INVITE"); }, "INVITE", plain, plain},
        {"MESSAGE rule on MESSAGE", [](SipHeadersManipulator& m) { m.addHeader("X-Msg", "yes", "MESSAGE"); }, "MESSAGE",
         plain, plain + HeaderList{{"X-Msg", "yes"}}},
        {"message rule on MESSAGE", [](SipHeadersManipulator& m) { m.addHeader("X-Msg", "yes", "message"); }, "MESSAGE",
         plain, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SipHeadersManipulator manipulator;
        c.rules(manipulator);
        HeaderList headers = c.before;
        manipulator.applyTo(c.method, headers);
        EXPECT_EQ(headers, c.after);
    }
}

// Add and remove rules draw from one counter, and 0 is not a valid id because it reports a
// refusal. Deleting rule 2 leaves a gap: the next id is 4, so an id kept by a caller cannot come
// to mean another rule.
TEST(SipHeadersManipulator, IdsStartAtOneAndAreNeverReused)
{
    SipHeadersManipulator manipulator;
    EXPECT_EQ(manipulator.addHeader("X-A", "1", "REGISTER"), 1);
    EXPECT_EQ(manipulator.removeHeader("X-B", "INVITE"), 2);
    EXPECT_EQ(manipulator.addHeader("X-C", "3", "MESSAGE"), 3);
    manipulator.removeManipulation(2);
    EXPECT_FALSE(manipulator.obtainManipulation(2));
    EXPECT_EQ(manipulator.addHeader("X-D", "4", "BYE"), 4);
    const auto first = manipulator.obtainManipulation(1);
    // A fatal check, because the lines after it dereference the result.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type(), SipHeaderManipulation::Add);
    EXPECT_EQ(first->sipCommand(), "REGISTER");
    EXPECT_EQ(first->commandHeader(), "X-A");
    EXPECT_EQ(first->headerValue(), "1");
    // Rule 3 is still found by its id after rule 2 has gone, so an id must not be treated as a
    // position in a list.
    EXPECT_EQ(manipulator.obtainManipulation(3)->sipCommand(), "MESSAGE");
}

// There are two kinds of refusal. A header that cannot be used returns 0 and logs a line, while an
// empty method is a programming error and throws.
TEST(SipHeadersManipulator, HeadersThatWouldBreakTheRequestAreRefused)
{
    testing_support::LogCapture log;
    SipHeadersManipulator manipulator;
    // The line break would end the X-Bad header, and the rest of the value would go out as a
    // header of its own.
    EXPECT_EQ(manipulator.addHeader("X-Bad", "a\r\nInjected: yes", "INVITE"), 0);
    // A space cannot be part of a SIP header name.
    EXPECT_EQ(manipulator.addHeader("X Bad", "v", "INVITE"), 0);
    EXPECT_EQ(manipulator.removeHeader("", "INVITE"), 0);
    // Call-ID and Via tie a request to its dialog and its responses, so they cannot be removed.
    // The lower case spelling shows that this check ignores case too.
    EXPECT_EQ(manipulator.removeHeader("call-id", "INVITE"), 0);
    EXPECT_EQ(manipulator.removeHeader("Via", "REGISTER"), 0);
    EXPECT_THROW(manipulator.addHeader("X-A", "v", ""), core::ProgrammingError);
    // Refusals hand out no id.
    EXPECT_EQ(manipulator.addHeader("X-Good", "v", "INVITE"), 1);
    core::Log::flush();
    // Five lines for the two adds and three removes that returned 0. The throwing call is not
    // among them.
    EXPECT_EQ(sip_test::linesWith(log, "header manipulation refused"), 5);
}

// The rules are read from the shared user defaults, which outlive a test. TearDown deletes the key
// even after a failed assertion, so the rules do not reach later tests.
class SipHeadersSetting : public testing::Test {
protected:
    void TearDown() override { platform::UserDefaults::standard().removeObject("sipHeaders"); }
    // Builds one settings entry. Without a value the key is left out entirely rather than stored
    // empty, which is the form of a remove rule.
    static QVariantMap rule(const char* type, const char* header, const char* command, const char* value = nullptr)
    {
        QVariantMap r{{"type", type}, {"header", header}, {"command", command}};
        if (value)
            r.insert("value", value);
        return r;
    }
};

TEST_F(SipHeadersSetting, ConfigureLoadsTheRulesInTheirOrder)
{
    // The position in the list decides the id in a new manipulator: the add entry becomes 1 and
    // the remove entry 2.
    platform::UserDefaults::standard().setObject(
        "sipHeaders",
        QVariantList{rule("add", "X-Device", "REGISTER", "phone"), rule("remove", "User-Agent", "INVITE")});
    SipHeadersManipulator manipulator;
    manipulator.configure();
    ASSERT_TRUE(manipulator.obtainManipulation(1));
    EXPECT_EQ(manipulator.obtainManipulation(1)->headerValue(), "phone");
    EXPECT_EQ(manipulator.obtainManipulation(2)->type(), SipHeaderManipulation::Remove);
    EXPECT_EQ(manipulator.obtainManipulation(2)->sipCommand(), "INVITE");
}

// The bad entry comes second on purpose, so the test can see that loading stops there without
// undoing the entry before it.
TEST_F(SipHeadersSetting, AnUnknownTypeOrAMissingCommandIsLoggedAndAConfigurationError)
{
    struct Case {
        QVariantMap bad;
        const char* logLine;
    };
    // The first row fails on its type. The second has a known type, and its command key is present
    // but empty, which counts as missing.
    for (const Case& c : {Case{rule("replace", "X-Device", "REGISTER", "x"), "Unknown header manipulation type: "},
                          Case{rule("add", "X-Device", "", "x"), "Header manipulation without a command: "}}) {
        SCOPED_TRACE(c.logLine);
        testing_support::LogCapture log;
        platform::UserDefaults::standard().setObject("sipHeaders",
                                                     QVariantList{rule("add", "X-Device", "REGISTER", "phone"), c.bad});
        SipHeadersManipulator manipulator;
        // A try block instead of EXPECT_THROW, because the message of the exception is checked as
        // well. ADD_FAILURE catches the case where nothing is thrown.
        try {
            manipulator.configure();
            ADD_FAILURE() << "no configuration error";
        } catch (const core::ProgrammingError& error) {
            // The exception has the same text for both mistakes; only the log tells which entry
            // was wrong and why.
            EXPECT_EQ(error.message(), "Check settings.xml");
        }
        core::Log::flush();
        EXPECT_EQ(sip_test::linesWith(log, c.logLine), 1);
        // The good entry names X-Device as well, so a count of exactly 1 also shows that only the
        // bad entry is written to the log.
        EXPECT_EQ(sip_test::linesWith(log, "X-Device"), 1) << "the entry is shown";
        // What came before the bad entry is kept.
        EXPECT_TRUE(manipulator.obtainManipulation(1));
        EXPECT_FALSE(manipulator.obtainManipulation(2));
    }
}

// The manipulator as the hook of a stack endpoint, against SIPp peers that check the headers.
class SipHeadersOnTheWire : public testing::Test {
protected:
    // The rules are set before the manipulator is registered with the endpoint. X-Lower is there
    // to prove a negative: its method "message" must not match a real MESSAGE.
    void SetUp() override
    {
        endpoint = stack_test::makeEndpoint();
        endpoint->setListener(&recorder);
        manipulator.addHeader("X-Device", "phone", "REGISTER");
        manipulator.addHeader("X-Msg", "yes", "MESSAGE");
        manipulator.addHeader("X-Lower", "no", "message");
        manipulator.removeHeader("User-Agent", "MESSAGE");
        manipulator.doRegister(*endpoint);
        EXPECT_TRUE(manipulator.isRegistered());
    }
    void TearDown() override
    {
        // Unregistering comes first, because it needs the endpoint that the last line destroys.
        manipulator.doUnregister(*endpoint);
        EXPECT_FALSE(manipulator.isRegistered());
        endpoint->destroy(stack::DestroyMode::Offline);
    }
    // A void helper, since the fatal gtest assertions can only be used in functions that return
    // nothing.
    static void start(testing_support::Sipp& peer)
    {
        QString error;
        ASSERT_TRUE(peer.start(&error)) << error.toStdString();
    }

    // Members are destroyed in reverse order, so the recorder, which the endpoint calls as its
    // listener, outlives the endpoint.
    stack_test::Recorder recorder;
    std::unique_ptr<stack::Endpoint> endpoint;
    SipHeadersManipulator manipulator;
};

// The header check lies with the SIPp scenario. The test only drives three requests (register,
// refresh, unregister) and then expects the peer to finish with 0.
TEST_F(SipHeadersOnTheWire, EveryRegisterCarriesTheAddedHeaderUpToTheUnregistration)
{
    testing_support::Sipp registrar("register_header_rule.xml");
    start(registrar);
    // The account is built after the registrar has started, because its address contains the
    // registrar's port.
    auto cfg = stack_test::account("alice", "unused", QStringLiteral("sip:127.0.0.1:%1").arg(registrar.port()));
    cfg.regTimeoutSec = 60;
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(cfg, true, &index), stack::Status::Success);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    ASSERT_TRUE(recorder.waitRegistrations(200, 1, 15000)) << registrar.output().toStdString();
    // A registered account refreshes at once.
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    // The count includes the first success, so 2 means that the refresh has been answered too.
    // Waiting here keeps the unregistration from overtaking it.
    ASSERT_TRUE(recorder.waitRegistrations(200, 2, 15000)) << registrar.output().toStdString();
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Unregister), stack::Status::Success);
    EXPECT_EQ(registrar.waitFinished(15000), 0) << registrar.output().toStdString();
}

// All four rules of the fixture are in force, but only two name MESSAGE exactly: X-Msg is added
// and User-Agent removed, while X-Device and X-Lower must stay out.
TEST_F(SipHeadersOnTheWire, AMessageGetsOnlyTheRulesOfItsExactMethod)
{
    testing_support::Sipp peer("message_header_rules.xml");
    start(peer);
    stack_test::addPlainAccount(*endpoint);
    stack_test::Outcomes outcomes;
    stack::PagerRequest message;
    message.to = peer.uri("bob");
    message.body = "hello";
    ASSERT_EQ(endpoint->sendRequest(message, outcomes.sink()), stack::Status::Success);
    // Fatal, because at(0) below needs an outcome to be there.
    ASSERT_TRUE(outcomes.waitCount(1, 15000));
    EXPECT_EQ(outcomes.at(0).statusCode, 200) << peer.output().toStdString();
    EXPECT_EQ(peer.waitFinished(15000), 0) << peer.output().toStdString();
}

// The boot step makes the manipulator, and every start of the engine installs it again.
TEST(SipHeadersBoot, TheBootSettingAddsOneManipulatorThatEachStartRegisters)
{
    auto& defaults = platform::UserDefaults::standard();
    const int port = testing_support::freeSipPort();
    ASSERT_GT(port, 0);
    defaults.setObject("sipPort", port);
    defaults.setObject("boundAddr", "127.0.0.1");
    // With autostart off the engine waits for the start() call below, which leaves time to look at
    // the empty manipulator and add a rule first.
    defaults.setObject("sipBoot", QVariantMap{{"headerManipulator", true}, {"disableAutostart", true}});
    // A call needs a codec the policy allows.
    defaults.setObject("wifiCodecs", QVariantMap{{"enableG711u", true}});
    defaults.setObject("codecsOrder", QVariantMap{{"wifiCodecs", QVariantMap{{"audio", "wifiCodecs.enableG711u"}}}});
    {
        // The inner scope ends the life of boot before the last checks, which expect the
        // manipulator's key to be gone with it.
        sip::SipBoot boot;
        boot.bootSetup("normal");
        sip::SIP& engine = *boot.sipManager();
        const auto manipulator = core::Askable::askFor(sip::kSipCoreManip);
        ASSERT_TRUE(manipulator);
        ASSERT_EQ(engine.extModules().size(), 1);
        EXPECT_EQ(engine.extModules().first(), manipulator);
        EXPECT_FALSE(manipulator->obtainManipulation(1)) << "no rules until someone adds them";
        manipulator->addHeader("X-Device", "phone", "REGISTER");

        ASSERT_TRUE(engine.start());
        EXPECT_TRUE(manipulator->isRegistered());
        engine.reload();
        // The reload finishes in the background, so the state may only be checked after this wait.
        // The manipulator is the same object as before and still holds rule 1.
        engine.waitForReloads();
        ASSERT_TRUE(engine.isRunning());
        EXPECT_TRUE(manipulator->isRegistered());
        EXPECT_TRUE(manipulator->obtainManipulation(1));
        // The restarted stack's requests go through the same rules.
        manipulator->addHeader("X-Msg", "yes", "MESSAGE");
        manipulator->removeHeader("User-Agent", "MESSAGE");
        testing_support::Sipp peer("message_header_rules.xml");
        QString error;
        ASSERT_TRUE(peer.start(&error)) << error.toStdString();
        // The endpoint is asked for again after the reload; a pointer taken before it could belong
        // to the stopped stack.
        stack_test::addPlainAccount(*engine.endpoint());
        stack_test::Outcomes outcomes;
        stack::PagerRequest message;
        message.to = peer.uri("bob");
        message.body = "after reload";
        ASSERT_EQ(engine.endpoint()->sendRequest(message, outcomes.sink()), stack::Status::Success);
        ASSERT_TRUE(outcomes.waitCount(1, 15000));
        EXPECT_EQ(peer.waitFinished(15000), 0) << peer.output().toStdString();

        // Added while the stack is running: the INVITE sent next already follows this rule,
        // without another start.
        manipulator->removeHeader("User-Agent", "INVITE");
        testing_support::Sipp callee("invite_header_rule.xml");
        ASSERT_TRUE(callee.start(&error)) << error.toStdString();
        int call = -1;
        ASSERT_EQ(engine.endpoint()->makeCall({-1, callee.uri("carol"), {}, {}, {}}, &call), stack::Status::Success);
        EXPECT_EQ(callee.waitFinished(15000), 0) << callee.output().toStdString();
        engine.stop();
        EXPECT_FALSE(manipulator->isRegistered());
    }
    EXPECT_FALSE(core::Askable::keyRegistered(sip::kSipCoreManip));
    // These keys live in the shared defaults and would change how later tests boot the engine.
    for (const char* key : {"sipPort", "boundAddr", "sipBoot", "wifiCodecs", "codecsOrder"})
        defaults.removeObject(key);
}

TEST(SipHeadersBoot, WithoutTheSettingThereIsNoManipulator)
{
    // Clears the setting first, so the result does not depend on what ran before.
    platform::UserDefaults::standard().removeObject("sipBoot");
    sip::SipBoot boot;
    boot.bootSetup("normal");
    EXPECT_TRUE(boot.sipManager()->extModules().isEmpty());
    EXPECT_FALSE(core::Askable::keyRegistered(sip::kSipCoreManip));
}

} // namespace
