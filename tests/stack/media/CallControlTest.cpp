// Call control against SIPp peers: refused holds and refreshes, early media in a 180, offers of
// several media lines, UPDATE, the outgoing hook on CANCEL and BYE, and hanging up on a peer
// that is gone or never answers.
#include "CallEvents.h"

#include <QRegularExpression>
#include <QUdpSocket>

using namespace stack;
using namespace stack_test;
using testing_support::Sipp;

namespace {

constexpr int kWait = kCallWaitMs;

class CallControl : public PhoneSuite {
protected:
    // hooked: every request leaves with the hook's User-Agent and one header more.
    std::unique_ptr<Phone> phone(const QString& user, bool hooked = false)
    {
        auto p = std::make_unique<Phone>(*engine, dir.path(), 440, makeEndpoint(), account(user, {}, {}));
        if (hooked)
            p->endpoint->setOutgoingRequestHook([](const QString&, HeaderList& headers) {
                for (auto& header : headers)
                    if (header.first.compare(QLatin1String("User-Agent"), Qt::CaseInsensitive) == 0)
                        header.second = QStringLiteral("hooked");
                headers.append({QStringLiteral("X-Hooked"), QStringLiteral("yes")});
            });
        return p;
    }
    // Starts the scenario and has the phone call it; the call's id once it reached the state
    // (Null: at once), -1 when it did not.
    static int callSipp(Phone& from, Sipp& peer, CallState state)
    {
        QString error;
        EXPECT_TRUE(peer.start(&error)) << error.toStdString();
        CallConfig config;
        config.to = peer.uri(QStringLiteral("bob"));
        int call = -1;
        EXPECT_EQ(from.endpoint->makeCall(config, &call), Status::Success);
        const bool reached = state == CallState::Null || from.events.waitReached(call, state);
        EXPECT_TRUE(reached) << peer.output().toStdString();
        return reached ? call : -1;
    }
};

TEST_F(CallControl, RefusedHoldLeavesTheCallSendrecvAndARefreshKeepsIt)
{
    Sipp uas(QStringLiteral("reinvite_refused.xml"));
    auto alice = phone(QStringLiteral("alice"));
    const int a = callSipp(*alice, uas, CallState::Confirmed);
    ASSERT_GE(a, 0);
    ASSERT_EQ(alice->endpoint->holdCall(a), Status::Success);
    // Reports of our INVITEs ended with status; the call's own INVITE gives 200s too.
    auto ended = [](const CallSeen& s, int status, bool hold) {
        return std::count_if(s.transactions.begin(), s.transactions.end(), [&](const TransactionEvent& e) {
            return e.method == QLatin1String("INVITE") && e.client && e.statusCode == status && e.holdRequest == hold
                && e.state >= TransactionState::Completed;
        });
    };
    auto answered = [&](int status, bool hold, long after = 0) {
        return [=](const CallSeen& s) { return ended(s, status, hold) > after; };
    };
    ASSERT_TRUE(alice->events.waitFor(answered(488, true), kWait)) << uas.output().toStdString();
    CallInfo info;
    ASSERT_TRUE(alice->endpoint->callInfo(a, &info));
    EXPECT_EQ(info.state, CallState::Confirmed);
    EXPECT_EQ(info.mediaStatus, MediaStatus::Active);
    EXPECT_EQ(info.mediaDirection, MediaDirection::SendRecv);

    // SIPp checks that the refresh asks for sendrecv again, with a Contact.
    long before = 0;
    ASSERT_TRUE(alice->events.waitFor(
        [&](const CallSeen& s) {
            before = ended(s, 200, false);
            return true;
        },
        kWait));
    ASSERT_EQ(alice->endpoint->refreshCall(a), Status::Success);
    ASSERT_TRUE(alice->events.waitFor(answered(200, false, before), kWait)) << uas.output().toStdString();
    ASSERT_TRUE(alice->endpoint->callInfo(a, &info));
    EXPECT_EQ(info.mediaDirection, MediaDirection::SendRecv);
    ASSERT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    EXPECT_EQ(uas.waitFinished(kWait), 0) << uas.output().toStdString();
}

// What the listener saw at each Early report, media included.
struct EarlyWatch : CallEvents {
    void onCallState(int call, const CallInfo& info) override
    {
        if (info.state == CallState::Early)
            early.push(info);
        CallEvents::onCallState(call, info);
    }
    testing_support::EventLog<CallInfo> early;
};

TEST_F(CallControl, SdpInA180IsEarlyMedia)
{
    Sipp uas(QStringLiteral("invite_early_media.xml"));
    EarlyWatch watch; // outlives the phone that calls it
    auto alice = phone(QStringLiteral("alice"));
    alice->endpoint->setListener(&watch);
    const int a = callSipp(*alice, uas, CallState::Null);
    ASSERT_TRUE(watch.early.waitForCount(1, kWait)) << uas.output().toStdString();
    const CallInfo early = watch.early.read([](const std::vector<CallInfo>& l) { return l.front(); });
    EXPECT_EQ(early.lastStatusCode, 180);
    EXPECT_EQ(early.mediaStatus, MediaStatus::Active);
    EXPECT_EQ(early.codec, QStringLiteral("PCMU"));
    ASSERT_TRUE(watch.waitReached(a, CallState::Confirmed)) << uas.output().toStdString();
    ASSERT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    EXPECT_EQ(uas.waitFinished(kWait), 0) << uas.output().toStdString();
}

TEST_F(CallControl, AudioAndVideoOfferIsAnsweredLineByLineAndUpdatesAreAnswered)
{
    auto bob = phone(QStringLiteral("bob"));
    Sipp uac(QStringLiteral("invite_uac_update.xml"),
             {QStringLiteral("-s"), QStringLiteral("bob"), QStringLiteral("127.0.0.1:%1").arg(bob->port)});
    QString error;
    ASSERT_TRUE(uac.start(&error)) << error.toStdString();
    ASSERT_TRUE(bob->events.waitIncoming()) << uac.output().toStdString();
    const int b = bob->events.firstIncoming();
    ASSERT_EQ(bob->endpoint->answerCall(b, 180), Status::Success);
    ASSERT_EQ(bob->endpoint->answerCall(b, 200), Status::Success);
    ASSERT_TRUE(bob->events.waitReached(b, CallState::Confirmed)) << uac.output().toStdString();
    // As the 200 started the audio; SIPp's UPDATEs follow at once.
    const auto media = bob->events.snapshot().media;
    ASSERT_FALSE(media.empty());
    const CallInfo info = media.front();
    EXPECT_EQ(info.remoteAudioLines, 1);
    EXPECT_EQ(info.remoteVideoLines, 1);
    ASSERT_EQ(info.mediaLines.size(), 2);
    EXPECT_EQ(info.mediaLines[0].type, QStringLiteral("audio"));
    EXPECT_EQ(info.mediaLines[0].status, MediaStatus::Active);
    EXPECT_EQ(info.mediaLines[0].direction, MediaDirection::SendRecv);
    EXPECT_EQ(info.mediaLines[1].type, QStringLiteral("video"));
    EXPECT_EQ(info.mediaLines[1].status, MediaStatus::None);
    EXPECT_EQ(info.mediaLines[1].direction, MediaDirection::Inactive);

    // SIPp checks the answer's lines and both UPDATE answers, then ends the call.
    EXPECT_EQ(uac.waitFinished(kWait), 0) << uac.output().toStdString();
    EXPECT_TRUE(bob->events.waitReached(b, CallState::Disconnected));
    // One 100 Trying for the INVITE, not ours and belle-sip's.
    const QString trace = uac.output();
    EXPECT_EQ(trace.count(QRegularExpression(QStringLiteral("^SIP/2.0 100 "), QRegularExpression::MultilineOption)), 1)
        << trace.toStdString();
}

TEST_F(CallControl, CancelPassesTheOutgoingHookWhichReplacesHeaders)
{
    Sipp uas(QStringLiteral("invite_ringing_cancel.xml"));
    auto alice = phone(QStringLiteral("alice"), true);
    const int a = callSipp(*alice, uas, CallState::Early);
    ASSERT_GE(a, 0);
    ASSERT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Disconnected)) << uas.output().toStdString();
    EXPECT_EQ(alice->events.info(a).lastStatusCode, 487);
    EXPECT_EQ(uas.waitFinished(kWait), 0) << uas.output().toStdString();
}

TEST_F(CallControl, HangUpWithThePeerGoneEndsAtOnceWithOneBye)
{
    Sipp uas(QStringLiteral("invite_bye_unanswered.xml"));
    auto alice = phone(QStringLiteral("alice"), true);
    const int a = callSipp(*alice, uas, CallState::Confirmed);
    ASSERT_GE(a, 0);
    ASSERT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    // Over for us when the BYE left, long before its transaction could time out.
    ASSERT_TRUE(alice->events.waitFor([&](const CallSeen& s) { return s.reached(a, CallState::Disconnected); }, 2000));
    EXPECT_EQ(alice->events.info(a).lastStatusCode, 200);
    EXPECT_TRUE(alice->endpoint->calls().empty());
    EXPECT_NE(alice->endpoint->hangupCall(a), Status::Success);
    // A second BYE during SIPp's closing pause would fail its scenario.
    EXPECT_EQ(uas.waitFinished(kWait), 0) << uas.output().toStdString();
}

TEST_F(CallControl, InviteNobodyAnswersEndsOnOurOwnTimeOut)
{
    // A bound socket that reads nothing: no 100, no ICMP error.
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    EndpointConfig config;
    config.timers.transactionTimeoutMs = 1000;
    Phone alice(*engine, dir.path(), 440, makeEndpoint(config), account(QStringLiteral("alice"), {}, {}));
    CallConfig call;
    call.to = QStringLiteral("sip:bob@127.0.0.1:%1").arg(silent.localPort());
    int a = -1;
    ASSERT_EQ(alice.endpoint->makeCall(call, &a), Status::Success);
    ASSERT_TRUE(alice.events.waitReached(a, CallState::Disconnected));
    EXPECT_EQ(alice.events.info(a).lastStatusCode, 408);
    EXPECT_TRUE(alice.endpoint->calls().empty());
}

} // namespace
