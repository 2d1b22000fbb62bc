// Hold, hold all but one, and the conference of the engine's two calls, against stack phones.
#include "EngineCalls.h"

namespace sip_test {
namespace {

using stack::MediaStatus;

class SipHold : public EngineCalls {
protected:
    // The loudest 100 ms of the frequency in the last 0.5 s a phone heard (robust to a lost packet).
    static double tailLevel(const std::vector<int16_t>& heard, int frequency)
    {
        const size_t tail = stack_test::Phone::kRate / 2;
        if (heard.size() < tail)
            return 0;
        const std::vector<int16_t> last(heard.end() - long(tail), heard.end());
        return stack_test::peakToneAmplitude(last, stack_test::Phone::kRate, frequency, 100);
    }
    // The level of the frequency over the whole last 0.5 s, for a tone that must be absent: a
    // packet late under load breaks the tones heard, and the edges of the gap sound at every
    // frequency for an instant, which the loudest 100 ms would take for the tone itself.
    static double steadyTailLevel(const std::vector<int16_t>& heard, int frequency)
    {
        const size_t tail = stack_test::Phone::kRate / 2;
        return heard.size() < tail
            ? 0
            : stack_test::toneAmplitude(heard, stack_test::Phone::kRate, frequency, heard.size() - tail);
    }
    bool joined(int a, int b)
    {
        auto* bridge = engine().audioBridge();
        const int pa = engine().endpoint()->callPort(a);
        const int pb = engine().endpoint()->callPort(b);
        return bridge->isConnected(pa, pb) && bridge->isConnected(pb, pa);
    }
};

TEST_F(SipHold, SentHoldsListKeepsEachLowIdOnce)
{
    startEngine();
    sip::SIP& sip = engine();
    sip.hold_addCallid(2);
    sip.hold_addCallid(-1);
    EXPECT_FALSE(sip.hold_check(2));
    sip.hold_addCallid(1);
    sip.hold_addCallid(1);
    EXPECT_TRUE(sip.hold_check(1));
    EXPECT_TRUE(log.contains("addObject not adding 1"));
    sip.hold_removeCallid(1);
    EXPECT_FALSE(sip.hold_check(1));
}

TEST_F(SipHold, HoldSendsSendonlyAndResumeBringsTheAudioBack)
{
    startWithAccount();
    auto& bob = phone("bob", 1000);
    int remote = -1;
    const int id = callAnswered(bob, &remote);
    ASSERT_TRUE(onCore([&] { return engine().setHoldOn(id); }));
    EXPECT_TRUE(engine().hold_check(id));
    ASSERT_TRUE(waitMedia(id, MediaStatus::LocalHold));
    ASSERT_TRUE(stack_test::waitUntil([&] { return remoteMedia(bob, remote) == MediaStatus::RemoteHold; }, kWaitMs));
    stack::CallInfo held;
    ASSERT_TRUE(bob.endpoint->callInfo(remote, &held));
    EXPECT_EQ(held.mediaDirection, stack::MediaDirection::RecvOnly);
    // Already held: nothing more is sent and the answer is still yes.
    EXPECT_TRUE(onCore([&] { return engine().setHoldOn(id); }));

    ASSERT_TRUE(onCore([&] { return engine().setHoldOff(id); }));
    EXPECT_FALSE(engine().hold_check(id));
    ASSERT_TRUE(waitMedia(id, MediaStatus::Active));
    ASSERT_TRUE(stack_test::waitUntil([&] { return remoteMedia(bob, remote) == MediaStatus::Active; }, kWaitMs));
    stack_test::runFor(1200, {});
    EXPECT_GT(tailLevel(bob.heard(), kEngineTone), 1500.0);
    EXPECT_FALSE(onCore([&] { return engine().setHoldOn(5); }));
}

TEST_F(SipHold, HoldAllButOneFollowsTheSentHoldsAndTheConference)
{
    const auto [bob, carol, b, c] = startWithTwoCalls();

    onCore([&] { return engine().holdAllCalls(-1), true; });
    EXPECT_TRUE(waitMedia(b, MediaStatus::LocalHold) && waitMedia(c, MediaStatus::LocalHold));
    EXPECT_TRUE(engine().hold_check(b) && engine().hold_check(c));

    onCore([&] { return engine().holdAllCalls(b), true; });
    EXPECT_TRUE(waitMedia(b, MediaStatus::Active));
    EXPECT_FALSE(engine().hold_check(b));
    EXPECT_TRUE(engine().hold_check(c));

    // A conference member is left alone by a hold of all.
    ASSERT_TRUE(onCore([&] { return engine().setHoldOff(c); }));
    ASSERT_TRUE(waitMedia(c, MediaStatus::Active));
    callObject(c)->setInConference(true);
    onCore([&] { return engine().holdAllCalls2(QVariant(-1)), true; });
    EXPECT_TRUE(waitMedia(b, MediaStatus::LocalHold));
    EXPECT_EQ(remoteMedia(carol, carol.events.firstIncoming()), MediaStatus::Active);
    EXPECT_FALSE(engine().hold_check(c));
}

TEST_F(SipHold, MergedCallsHearEachOtherAndSplitKeepsTheRequesterLive)
{
    const auto [bob, carol, b, c] = startWithTwoCalls();
    EXPECT_FALSE(engine().createConf({}));

    onCore([&] { return engine().mergeAlltoConference(), true; });
    EXPECT_TRUE(engine().checkIfisInConference(b) && engine().checkIfisInConference(c));
    EXPECT_TRUE(engine().everyBodyInConference());
    EXPECT_TRUE(joined(b, c));
    EXPECT_GE(states->tagged(QStringLiteral("medisStateSelectedSipCall")).size(), 2u);
    const int connects = logged("createConf->connect conf");
    onCore([&] { return engine().mergeAlltoConference(), true; });
    EXPECT_EQ(logged("createConf->connect conf"), connects);
    EXPECT_TRUE(onCore([&] { return engine().createConf({b, c}); }));

    stack_test::runFor(1200, {});
    const auto bobHeard = bob.heard();
    const auto carolHeard = carol.heard();
    // Two voices share the mix, so each is quieter than alone; a tone nobody plays stays silent.
    EXPECT_GT(tailLevel(bobHeard, 1800), 300.0);
    EXPECT_GT(tailLevel(bobHeard, kEngineTone), 300.0);
    EXPECT_GT(tailLevel(carolHeard, 1000), 300.0);
    EXPECT_LT(steadyTailLevel(carolHeard, 1400), 100.0);

    // What the call object's split does: the conference parted, then all but the asking call held.
    onCore([&] { return engine().splitConference(), engine().holdAllCalls(b), true; });
    EXPECT_FALSE(engine().checkIfisInConference(b) || engine().checkIfisInConference(c));
    EXPECT_FALSE(joined(b, c));
    EXPECT_TRUE(waitMedia(c, MediaStatus::LocalHold));
    stack::CallInfo live;
    ASSERT_TRUE(engine().endpoint()->callInfo(b, &live));
    EXPECT_EQ(live.mediaStatus, MediaStatus::Active);
}

} // namespace
} // namespace sip_test
