#pragma once
// What the ICE call tests share: waiting for the checks, and a talk over the pair they chose.
#include "CallEvents.h"

#include "stack/CallStatistics.h"

namespace stack_test {

[[nodiscard]] inline bool waitIceCompleted(Phone& p, int call)
{
    return testing_support::waitUntil(
        [&] { return p.endpoint->callStatistics(call).iceState == QLatin1String("Completed"); }, kCallWaitMs);
}

// Both complete their checks and talk for a while; their statistics of then go to the two
// records. Alice hangs up, and each heard the other.
inline void talkOverIce(Phone& alice, int a, Phone& bob, int b, stack::CallStatistics* aliceStats,
                        stack::CallStatistics* bobStats)
{
    ASSERT_TRUE(waitIceCompleted(alice, a)) << alice.endpoint->callDump(a).toStdString();
    ASSERT_TRUE(waitIceCompleted(bob, b)) << bob.endpoint->callDump(b).toStdString();
    runFor(1500, {});
    *aliceStats = alice.endpoint->callStatistics(a);
    *bobStats = bob.endpoint->callStatistics(b);
    ASSERT_EQ(alice.endpoint->hangupCall(a), stack::Status::Success);
    ASSERT_TRUE(bob.events.waitReached(b, stack::CallState::Disconnected));
    EXPECT_GT(aliceStats->rxPackets, 40u);
    EXPECT_GT(bobStats->rxPackets, 40u);
    expectBothTones(alice, bob);
}

} // namespace stack_test
