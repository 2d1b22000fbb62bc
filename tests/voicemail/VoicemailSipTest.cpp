// The voicemail service on the running engine, with SIPp as the operator's server: message-waiting
// NOTIFYs, the pushed message list, the mark it takes on its route and the playing call.
#include "VoicemailEngineFixture.h"
#include "core/BadgesManager.h"
#include "core/Log.h"
#include "platform/PropertyList.h"
#include "voicemail/VoicemailMWINotify.h"
#include "voicemail/VoicemailSrcExpanded.h"

namespace {

using namespace voicemail_test;
using testing_support::Kamailio;
using testing_support::Sipp;

// Adds a one-shot NOTIFY sender and a reader of the account's stored counts to the started engine.
// Each test first plants a value no NOTIFY would store, such as -1 or 9, so that a count written
// by the service can be told from one left alone.
class VoicemailSipTest : public VoicemailEngineFixture {
protected:
    // One out-of-dialog NOTIFY to alice from fromPort (0: any); the SIPp trace with the answer.
    QString notify(const QString& fromHost, const QString& contentType, const QString& waiting, const QString& voice,
                   int fromPort)
    {
        // SIPp fills the scenario's placeholders from the -key pairs, so one scenario file serves
        // the good and the refused cases. The target is the engine's own SIP port, without a proxy
        // in between.
        Sipp peer(QStringLiteral("notify_uac.xml"),
                  {"-s", "alice", QStringLiteral("127.0.0.1:%1").arg(port), "-key", "fromhost", fromHost, "-key",
                   "ctype", contentType, "-key", "body1", waiting, "-key", "body2", voice});
        // The source port decides whether the engine takes the sender for the account's server, so
        // it has to be fixed before SIPp starts.
        if (fromPort > 0)
            peer.choosePort(fromPort);
        // A failed start is a fatal failure inside startPeer, which returns from that helper
        // alone; the exit code check below still runs.
        startPeer(peer);
        EXPECT_EQ(peer.waitFinished(15000), 0) << peer.output().toStdString();
        return peer.output();
    }
    // toInt() gives 0 for a missing value as well as for a stored 0, which is why the tests preset
    // another number before they wait on this.
    int stored(const QString& key) const { return account->valueForKey(key).toInt(); }
};

TEST_F(VoicemailSipTest, MessageWaitingCountsAreStoredOnTheReceivingAccount)
{
    struct Case {
        const char* waiting;
        const char* voice;
        int newMessages, oldMessages;
    };
    // The pair before the bracket is new/old, so "2/8 (0/2)" gives 2 and 8 and the bracketed pair
    // is ignored. "Messages-Waiting: no" overrides the numbers and stores 0 and 0. A count without
    // a slash, as in "4", is not read as 4 new messages but as 0 and 0.
    const Case cases[] = {
        {"Messages-Waiting: yes", "Voice-Message: 2/8 (0/2)", 2, 8},
        {"Messages-Waiting: yes", "Voice-Message: 3/5", 3, 5},
        {"Messages-Waiting: no", "Voice-Message: 2/8", 0, 0},
        {"Messages-Waiting: yes", "Voice-Message: 4", 0, 0},
    };
    // Without this route the NOTIFYs would come from a port the account does not know and be
    // refused with 481, as the test of other peers below shows.
    const int proxyPort = routeThroughProxy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        // Reset for each case: the last two both expect 0 and 0, so without the -1 the last would
        // pass on what the one before it left.
        account->setValueForKey(-1, voicemail::kMwiNewMessages);
        account->setValueForKey(-1, voicemail::kMwiOldMessages);
        const QString trace = notify("127.0.0.1", "application/simple-message-summary", c.waiting, c.voice, proxyPort);
        EXPECT_TRUE(trace.contains("SIP/2.0 200")) << trace.toStdString();
        // The answer on the wire does not say that the counts are stored yet, so the new count is
        // polled. The old count is read straight after, which relies on both being stored by then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return stored(voicemail::kMwiNewMessages) != -1; }, 5000));
        EXPECT_EQ(stored(voicemail::kMwiNewMessages), c.newMessages);
        EXPECT_EQ(stored(voicemail::kMwiOldMessages), c.oldMessages);
    }
}

// A voicemail box registered at Kamailio answers the account's message-summary subscription and
// notifies within it: the counts reach the account and the badge as an unsolicited summary's do.
TEST_F(VoicemailSipTest, CountsNotifiedWithinTheSubscriptionThroughKamailioReachTheAccountAndTheBadge)
{
    Kamailio kamailio({{"alice", "alice-pw"}, {"voicemail", "vm-pw"}});
    QString error;
    ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
    Sipp box(QStringLiteral("mwi_routed_uas.xml"),
             {"-key", "body1", "Messages-Waiting: yes", "-key", "body2", "Voice-Message: 3/1 (0/0)"});
    // The box starts first because its port goes into the Contact that the registrar peer
    // registers on its behalf.
    startPeer(box);
    Sipp registrar(QStringLiteral("register_contact_uac.xml"),
                   {QStringLiteral("127.0.0.1:%1").arg(kamailio.port()), "-s", "voicemail", "-au", "voicemail", "-ap",
                    "vm-pw", "-key", "contact_port", QString::number(box.port())});
    startPeer(registrar);
    // The registration has to be complete before alice subscribes, or Kamailio would have no
    // contact for voicemail to forward the SUBSCRIBE to.
    ASSERT_EQ(registrar.waitFinished(15000), 0) << registrar.output().toStdString();

    const auto badges = std::make_shared<core::BadgesManager>(fake.dir.filePath(QStringLiteral("badges")));
    // The badge store is part of the environment a manager is built from, so the fixture's manager
    // cannot be given one afterwards. It is dropped before its successor is built, and the new one
    // goes through both boot steps again, as in SetUp().
    voicemail::VoicemailEnvironment env = environment();
    env.badges = [badges] { return badges; };
    manager.reset();
    manager = std::make_shared<voicemail::VoicemailManager>(env);
    manager->bootSetup(QStringLiteral("normal"));
    manager->bootFinalize(QStringLiteral("normal"));
    account->setValueForKey(-1, voicemail::kMwiNewMessages);

    stack::AccountConfig cfg;
    cfg.id = QStringLiteral("sip:alice@127.0.0.1");
    cfg.registerOnAdd = false;
    cfg.proxies = {QStringLiteral("sip:127.0.0.1:%1;lr").arg(kamailio.port())};
    // The realm "*" lets these credentials answer whatever realm Kamailio names in its challenge.
    cfg.credentials
        = {{QStringLiteral("*"), QStringLiteral("Digest"), QStringLiteral("alice"), QStringLiteral("alice-pw")}};
    // Changing the running account to one with a message-waiting address is what sets off the
    // subscription; registerOnAdd stays false, so alice herself is not registered here.
    cfg.mwiUri = kamailio.uri(QStringLiteral("voicemail"));
    cfg.mwiEnabled = true;
    ASSERT_EQ(engine().endpoint()->modifyAccount(0, cfg), stack::Status::Success);

    EXPECT_EQ(box.waitFinished(15000), 0) << box.output().toStdString() << kamailio.trace().join('\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(voicemail::kMwiNewMessages) != -1; }, 5000));
    EXPECT_EQ(stored(voicemail::kMwiNewMessages), 3);
    EXPECT_EQ(stored(voicemail::kMwiOldMessages), 1);
    // The badge counts new messages alone: 3 for "3/1", not 4.
    EXPECT_EQ(badges->badgeValueForKey(voicemail::kVoicemailBadgeKey), 3);
    EXPECT_EQ(manager->newVoiceMessages(), 3);
    // Kamailio challenged the subscription; the notification came back along its route.
    EXPECT_EQ(kamailio.traceOf(QStringLiteral("SUBSCRIBE")).size(), 2) << kamailio.trace().join('\n').toStdString();
    EXPECT_EQ(kamailio.traceOf(QStringLiteral("NOTIFY")).size(), 1) << kamailio.trace().join('\n').toStdString();
}

TEST_F(VoicemailSipTest, ANotifyFromAnotherPeerOrOfAnotherKindIsNotTaken)
{
    // 9 differs from the 1 that every body below carries, so a summary taken by mistake would
    // show.
    account->setValueForKey(9, voicemail::kMwiNewMessages);
    const int proxyPort = routeThroughProxy();
    struct Case {
        const char* name;
        const char* fromHost;
        const char* contentType;
        int fromPort;
    };
    // Each case departs from an accepted NOTIFY in one respect: the From host, the source port (0
    // leaves the proxy's port unused) or the content type.
    const Case cases[] = {
        {"another host asserted by the proxy", "evil.example", "application/simple-message-summary", proxyPort},
        {"the server's From, Via and identity from another port", "127.0.0.1", "application/simple-message-summary", 0},
        {"presence, not a summary", "127.0.0.1", "application/pidf+xml", proxyPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString trace
            = notify(c.fromHost, c.contentType, "Messages-Waiting: yes", "Voice-Message: 1/1", c.fromPort);
        EXPECT_TRUE(trace.contains("SIP/2.0 481")) << trace.toStdString();
    }
    // Storing could come after the answer, so the event loop runs a little longer before the count
    // is checked for no change.
    QTest::qWait(100);
    EXPECT_EQ(stored(voicemail::kMwiNewMessages), 9);
}

TEST_F(VoicemailSipTest, TheServersListIsKeptAndAHeardMessageIsPlayedAndMarkedOnItsRoute)
{
    Sipp voicemailBox(QStringLiteral("invite_486.xml"));
    startPeer(voicemailBox);
    // The box's address includes its port, known once it has started. A message's address is built
    // from it by adding "msg" and the id to the user part: sip:vm@… becomes sip:vmmsg17@… for
    // message 17.
    account->setValueForKey(QStringLiteral("sip:vm@127.0.0.1:%1").arg(voicemailBox.port()), "vmNumber");
    // Type 2 gives the account the source that keeps a message list; the cast below fails for
    // another kind.
    manager->changeVoicemailTypeTo(2, kUid);
    const auto source
        = std::dynamic_pointer_cast<voicemail::VoicemailSrcExpanded>(manager->getVoicemailSrcForAccount(kUid));
    ASSERT_TRUE(source);

    Sipp server(QStringLiteral("voicemail_list_server.xml"),
                {QStringLiteral("-s"), QStringLiteral("alice"), QStringLiteral("127.0.0.1:%1").arg(port)});
    // The port is chosen and entered as the account's command server before SIPp starts, so the
    // first message it sends already counts as the operator's.
    trustCommandServer(server.choosePort());
    startPeer(server);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Flushed on each poll, so that lines still queued in the log reach the capture before
            // it is searched.
            core::Log::flush();
            return !log.messages().filter(QStringLiteral("taken by nobody")).isEmpty();
        },
        15000))
        << server.output().toStdString();
    EXPECT_EQ(platform::PropertyList::read(source->messageFile()).toList().size(), 2);
    // The status list runs parallel to the message list: position 1 here is the status of the
    // second message. 1 is new and 2 is heard.
    EXPECT_EQ(platform::PropertyList::read(source->statusFile()).toList(), (QVariantList{1, 1}));

    // Index 1 is a position in the list, not an id; the message there has the id 17, as the INVITE
    // shows.
    EXPECT_TRUE(manager->callVoicemailMessageAtIndex(1, nullptr, kUid));
    EXPECT_EQ(voicemailBox.waitFinished(15000), 0) << voicemailBox.output().toStdString();
    EXPECT_TRUE(
        voicemailBox.output().contains(QStringLiteral("INVITE sip:vmmsg17@127.0.0.1:%1").arg(voicemailBox.port())))
        << voicemailBox.output().toStdString();

    // Playing through the manager does not mark the message, so the move to status 2 is a call of
    // its own. It sends the command the list server is still waiting for, and the kept statuses go
    // from 1, 1 to 1, 2.
    EXPECT_TRUE(manager->moveVoicemailMessageAtIndex(1, 2, kUid));
    EXPECT_EQ(server.waitFinished(15000), 0) << server.output().toStdString();
    EXPECT_EQ(platform::PropertyList::read(source->statusFile()).toList(), (QVariantList{1, 2}));
}

} // namespace
