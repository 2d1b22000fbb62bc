// Message-waiting indication in the engine: the summary read from a body, and the counts a SIPp
// voicemail server's NOTIFYs give.
#include "sip/SipMwi.h"
#include "EngineOnLoopback.h"
#include "LogLines.h"
#include "core/WaitFor.h"
#include "support/QtPrinters.h"

namespace {

using namespace sip;
using namespace sip_test;
using testing_support::Sipp;

// Runs message-summary bodies through parseMessageSummary alone, then through a running engine,
// where they come from a SIPp peer, a direct call of onMwiInfo or a summary sent without a
// subscription. The engine tests look at two results: the announcement collected in mwiStates and
// the count kept for an account index, asked through engine().mwi(). Announcements come from the
// engine's own thread, so a test waits for the number it expects before it reads one. The engine
// must be started before an account is added or a notification handed in.
TEST(SipMwiSummary, ReadsTheBodyLinesWithoutCase)
{
    struct Case {
        const char* body;
        bool waiting;
        int count;
        int old;
    };
    // Each side of the slash is read on its own: "x/3" gives 0 new and 3 old, and a lone "4" gives
    // 4 and 0. The pair in brackets is left out of both counts. 99999999999 does not fit an int
    // and reads as 0, not as a truncated number. "yesterday" is no yes, and a field name counts
    // only at the start of a line.
    const Case cases[] = {
        {"Messages-Waiting: yes\r\nMessage-Account: sip:alice@vm.example\r\nVoice-Message: 3/10 (1/2)\r\n", true, 3,
         10},
        {"Messages-Waiting: no\r\n", false, 0, 0},
        {"messages-waiting: YES\r\nvoice-message: 2/8 (0/2)", true, 2, 8},
        {"Messages-Waiting:yes\nVoice-Message:  7/ 9", true, 7, 9},
        {"Messages-Waiting: yesterday\r\nVoice-Message: x/3", false, 0, 3},
        {"Voice-Message: 99999999999/1 (0/0)", false, 0, 1},
        {"Messages-Waiting: yes\r\nVoice-Message: 4", true, 4, 0},
        {"Subject: Messages-Waiting: yes", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const MwiSummary summary = parseMessageSummary(c.body);
        EXPECT_EQ(summary.messageWaiting, c.waiting);
        EXPECT_EQ(summary.newMessages, c.count);
        EXPECT_EQ(summary.oldMessages, c.old);
    }
}

class SipMwiTest : public EngineOnLoopback {};

TEST_F(SipMwiTest, VoicemailNotifiesGiveTheCountStoredForTheAccountAndAnnouncedOnTheCoreThread)
{
    struct Case {
        const char* line1;
        const char* line2;
        bool waiting;
        int count;
        int old;
    };
    // In this order: the second case sets the stored 3 back to 0.
    const Case cases[] = {
        {"Messages-Waiting: yes", "Voice-Message: 3/10 (1/2)", true, 3, 10},
        {"Messages-Waiting: no", "Message-Account: sip:alice@127.0.0.1", false, 0, 0},
        {"messages-waiting: yes", "voice-message: 4/5 (0/0)", true, 4, 5},
    };
    startEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line1);
        // SIPp puts the -key values where the scenario names body1 and body2, so one scenario file
        // serves the three cases.
        Sipp peer(QStringLiteral("mwi_uas.xml"), {"-key", "body1", c.line1, "-key", "body2", c.line2});
        QString error;
        ASSERT_TRUE(peer.start(&error)) << error.toStdString();
        // Taken before the account exists, so the entry at this position is the first one this
        // case causes. With one entry left by the first case, the second waits for two and reads
        // at(1).
        const size_t before = mwiStates->size();
        stack::AccountConfig cfg;
        cfg.id = peer.uri(QStringLiteral("alice"));
        cfg.mwiEnabled = true;
        // Before the account: its NOTIFY may come at once.
        engine().accountTable()->setDefaultAccId(0);
        const int index = addAccount(cfg, QStringLiteral("127.0.0.1:%1").arg(peer.port()));

        ASSERT_TRUE(mwiStates->waitForCount(before + 1, 10000)) << peer.output().toStdString();
        // The lambda returns the entry by value, so update stays valid when later announcements
        // make the vector grow.
        const HubState update = mwiStates->read([&](const std::vector<HubState>& all) { return all.at(before); });
        EXPECT_EQ(update.state, kSipMwiUpdate);
        EXPECT_TRUE(update.onCoreThread);
        EXPECT_EQ(update.data.value("acc_id"), index);
        EXPECT_EQ(update.data.value("isDefaultAccId"), true);
        EXPECT_EQ(update.data.value("messageWaiting"), c.waiting);
        EXPECT_EQ(update.data.value("newMessages"), c.count);
        EXPECT_EQ(update.data.value("oldMessages"), c.old);
        EXPECT_EQ(engine().mwi().newVoiceMessages(index), c.count);
        EXPECT_TRUE(
            core_tests::waitFor([&] { return rawStates->states().contains("RawSIP_on_mwi_info_leave"); }, 5000));

        // The account goes before the next case adds its own. Index 0 has to be free again,
        // because setDefaultAccId(0) and the isDefaultAccId check count on the new account getting
        // it.
        ASSERT_EQ(engine().endpoint()->removeAccount(index), stack::Status::Success);
        EXPECT_EQ(peer.waitFinished(15000), 0) << peer.output().toStdString();
    }
    EXPECT_TRUE(core_tests::waitFor([&] { return rawStates->states().contains("RawSIP_on_mwi_state"); }, 5000));
}

TEST_F(SipMwiTest, ANotificationForAnIndexWithoutEntryIsAnnouncedButNotStored)
{
    startEngine();
    stack::NotifyInfo info;
    info.body = "Messages-Waiting: yes\r\nVoice-Message: 2/2 (0/0)\r\n";
    // No account was added, so index 3 has no entry. The update still carries the parsed 2, while
    // the stored count asked for below stays 0.
    engine().onMwiInfo(3, info);
    ASSERT_TRUE(mwiStates->waitForCount(1, 5000));
    const QVariantMap data = mwiStates->read([](const std::vector<HubState>& all) { return all.front().data; });
    EXPECT_EQ(data.value("acc_id"), 3);
    EXPECT_EQ(data.value("isDefaultAccId"), false);
    EXPECT_EQ(data.value("newMessages"), 2);
    EXPECT_EQ(engine().mwi().newVoiceMessages(3), 0);
}

// With unsolicited notifications on, the engine takes a summary only from the account's proxy,
// asserted by it as the server: From, Via and the asserted identity of a sender elsewhere prove
// nothing.
TEST_F(SipMwiTest, UnsolicitedSummaryCountsOnlyFromTheAccountsServer)
{
    startEngine({{"enableUnsolicitedMwi", true}});
    const testing_support::HeldPort proxy;
    const int proxyPort = proxy.port();
    // The port must be a real one, since 0 in the table below marks a sender that is not on the
    // proxy's port.
    ASSERT_GT(proxyPort, 0);
    stack::AccountConfig cfg;
    cfg.id = QStringLiteral("sip:alice@127.0.0.1");
    cfg.proxies = {QStringLiteral("sip:127.0.0.1:%1;lr").arg(proxyPort)};
    const int index = addAccount(cfg, QStringLiteral("127.0.0.1"));
    struct Case {
        const char* name;
        const char* fromHost;
        int fromPort;
        const char* answer;
    };
    // The first two cases each get one half right: evil.example from the proxy's port, then the
    // account's host from another port. Only the third has both, and is answered 200.
    const Case cases[] = {
        {"another host asserted by the proxy", "evil.example", proxyPort, "SIP/2.0 481"},
        {"the server's From and identity from another port", "127.0.0.1", 0, "SIP/2.0 481"},
        {"the server through its proxy", "127.0.0.1", proxyPort, "SIP/2.0 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString trace = sendSummary(QString::fromLatin1(c.fromHost), QStringLiteral("Voice-Message: 5/6"),
                                          QStringLiteral("alice"), c.fromPort);
        EXPECT_TRUE(trace.contains(QString::fromLatin1(c.answer))) << trace.toStdString();
    }
    // One log line for each 481. The single announcement checked next shows that the refused
    // summaries were not announced either, and the stored 5 is the new count of "5/6".
    EXPECT_EQ(linesWith(log, "refused: not the account's voicemail server"), 2);
    ASSERT_TRUE(mwiStates->waitForCount(1, 5000));
    EXPECT_EQ(mwiStates->size(), 1u);
    EXPECT_EQ(engine().mwi().newVoiceMessages(index), 5);
}

} // namespace
