// The call-screen bridge between the engine and a scripted screen: panel states for the calls of
// real peers, the panel ids, conference counting, tones, messages and statistics.
#include "BridgeFixture.h"

#include "calling/Keys.h"
#include "core/Transform.h"

namespace calling_test {
namespace {

using S = CallViewState;

class Bridge : public BridgeFixture {};

// What a panel shows for each state of the call object.
TEST_F(Bridge, StateMappingTable)
{
    struct Case {
        const char* name;
        bool incoming;
        bool byUser;
        int state;
        int media;
        int last;
        S expected;
    };
    const std::vector<Case> cases = {
        {"calling", false, false, 1, 0, 0, S::Calling},
        {"incoming", true, false, 2, 0, 0, S::Incoming},
        {"early outgoing", false, false, 3, 0, 180, S::Calling},
        {"early incoming", true, false, 3, 0, 180, S::Incoming},
        {"connecting incoming", true, false, 4, 0, 200, S::Incoming},
        {"active", false, false, 5, 1, 200, S::Active},
        {"no media", false, false, 5, 0, 200, S::RemoteHold},
        {"local hold", false, false, 5, 2, 200, S::Hold},
        {"remote hold", false, false, 5, 3, 200, S::RemoteHold},
        {"media error", false, false, 5, 4, 200, S::Hold},
        {"ended by the user", false, true, 6, 0, 200, S::Ended},
        {"cancelled by the user", false, true, 6, 0, 487, S::Ended},
        {"ended by the peer", false, false, 6, 0, 200, S::RemoteEnded},
        {"payment required", false, false, 6, 0, 402, S::PaymentRequired},
        {"gone", false, false, 6, 0, 410, S::Ended},
        {"busy", false, false, 6, 0, 486, S::Busy},
        {"declined", false, false, 6, 0, 603, S::Busy},
        {"not found", false, false, 6, 0, 404, S::Failed},
        {"not answered", false, false, 6, 0, 480, S::Failed},
        {"timeout", false, false, 6, 0, 408, S::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = handCall("sip:bob@127.0.0.1", c.incoming);
        call->setHangupByUser(c.byUser);
        call->updateState({{"State", c.state}, {"MediaStatus", c.media}, {"LastStatus", c.last}});
        EXPECT_EQ(calling::SIPUIConnector::sipCallStateToUIState(*call), c.expected);
    }
}

// Outgoing calls the peer does not take: the panel's last state and the tone that follows.
TEST_F(Bridge, OutgoingCallsEndInTheStateOfThePeersAnswer)
{
    struct Case {
        const char* name;
        int code;
        S state;
    };
    const std::vector<Case> cases = {
        {"busy", 486, S::Busy},      {"declined", 603, S::Busy},       {"payment required", 402, S::PaymentRequired},
        {"failure", 404, S::Failed}, {"not answered", 480, S::Failed},
    };
    auto& bob = phone("bob", 1000);
    size_t incoming = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.lines.clear();
        tones.played.clear();
        const auto call = dial(bob);
        ASSERT_TRUE(waitMain([&] { return bridge->callIdForSipCall(call.get()).has_value(); }));
        const int id = *bridge->callIdForSipCall(call.get());
        EXPECT_EQ(screen.with("add"), QStringList{QStringLiteral("add %1 4").arg(id)});
        EXPECT_TRUE(screen.has(QStringLiteral("messages %1 3").arg(id)));
        EXPECT_TRUE(screen.has("present"));
        const int in = answerNext(bob, 180, incoming++);
        ASSERT_TRUE(waitLine(QStringLiteral("state %1 4 180").arg(id)));
        ASSERT_EQ(bob.endpoint->answerCall(in, c.code), stack::Status::Success);
        ASSERT_TRUE(waitLine(QStringLiteral("state %1 %2 %3").arg(id).arg(int(c.state)).arg(c.code)));
        EXPECT_TRUE(tones.played.contains("short beepbeep1s"));
        EXPECT_TRUE(tones.played.filter("ring").isEmpty()) << "no ringtone for an outgoing call";
        // The panel goes, so the next call gets one of its own.
        bridge->endedCallWasRemoved(id);
        bridge->uiWantToBeRemoved();
        ASSERT_TRUE(waitMain([&] { return engine().bsh()->activeCallCounter() == 0; }));
    }
}

// An answered call through hold, the peer's hold and the user's end.
TEST_F(Bridge, AnsweredCallShowsHoldRemoteHoldAndTheUsersEnd)
{
    auto& bob = phone("bob", 1000);
    const auto call = dial(bob);
    const int in = answerNext(bob, 200, 0);
    ASSERT_TRUE(waitLine("state 1 0 200"));
    bridge->holdOnCall(1);
    ASSERT_TRUE(waitLine("state 1 1 200"));
    bridge->resumeOnCall(1);
    ASSERT_TRUE(waitMain([&] { return screen.lines.filter("state 1 0").size() >= 2; }));
    ASSERT_TRUE(waitMedia(call->callId(), stack::MediaStatus::Active));
    ASSERT_EQ(bob.endpoint->holdCall(in), stack::Status::Success);
    ASSERT_TRUE(waitLine("state 1 2 200"));
    tones.played.clear();
    bridge->endOnCall(1);
    EXPECT_TRUE(screen.has("set 1 5"));
    ASSERT_TRUE(waitMain([&] { return !screen.with("state 1 5").isEmpty(); }));
    EXPECT_TRUE(screen.with("state 1 6").isEmpty());
    EXPECT_TRUE(tones.played.filter("short").isEmpty()) << "the user's own end plays nothing";
}

// An incoming call rings, turns active once the answer went out and ends with the peer.
TEST_F(Bridge, IncomingCallRingsIsAnsweredAndEndsByThePeer)
{
    auto& bob = phone("bob", 1000);
    const int out = ring(bob);
    ASSERT_TRUE(waitLine("add 1 3"));
    EXPECT_TRUE(screen.has("messages 1 3"));
    EXPECT_EQ(tones.played.filter("ring"), QStringList{"ring Marimba"});
    bridge->receiveOnCall(1, false);
    EXPECT_FALSE(screen.has("set 1 0")) << "not active before the answer went out";
    ASSERT_TRUE(waitLine("state 1 0 200"));
    ASSERT_EQ(bob.endpoint->hangupCall(out), stack::Status::Success);
    ASSERT_TRUE(waitMain([&] { return !screen.with("state 1 6").isEmpty(); }));
    EXPECT_TRUE(tones.played.contains("short beepbeep1s"));
}

// A call that rings in while the boot has not yet bound the call screen's bridge still gets its
// panel once the bridge is there; a call already shown is not shown twice.
TEST_F(Bridge, ACallThatRangBeforeTheBridgeWasBoundGetsItsPanel)
{
    bridge->detach();
    auto& bob = phone("bob", 1000);
    const int out = ring(bob);
    ASSERT_TRUE(waitMain([&] {
        return onCore([&] {
            const auto calls = engine().enumCalls();
            return !calls.empty() && engine().getAssociatedSipCall(calls.front()) != nullptr;
        });
    }));
    settle();
    EXPECT_TRUE(screen.with("add").isEmpty());
    bridge->attach();
    ASSERT_TRUE(waitLine("add 1 3"));
    bridge->receiveOnCall(1, false);
    ASSERT_TRUE(waitLine("state 1 0 200"));
    EXPECT_EQ(screen.with("add").size(), 1);
    ASSERT_EQ(bob.endpoint->hangupCall(out), stack::Status::Success);
    ASSERT_TRUE(waitMain([&] { return !screen.with("state 1 6").isEmpty(); }));
}

// An answer the stack refuses leaves the panel ringing, and the call's later events still count.
TEST_F(Bridge, FailedAnswerLeavesThePanelRinging)
{
    const auto call = handCall("sip:bob@127.0.0.1:5999");
    deliver(call, 2);
    ASSERT_TRUE(screen.has("add 1 3"));
    bridge->receiveOnCall(1, false);
    ASSERT_TRUE(waitMain([&] { return logged("pjsua_call_answer2: accept") > 0; }));
    settle();
    EXPECT_EQ(bridge->stateOf(1), S::Incoming);
    EXPECT_TRUE(screen.with("set 1").isEmpty());
    deliver(call, 6, 0, 487);
    EXPECT_TRUE(screen.has("state 1 6 487"));
    EXPECT_EQ(bridge->stateOf(1), S::RemoteEnded);
}

// A panel id the bridge does not hold: logged, nothing reaches a call or the screen.
TEST_F(Bridge, StaleIdsAreLoggedAndIgnored)
{
    const auto call = handCall("sip:bob@127.0.0.1:5999");
    deliver(call, 2);
    screen.lines.clear();
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"conferenceStartFromCall", [&] { bridge->conferenceStartFromCall(99); }},
        {"conferenceEndFromCall", [&] { bridge->conferenceEndFromCall(99); }},
        {"addCallToConference", [&] { bridge->addCallToConference(99); }},
        {"endOnCall", [&] { bridge->endOnCall(99); }},
        {"cancelOnCall", [&] { bridge->cancelOnCall(99); }},
        {"receiveOnCall", [&] { bridge->receiveOnCall(99, false); }},
        {"retryOnCall", [&] { bridge->retryOnCall(99); }},
        {"resumeOnCall", [&] { bridge->resumeOnCall(99); }},
        {"holdOnCall", [&] { bridge->holdOnCall(99); }},
        {"key", [&] { bridge->key('5', 99, [](bool sent) { EXPECT_FALSE(sent); }); }},
        {"endedCallWasRemoved", [&] { bridge->endedCallWasRemoved(99); }},
        {"startRecordingOnCall", [&] { bridge->startRecordingOnCall(99); }},
        {"stopRecordindOnCall", [&] { bridge->stopRecordindOnCall(99); }},
        {"videoChangedOnCall", [&] { bridge->videoChangedOnCall(99, true); }},
        {"sendMessage", [&] { bridge->sendMessage("hi", 99); }},
        {"showStatsForCall", [&] { bridge->showStatsForCall(99); }},
    };
    for (const auto& [name, run] : actions) {
        SCOPED_TRACE(name);
        log.clear();
        EXPECT_NO_THROW(run());
        EXPECT_TRUE(log.contains(QStringLiteral("Sip call with id 99 not exists in ui connector in %1").arg(name)));
    }
    bridge->transferCall(99, QStringLiteral("200"));
    EXPECT_TRUE(screen.lines.isEmpty()) << screen.lines.join(", ").toStdString();
    EXPECT_EQ(bridge->panelCount(), 1);
    EXPECT_EQ(call->connectionState(), 2);
}

// Redial keeps its panel; a panel that went, or a screen torn down, never gives its id again.
TEST_F(Bridge, RedialKeepsThePanelAndIdsAreNeverReused)
{
    auto& bob = phone("bob", 1000);
    size_t incoming = 0;
    // A panel may be told a call's end more than once: the call is over when the engine has none
    // and its end has reached the call counter (the busy answer reaches the panel before that).
    const auto busy = [&](int id, int times) {
        answerNext(bob, 486, incoming++);
        return waitMain([&] { return screen.lines.filter(QStringLiteral("state %1 8 486").arg(id)).size() >= times; })
            && waitMain([&] { return onCore([&] { return engine().enumCalls().empty(); }); })
            && waitMain([&] { return engine().bsh()->activeCallCounter() == 0; });
    };
    dial(bob);
    ASSERT_TRUE(busy(1, 1));
    bridge->retryOnCall(1);
    ASSERT_TRUE(waitLine("set 1 4"));
    ASSERT_TRUE(busy(1, 2));
    // A new call to the number of the ended panel takes that panel over.
    dial(bob);
    ASSERT_TRUE(waitLine("video 1 4"));
    ASSERT_TRUE(busy(1, 3));
    bridge->endedCallWasRemoved(1);
    dial(bob);
    ASSERT_TRUE(waitLine("add 2 4"));
    ASSERT_TRUE(busy(2, 1));
    bridge->uiWantToBeRemoved();
    EXPECT_TRUE(screen.has("allCallsEnded"));
    EXPECT_EQ(bridge->panelCount(), 0);
    dial(bob);
    ASSERT_TRUE(waitLine("add 3 4"));
    ASSERT_TRUE(busy(3, 1));
    EXPECT_EQ(screen.with("add"), (QStringList{"add 1 4", "add 2 4", "add 3 4"}));
    EXPECT_EQ(screen.with("present").size(), 3) << "shown whenever a panel comes to an empty screen";
}

// The peer calls again while the panel of the call the user ended still shrinks away: the new
// call gets a panel of its own, and the old panel's removal leaves the new call's record alone.
TEST_F(Bridge, ACallWhileTheEndedPanelGoesGetsAPanelOfItsOwn)
{
    const auto first = handCall("sip:bob@127.0.0.1:5999");
    deliver(first, 2);
    ASSERT_TRUE(screen.has("add 1 3"));
    first->setHangupByUser(true);
    deliver(first, 6, 0, 200);
    ASSERT_EQ(bridge->stateOf(1), S::Ended);
    const auto second = handCall("sip:bob@127.0.0.1:5999");
    deliver(second, 2);
    EXPECT_TRUE(screen.has("add 2 3"));
    EXPECT_TRUE(screen.with("state 1 3").isEmpty()) << "the going panel is not given the new call";
    bridge->endedCallWasRemoved(1);
    EXPECT_EQ(bridge->stateOf(1), std::nullopt);
    EXPECT_EQ(bridge->sipCallForId(2), second);
    EXPECT_EQ(bridge->stateOf(2), S::Incoming);
    // A panel the peer ended stays on the screen: the peer's new call takes it over.
    deliver(second, 6, 0, 487);
    ASSERT_EQ(bridge->stateOf(2), S::RemoteEnded);
    const auto third = handCall("sip:bob@127.0.0.1:5999");
    deliver(third, 2);
    EXPECT_EQ(bridge->sipCallForId(2), third);
    EXPECT_EQ(screen.with("add"), (QStringList{"add 1 3", "add 2 3"}));
}

// "Add call" from the call screen: the contact's number becomes a call through the contacts'
// transformer, which hands the call object back as an object reference.
TEST_F(Bridge, AContactAddedFromTheCallScreenIsCalled)
{
    auto& bob = phone("bob", 1000);
    core::Transform::registerTransformBlock(
        [this](const QVariant& number, const QVariant&) {
            auto call = sip::SipCall::create(&engine());
            call->setRemoteSipUri(number.toString());
            return QVariant::fromValue(core::ObjectRef(call));
        },
        calling::kCallableIntoSip);
    bridge->addNewCallForContact(QVariant(), bob.uri());
    EXPECT_TRUE(waitMain([&] { return bob.events.incomingCount() > 0; })) << "the picked number is called";
    EXPECT_TRUE(waitLine("add 1 4"));
    core::Transform::unregisterTransformerForPurpouse(calling::kCallableIntoSip);
}

// Ending one member of a conference of two parts the other from the conference.
TEST_F(Bridge, ConferenceOfTwoSplitsWhenOneMemberLeaves)
{
    auto& bob = phone("bob", 1000);
    auto& carol = phone("carol", 1800);
    const auto first = dial(bob);
    answerNext(bob, 200, 0);
    ASSERT_TRUE(waitLine("state 1 0 200"));
    const auto second = dial(carol);
    answerNext(carol, 200, 0);
    ASSERT_TRUE(waitLine("state 2 0 200"));
    ASSERT_TRUE(waitMain([&] { return bridge->stateOf(1) == S::Hold; }));
    bridge->conferenceStartFromCall(1);
    EXPECT_TRUE(screen.has("conference 1"));
    EXPECT_EQ(bridge->conferenceCallsCount(), 2) << "the active and the held call";
    ASSERT_TRUE(waitMain([&] { return first->inConference() && second->inConference(); }));
    // The held member is taken off hold for the conference: its media settle before one ends.
    ASSERT_TRUE(waitMain([&] { return first->mediaStateCallView() == 1; }));
    settle();
    bridge->endOnCall(2);
    EXPECT_TRUE(screen.has("set 2 5"));
    EXPECT_TRUE(screen.has("endConference"));
    EXPECT_EQ(bridge->conferenceCallsCount(), 0);
    ASSERT_TRUE(waitMain([&] { return !first->inConference(); }));
    ASSERT_TRUE(waitMain([&] { return !screen.with("state 2 5").isEmpty(); }));
}

// A message goes to the panel whose peer has the sender's (or recipient's) whole address.
TEST_F(Bridge, MessagesMatchACallByTheWholeAddress)
{
    deliver(handCall("sip:bob@a.example"), 2);
    deliver(handCall("sip:bob@b.example"), 2);
    screen.lines.clear();
    const std::vector<std::tuple<const char*, const char*, const char*>> messages = {
        {"one", "sip:bob@b.example", "sip:alice@x.example"},
        {"two", "sip:alice@x.example", "<sip:bob@A.EXAMPLE>"},
        {"other server", "sip:bob@c.example", "sip:alice@x.example"},
        {"no address", "", "bob"},
        {"other scheme", "mailto:bob@a.example", "tel:+100"},
    };
    for (const auto& [text, from, to] : messages)
        bridge->onNewSipSimpleSms(QString::fromLatin1(text), QString::fromLatin1(from), QString::fromLatin1(to));
    settle();
    EXPECT_EQ(screen.with("in"), (QStringList{"in 2 one", "in 1 two"}));
}

class Store : public calling::InCallMessaging {
public:
    QVariant sendText(const QString& to, const QString&, const QString& text, int dialect) override
    {
        sent << QStringLiteral("%1 %2 %3").arg(to, text).arg(dialect);
        return text;
    }
    QStringList sent;
};

TEST_F(Bridge, TextsGoToTheCallsPeerWithTheDialectOfItsNumber)
{
    deliver(handCall("sip:bob@a.example"), 2);
    deliver(handCall("sip:int77@a.example"), 2);
    bridge->sendMessage("lost", 1);
    EXPECT_TRUE(log.contains("No SipSimpleMsgManager registered!"));
    auto store = std::make_shared<Store>();
    bridge->setMessaging(store);
    bridge->sendMessage("", 1);
    bridge->sendMessage("hi", 1);
    bridge->sendMessage("yo", 2);
    EXPECT_EQ(store->sent, (QStringList{"sip:bob@a.example hi 1", "sip:int77@a.example yo 0"}));
    EXPECT_EQ(screen.with("out"), (QStringList{"out 1 hi", "out 2 yo"}));
}

// Next and previous statistics follow the panels' ids, whatever the engine's call ids are.
TEST_F(Bridge, StatisticsStepThroughPanelIds)
{
    std::vector<std::shared_ptr<sip::SipCall>> calls;
    for (int engineId : {7, 0, 5}) {
        calls.push_back(handCall(QStringLiteral("sip:u%1@a.example").arg(engineId)));
        calls.back()->setCallId(engineId);
        deliver(calls.back(), 2);
    }
    bridge->endedCallWasRemoved(2);
    screen.lines.clear();
    bridge->pressentStatsForNextCall(calls[0]);
    bridge->pressentStatsForPreviousCall(calls[0]);
    bridge->pressentStatsForPreviousCall(calls[2]);
    bridge->pressentStatsForNextCall(calls[2]);
    bridge->pressentStatsForNextCall(calls[1]);
    EXPECT_EQ(screen.with("stats"), (QStringList{"stats 3", "stats 1"}));
}

// The ringtone for the first ringing call; the short sound once another call is up or ringing.
TEST_F(Bridge, RingtoneChoiceAndProximityAnswer)
{
    const auto a = handCall("sip:bob@a.example");
    deliver(a, 2);
    deliver(a, 5, 1, 200);
    EXPECT_EQ(bridge->stateOf(1), S::Active);
    // A late ringing report does not take the answered panel back.
    a->setConnectionState(-1);
    deliver(a, 2);
    EXPECT_EQ(bridge->stateOf(1), S::Active);
    deliver(handCall("sip:carol@a.example"), 2);
    EXPECT_EQ(tones.played.filter("ring"), (QStringList{"ring Marimba", "ring beepbeep1s"}));

    // Held to the ear for a second: the offered call is answered.
    screen.autoAnswer = 2;
    bridge->proximityChanged(1);
    ASSERT_TRUE(waitMain([&] { return log.contains("proximityTimerMethod"); }));
    ASSERT_TRUE(waitMain([&] { return logged("pjsua_call_answer2") > 0; }));
}

// Before the avatar service exists the bridge says so once and panels come without pictures.
TEST_F(Bridge, WorksWithoutTheAvatarService)
{
    EXPECT_TRUE(log.contains("No avatar service under avatarMgr.instance: call panels show no pictures"));
    deliver(handCall("sip:bob@a.example"), 2);
    EXPECT_TRUE(screen.has("add 1 3"));
    bridge->avatarChanged(QVariant(), QString());
    bridge->avatarChanged(QStringLiteral("picture"), QStringLiteral("7"));
}

} // namespace
} // namespace calling_test
