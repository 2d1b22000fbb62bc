// The strategy object: its two ringback decisions, the call factory, the media-transport hook
// and its place in the registry.
#include "media/SipImplementation.h"
#include "core/Askable.h"
#include "media/DtlsSrtpTransport.h"
#include "media/MediaBoot.h"
#include "media/MediaTransportAdapter.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipBoot.h"
#include "sip/SipCall.h"
#include "stack/MediaHooks.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Call objects belong to an engine (not started).
class WithEngine : public testing::Test {
protected:
    void SetUp() override
    {
        boot = std::make_unique<sip::SipBoot>();
        // The boot has to exist before its manager can be registered, and code that asks for the
        // manager by key finds this one.
        core::Askable::registerConstValue(boot->sipManager(), sip::kSipManagerInstance.text());
    }
    void TearDown() override
    {
        // The key goes before the boot, so that nobody can be handed a manager that is being torn
        // down.
        core::Askable::unregisterKey(sip::kSipManagerInstance);
        boot.reset();
    }
    std::unique_ptr<sip::SipBoot> boot;
};
using SipImplementation = WithEngine;

// The two flags are independent: the first says that ringback should last until the first RTP
// packet, the second that it has been stopped once already.
std::shared_ptr<sip::CustomSipCall> callWith(bool toFirstPacket, bool stopped)
{
    auto call = sip::CustomSipCall::create();
    call->shouldDisableRingbackToFirstRTP = toFirstPacket;
    call->ringbackStopped = stopped;
    return call;
}

// Media and status are plain numbers as the engine hands them over: media 1 is active, 0 none, 2
// local hold and 3 remote hold, while status is the SIP answer code.
struct EnableCase {
    const char* name;
    int media;
    int status;
    bool toFirstPacket;
    bool stopped;
    bool on;
};

class RingbackStart : public WithEngine, public testing::WithParamInterface<EnableCase> {};

TEST_P(RingbackStart, FollowsMediaStatusAndFlags)
{
    const EnableCase& c = GetParam();
    media::SipImplementation own;
    // The capture has to be in place before the decision is asked for, because the log line is
    // written during that call.
    testing_support::LogCapture log;
    // The leading 3 is the early state of the invite, the same value as in the stop table below.
    EXPECT_EQ(own.shouldEnableRingbackNow(3, c.media, c.status, callWith(c.toFirstPacket, c.stopped)), c.on);
    EXPECT_TRUE(
        log.contains(QStringLiteral("shouldEnableRingbackNow 3 %1 %2 ON=%3").arg(c.media).arg(c.status).arg(c.on)));
}

// Ringback starts for a provisional answer (180 or 183) while media is not active. The stopped
// flag counts only together with the first-packet flag: stopped alone still gives true, both
// together give false.
INSTANTIATE_TEST_SUITE_P(Table, RingbackStart,
                         testing::Values(EnableCase{"RingingWithoutMedia", 0, 180, false, false, true},
                                         EnableCase{"SessionProgressLocalHold", 2, 183, false, false, true},
                                         EnableCase{"RemoteHold", 3, 180, false, false, true},
                                         EnableCase{"EarlyMediaActive", 1, 180, false, false, false},
                                         EnableCase{"FinalAnswer", 0, 200, false, false, false},
                                         EnableCase{"FailureAnswer", 0, 486, false, false, false},
                                         EnableCase{"StoppedBeforeButNotToFirstPacket", 0, 180, false, true, true},
                                         EnableCase{"ToFirstPacketNotYetStopped", 0, 180, true, false, true},
                                         EnableCase{"ToFirstPacketAlreadyStopped", 0, 180, true, true, false}),
                         [](const testing::TestParamInfo<EnableCase>& info) { return std::string(info.param.name); });

// The last two fields differ on purpose: stop is the answer of this one call, stoppedAfter the
// mark left on the call object.
struct DisableCase {
    const char* name;
    int invite;
    int media;
    bool toFirstPacket;
    bool stoppedBefore;
    bool stop;
    bool stoppedAfter;
};

class RingbackStop : public WithEngine, public testing::WithParamInterface<DisableCase> {};

TEST_P(RingbackStop, FollowsStatesAndMarksTheCall)
{
    const DisableCase& c = GetParam();
    media::SipImplementation own;
    const auto call = callWith(c.toFirstPacket, c.stoppedBefore);
    EXPECT_EQ(own.shouldDisableRingbackNow(c.invite, c.media, call), c.stop);
    // The decision also writes to the call. A true answer sets the mark, and a false one leaves it
    // as it was, so it never clears an earlier stop.
    EXPECT_EQ(call->ringbackStopped.load(), c.stoppedAfter);
}

// Active media, or invite state 5 or 6, stops the ringback. With the first-packet flag neither
// active media nor a confirmed call does, because the stop is then left to the transport adapter.
INSTANTIATE_TEST_SUITE_P(Table, RingbackStop,
                         testing::Values(DisableCase{"EarlyMediaActive", 3, 1, false, false, true, true},
                                         DisableCase{"EarlyWithoutMedia", 3, 0, false, false, false, false},
                                         DisableCase{"ConnectingWithoutMedia", 4, 0, false, false, false, false},
                                         DisableCase{"Confirmed", 5, 0, false, false, true, true},
                                         DisableCase{"Disconnected", 6, 4, false, false, true, true},
                                         DisableCase{"ToFirstPacketActive", 3, 1, true, false, false, false},
                                         DisableCase{"ToFirstPacketConfirmed", 5, 1, true, false, false, false},
                                         DisableCase{"StoppedStaysStopped", 3, 0, false, true, false, true}),
                         [](const testing::TestParamInfo<DisableCase>& info) { return std::string(info.param.name); });

TEST_F(SipImplementation, RingbackOfAnOutgoingCallStartsStopsAndStaysOffWhileMediaIsActive)
{
    media::SipImplementation own;
    // The pointer has the base type, as in the engine's calls, so the flags must be found from the
    // object's real type at run time.
    const std::shared_ptr<sip::SipCall> call = sip::CustomSipCall::create();
    EXPECT_TRUE(own.shouldEnableRingbackNow(3, 0, 180, call));
    EXPECT_TRUE(own.shouldDisableRingbackNow(3, 1, call));
    // Active media is what keeps it off here. The mark set by the line before has no effect on a
    // call without the first-packet flag.
    EXPECT_FALSE(own.shouldEnableRingbackNow(3, 1, 183, call));
    // A plain call object has no flags: the decisions still answer.
    const auto plain = sip::SipCall::create();
    EXPECT_TRUE(own.shouldEnableRingbackNow(3, 0, 180, plain));
    // A missing call is accepted too, and the confirmed state alone decides.
    EXPECT_TRUE(own.shouldDisableRingbackNow(5, 0, nullptr));
}

TEST_F(SipImplementation, ToFirstPacketRingbackIsNotStartedAgainOnceTheAdapterStoppedIt)
{
    media::SipImplementation own;
    const auto call = callWith(true, false);
    EXPECT_TRUE(own.shouldEnableRingbackNow(3, 0, 180, call));
    // Active media would stop an ordinary ringback, but this call waits for the first packet, so
    // the tone goes on and the mark stays unset.
    EXPECT_FALSE(own.shouldDisableRingbackNow(3, 1, call));
    call->ringbackStopped = true; // what the adapter does at the first packet
    // There is no active media and 183 is provisional, so only the two flags together can give
    // false here.
    EXPECT_FALSE(own.shouldEnableRingbackNow(3, 0, 183, call));
}

TEST_F(SipImplementation, MakesANewCustomCallEachTime)
{
    media::SipImplementation own;
    const auto first = own.createSipCall();
    const auto second = own.createSipCall();
    ASSERT_NE(std::dynamic_pointer_cast<sip::CustomSipCall>(first), nullptr);
    // Both pointers are still held, so the second call cannot have been given the address of a
    // freed first one.
    EXPECT_NE(first, second);
}

TEST_F(SipImplementation, BootRegistersOneObjectThatEveryAskAnswers)
{
    media::MediaBoot::install();
    const auto first = core::Askable::askFor(sip::kSipOwnImplementation);
    const auto second = core::Askable::askFor(sip::kSipOwnImplementation);
    ASSERT_NE(first, nullptr);
    // Equal pointers show that the registry hands out one shared object and does not build one for
    // each ask.
    EXPECT_EQ(first, second);
    media::MediaBoot::uninstall();
    EXPECT_FALSE(core::Askable::keyRegistered(sip::kSipOwnImplementation));
}

TEST_F(SipImplementation, TheBootsAdapterIsDtlsSrtpOnlyWhenDtlsIsAllowed)
{
    // Besides registering the strategy object, install puts the adapter factory in place that the
    // hook of any SipImplementation uses, including the local one below.
    media::MediaBoot::install();
    media::SipImplementation own;
    // Neither setting is on yet, so the factory has no adapter to offer, and null lets the call
    // use its ordinary transport.
    EXPECT_EQ(own.on_create_media_transport(1, 0, nullptr), nullptr);
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(QStringLiteral("enableDebuggingDTLS"), true);
    defaults.setObject(QStringLiteral("enableDebugging"), true);
    EXPECT_NE(std::dynamic_pointer_cast<media::DtlsSrtpTransport>(own.on_create_media_transport(2, 0, nullptr)),
              nullptr);
    // The standard defaults are shared by the whole process. Settings left behind would allow DTLS
    // in later tests.
    defaults.removeObject(QStringLiteral("enableDebuggingDTLS"));
    defaults.removeObject(QStringLiteral("enableDebugging"));
    media::MediaBoot::uninstall();
    EXPECT_EQ(own.on_create_media_transport(3, 0, nullptr), nullptr);
}

struct DtlsCase {
    const char* name;
    bool debuggingDtls;
    bool debugging;
};

class TransportHook : public WithEngine, public testing::WithParamInterface<DtlsCase> {
protected:
    // The factory set in the test body holds references to locals that are gone by now, so it is
    // replaced with an empty one before anything can call it. The settings are removed here and
    // not in the body, so that they go even when an assertion ends the test early.
    void TearDown() override
    {
        WithEngine::TearDown();
        media::setMediaTransportAdapterFactory({});
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObject(QStringLiteral("enableDebuggingDTLS"));
        defaults.removeObject(QStringLiteral("enableDebugging"));
    }
};

TEST_P(TransportHook, AdapterGetsDtlsOnlyWithBothSettingsAndTheCallsFlag)
{
    const DtlsCase& c = GetParam();
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(QStringLiteral("enableDebuggingDTLS"), c.debuggingDtls);
    defaults.setObject(QStringLiteral("enableDebugging"), c.debugging);
    media::MediaTransportAdapterParams seen;
    const auto adapter = std::make_shared<stack::MediaTransportModifier>();
    // The factory copies what the hook passes in, so the test can look at the parameters after the
    // hook has returned.
    media::setMediaTransportAdapterFactory([&](const media::MediaTransportAdapterParams& p, int*) {
        seen = p;
        return adapter;
    });
    media::SipImplementation own;
    const auto call = callWith(true, false);
    EXPECT_EQ(own.on_create_media_transport(7, 0, call), adapter);
    EXPECT_EQ(seen.callId, 7);
    // One setting is not enough: of the four combinations only "Both" may allow DTLS.
    EXPECT_EQ(seen.dtlsAllowed, c.debuggingDtls && c.debugging);
    EXPECT_TRUE(seen.ringbackToFirstPacket);
    // The adapter gets the call through its ringback interface. The cast turns the call pointer
    // into that same base, so that both sides compare as one object.
    EXPECT_EQ(seen.ringback.get(), static_cast<sip::RingbackToFirstRtp*>(call.get()));

    // Without a call there is nobody to tell about the first packet, so the flag is false and the
    // pointer null, yet the adapter is still made.
    EXPECT_EQ(own.on_create_media_transport(8, 1, nullptr), adapter);
    EXPECT_FALSE(seen.ringbackToFirstPacket);
    EXPECT_EQ(seen.ringback, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Settings, TransportHook,
                         testing::Values(DtlsCase{"Neither", false, false}, DtlsCase{"OnlyDtls", true, false},
                                         DtlsCase{"OnlyDebugging", false, true}, DtlsCase{"Both", true, true}),
                         [](const testing::TestParamInfo<DtlsCase>& info) { return std::string(info.param.name); });

TEST_F(SipImplementation, HookWithoutAdapterAnswersNoneAndAFailingOneFailsTheMedia)
{
    media::SipImplementation own;
    // No factory is set at this point. Plain null means "no adapter wanted", which is not an
    // error.
    EXPECT_EQ(own.on_create_media_transport(1, 0, nullptr), nullptr);
    // This factory returns null as well but sets a status. The hook must then answer with the
    // special failed transport, since null would let the media go on without its adapter.
    media::setMediaTransportAdapterFactory([](const media::MediaTransportAdapterParams&, int* status) {
        *status = 70007;
        return std::shared_ptr<stack::MediaTransportModifier>();
    });
    testing_support::LogCapture log;
    EXPECT_TRUE(stack::isFailedMediaTransport(own.on_create_media_transport(1, 0, nullptr)));
    EXPECT_TRUE(
        log.contains(QStringLiteral("SipImplementation: Error creating adapter: status 70007 (call 1 media 0)")));
    // The plain fixture does not reset the factory, so this test has to do it, or every later call
    // would get failing media.
    media::setMediaTransportAdapterFactory({});
}

} // namespace
