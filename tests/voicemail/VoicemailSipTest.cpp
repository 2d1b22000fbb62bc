// The voicemail service on the running engine, with SIPp as the operator's server: message-waiting
// NOTIFYs, the pushed message list, the mark it takes on its route and the playing call.
#include "VoicemailEngineFixture.h"
#include "core/Log.h"
#include "platform/PropertyList.h"
#include "voicemail/VoicemailMWINotify.h"
#include "voicemail/VoicemailSrcExpanded.h"

namespace {

using namespace voicemail_test;
using testing_support::Sipp;

class VoicemailSipTest : public VoicemailEngineFixture {
protected:
    // One out-of-dialog NOTIFY to alice from fromPort (0: any); the SIPp trace with the answer.
    QString notify(const QString& fromHost, const QString& contentType, const QString& waiting, const QString& voice,
                   int fromPort)
    {
        Sipp peer(QStringLiteral("notify_uac.xml"),
                  {"-s", "alice", QStringLiteral("127.0.0.1:%1").arg(port), "-key", "fromhost", fromHost, "-key",
                   "ctype", contentType, "-key", "body1", waiting, "-key", "body2", voice});
        if (fromPort > 0)
            peer.choosePort(fromPort);
        startPeer(peer);
        EXPECT_EQ(peer.waitFinished(15000), 0) << peer.output().toStdString();
        return peer.output();
    }
    int stored(const QString& key) const { return account->valueForKey(key).toInt(); }
};

TEST_F(VoicemailSipTest, MessageWaitingCountsAreStoredOnTheReceivingAccount)
{
    struct Case {
        const char* waiting;
        const char* voice;
        int newMessages, oldMessages;
    };
    const Case cases[] = {
        {"Messages-Waiting: yes", "Voice-Message: 2/8 (0/2)", 2, 8},
        {"Messages-Waiting: yes", "Voice-Message: 3/5", 3, 5},
        {"Messages-Waiting: no", "Voice-Message: 2/8", 0, 0},
        {"Messages-Waiting: yes", "Voice-Message: 4", 0, 0},
    };
    const int proxyPort = routeThroughProxy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        account->setValueForKey(-1, voicemail::kMwiNewMessages);
        account->setValueForKey(-1, voicemail::kMwiOldMessages);
        const QString trace = notify("127.0.0.1", "application/simple-message-summary", c.waiting, c.voice, proxyPort);
        EXPECT_TRUE(trace.contains("SIP/2.0 200")) << trace.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stored(voicemail::kMwiNewMessages) != -1; }, 5000));
        EXPECT_EQ(stored(voicemail::kMwiNewMessages), c.newMessages);
        EXPECT_EQ(stored(voicemail::kMwiOldMessages), c.oldMessages);
    }
}

TEST_F(VoicemailSipTest, ANotifyFromAnotherPeerOrOfAnotherKindIsNotTaken)
{
    account->setValueForKey(9, voicemail::kMwiNewMessages);
    const int proxyPort = routeThroughProxy();
    struct Case {
        const char* name;
        const char* fromHost;
        const char* contentType;
        int fromPort;
    };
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
    QTest::qWait(100);
    EXPECT_EQ(stored(voicemail::kMwiNewMessages), 9);
}

TEST_F(VoicemailSipTest, TheServersListIsKeptAndAHeardMessageIsPlayedAndMarkedOnItsRoute)
{
    Sipp voicemailBox(QStringLiteral("invite_486.xml"));
    startPeer(voicemailBox);
    account->setValueForKey(QStringLiteral("sip:vm@127.0.0.1:%1").arg(voicemailBox.port()), "vmNumber");
    manager->changeVoicemailTypeTo(2, kUid);
    const auto source
        = std::dynamic_pointer_cast<voicemail::VoicemailSrcExpanded>(manager->getVoicemailSrcForAccount(kUid));
    ASSERT_TRUE(source);

    Sipp server(QStringLiteral("voicemail_list_server.xml"),
                {QStringLiteral("-s"), QStringLiteral("alice"), QStringLiteral("127.0.0.1:%1").arg(port)});
    trustCommandServer(server.choosePort());
    startPeer(server);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            core::Log::flush();
            return !log.messages().filter(QStringLiteral("taken by nobody")).isEmpty();
        },
        15000))
        << server.output().toStdString();
    EXPECT_EQ(platform::PropertyList::read(source->messageFile()).toList().size(), 2);
    EXPECT_EQ(platform::PropertyList::read(source->statusFile()).toList(), (QVariantList{1, 1}));

    EXPECT_TRUE(manager->callVoicemailMessageAtIndex(1, nullptr, kUid));
    EXPECT_EQ(voicemailBox.waitFinished(15000), 0) << voicemailBox.output().toStdString();
    EXPECT_TRUE(
        voicemailBox.output().contains(QStringLiteral("INVITE sip:vmmsg17@127.0.0.1:%1").arg(voicemailBox.port())))
        << voicemailBox.output().toStdString();

    EXPECT_TRUE(manager->moveVoicemailMessageAtIndex(1, 2, kUid));
    EXPECT_EQ(server.waitFinished(15000), 0) << server.output().toStdString();
    EXPECT_EQ(platform::PropertyList::read(source->statusFile()).toList(), (QVariantList{1, 2}));
}

} // namespace
