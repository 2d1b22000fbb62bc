// Calls between two of our stacks with ICE: coturn on loopback as STUN server for reflexive
// candidates, and as TURN server for a caller that offers relayed candidates only.
#include "IceTalk.h"
#include "common/AudioProbe.h"

#include "support/Coturn.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <functional>

using namespace stack;
using namespace stack_test;
using testing_support::Coturn;

namespace {

class IceCall : public PhoneSuite {
protected:
    // coturn must be up before a test calls phone(), which puts its server address into the
    // endpoint's configuration. A failed start is fatal, so the test body does not run.
    void SetUp() override
    {
        PhoneSuite::SetUp();
        QString error;
        ASSERT_TRUE(coturn.start(&error)) << error.toStdString();
    }
    std::unique_ptr<Phone> phone(const QString& user, int frequency, const std::function<void(AccountConfig&)>& tune)
    {
        EndpointConfig config;
        config.stunServers = {coturn.server()};
        AccountConfig cfg = account(user, QStringLiteral("pw"), QString());
        cfg.ice = true;
        // Runs last, so a test can override the defaults set above, ICE itself included.
        tune(cfg);
        return std::make_unique<Phone>(*engine, dir.path(), frequency, makeEndpoint(config), cfg);
    }
    // The call is over when this returns. Statistics are taken before the hangup and kept in the
    // fixture, where the tests check them afterwards.
    void talk(Phone& alice, Phone& bob, int a, int b) { talkOverIce(alice, a, bob, b, &aliceStats, &bobStats); }

    Coturn coturn;
    CallStatistics aliceStats, bobStats;
};

TEST_F(IceCall, CompletesWithHostAndReflexiveCandidatesFromStun)
{
    auto alice = phone(QStringLiteral("alice"), 440, [](AccountConfig&) {});
    auto bob = phone(QStringLiteral("bob"), 1000, [](AccountConfig&) {});
    auto [a, b] = answeredCall(*alice, *bob);
    const QByteArray offer = bob->events.info(b).remoteOffer;
    EXPECT_TRUE(offer.contains("a=ice-ufrag:") && offer.contains("a=ice-pwd:")) << offer.toStdString();
    // A srflx candidate is learnt from a STUN server's answer, so its presence shows that coturn
    // was reached before the offer went out.
    EXPECT_TRUE(offer.contains(" typ host") && offer.contains(" typ srflx raddr ")) << offer.toStdString();
    talk(*alice, *bob, a, b);

    // With ICE on both sides, the one that made the offer controls the choice of the pair; here
    // that is the caller.
    EXPECT_EQ(aliceStats.iceRole, QStringLiteral("Controlling"));
    EXPECT_EQ(bobStats.iceRole, QStringLiteral("Controlled"));
    EXPECT_TRUE(aliceStats.icePair.contains(QStringLiteral(" -> "))) << aliceStats.icePair.toStdString();
    const QVariantMap info = aliceStats.toInfo();
    EXPECT_EQ(info.value(QStringLiteral("ice_state")).toString(), QStringLiteral("Completed"));
    EXPECT_EQ(info.value(QStringLiteral("ice_pair")).toString(), aliceStats.icePair);
}

TEST_F(IceCall, GoesThroughTheTurnRelayWhenHostCandidatesAreWithheld)
{
    // Created before the phones, so that the capture also covers their setup, when the TURN
    // credentials are handed over.
    testing_support::LogCapture log;
    auto alice = phone(QStringLiteral("alice"), 440, [&](AccountConfig& cfg) {
        cfg.turn = true;
        cfg.turnServer = coturn.server();
        cfg.turnUsername = coturn.user();
        cfg.turnPassword = coturn.password();
        cfg.iceRelayOnly = true;
    });
    // Only alice withholds her host candidates. Bob does without STUN but still has his own
    // address to offer.
    auto bob = phone(QStringLiteral("bob"), 1000, [](AccountConfig& cfg) { cfg.stun = false; });
    auto [a, b] = answeredCall(*alice, *bob);
    const QByteArray offer = bob->events.info(b).remoteOffer;
    EXPECT_TRUE(offer.contains(" typ relay")) << offer.toStdString();
    EXPECT_FALSE(offer.contains(" typ host")) << offer.toStdString();
    talk(*alice, *bob, a, b);

    // A pair reads "local -> remote", so the same relay stands at the start of alice's and after
    // the arrow in bob's.
    EXPECT_TRUE(aliceStats.icePair.startsWith(QStringLiteral("relay 127.0.0.1:"))) << aliceStats.icePair.toStdString();
    EXPECT_TRUE(bobStats.icePair.contains(QStringLiteral("-> relay 127.0.0.1:"))) << bobStats.icePair.toStdString();
    const QStringList lines = log.messages();
    // none_of is true for an empty list, so without this check a capture that caught nothing would
    // pass the password check.
    EXPECT_FALSE(lines.isEmpty());
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [&](const QString& line) { return line.contains(coturn.password()); }));
}

// A peer without ICE: the call goes on over plain RTP to its signalled address.
TEST_F(IceCall, PeerWithoutIceTalksPlainRtp)
{
    auto alice = phone(QStringLiteral("alice"), 440, [](AccountConfig&) {});
    auto bob = phone(QStringLiteral("bob"), 1000, [](AccountConfig& cfg) { cfg.ice = false; });
    auto [a, b] = answeredCall(*alice, *bob);
    // A fixed time instead of talk(), which would wait for checks that cannot complete against a
    // peer without ICE.
    runFor(1500, {});
    EXPECT_NE(alice->endpoint->callStatistics(a).iceState, QStringLiteral("Completed"));
    // Bob has no ICE session, so his state is empty, while alice's may be anything but Completed.
    EXPECT_TRUE(bob->endpoint->callStatistics(b).iceState.isEmpty());
    ASSERT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    ASSERT_TRUE(bob->events.waitReached(b, CallState::Disconnected));
    expectBothTones(*alice, *bob);
}

} // namespace
