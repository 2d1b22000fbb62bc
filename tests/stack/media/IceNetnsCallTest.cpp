// ICE between phones in two network namespaces, signalled through Kamailio, with coturn on the
// host's side of the bridge: the candidates, the checks and the chosen pair carry the lab's
// addresses, and a caller that withholds its host candidates talks through the relay, which gets
// its allocations back when the call ends.
#include "LabCall.h"

using namespace stack;
using namespace stack_test;

namespace {

QByteArray ufrag(const QByteArray& sdp)
{
    for (const QByteArray& line : sdp.split('\n'))
        if (line.startsWith("a=ice-ufrag:"))
            return line.trimmed();
    return {};
}

class IceNetnsCall : public LabCall {
protected:
    void SetUp() override
    {
        LabCall::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            startCoturn();
    }
    void talk(Phone& alice, Phone& bob, int a, int b) { talkOverIce(alice, a, bob, b, &aliceStats, &bobStats); }

    CallStatistics aliceStats, bobStats;
};

TEST_F(IceNetnsCall, CompletesOnTheLabAddressesWithHostAndReflexiveCandidates)
{
    auto alice = icePhone('a', QStringLiteral("alice"), 440);
    auto bob = icePhone('b', QStringLiteral("bob"), 1000);
    auto [a, b] = callThroughProxy(*alice, *bob);
    const QByteArray offer = bob->events.info(b).remoteOffer;
    const QByteArray own = addressOf('a').toUtf8();
    // The server saw the caller's own address: without a NAT between them the reflexive
    // candidate is the host one.
    EXPECT_TRUE(offer.contains(own + ' ') && offer.contains(" typ host")) << offer.toStdString();
    EXPECT_TRUE(offer.contains(own + ' ') && offer.contains(" typ srflx raddr " + own + ' ')) << offer.toStdString();
    EXPECT_FALSE(offer.contains("127.0.0.1")) << offer.toStdString();
    talk(*alice, *bob, a, b);

    for (const CallStatistics* s : {&aliceStats, &bobStats}) {
        EXPECT_EQ(s->toInfo().value(QStringLiteral("ice_state")).toString(), QStringLiteral("Completed"));
        EXPECT_EQ(s->toInfo().value(QStringLiteral("ice_pair")).toString(), s->icePair);
        EXPECT_FALSE(s->icePair.contains(QLatin1String("127.0.0.1"))) << s->icePair.toStdString();
    }
    EXPECT_TRUE(aliceStats.icePair.contains(QStringLiteral(" %1:").arg(addressOf('a'))));
    EXPECT_TRUE(aliceStats.icePair.contains(QStringLiteral("-> host %1:").arg(addressOf('b'))))
        << aliceStats.icePair.toStdString();
    EXPECT_TRUE(bobStats.icePair.contains(QStringLiteral(" %1:").arg(addressOf('b'))));
    EXPECT_TRUE(bobStats.icePair.contains(QStringLiteral(" -> ")) && bobStats.icePair.contains(addressOf('a')))
        << bobStats.icePair.toStdString();
    EXPECT_EQ(aliceStats.iceRole, QStringLiteral("Controlling"));
    EXPECT_EQ(bobStats.iceRole, QStringLiteral("Controlled"));
}

TEST_F(IceNetnsCall, GoesThroughTheRelayWhenTheCallerWithholdsItsHostCandidates)
{
    auto alice = icePhone('a', QStringLiteral("alice"), 440, [&](AccountConfig& cfg) { relayOnly(cfg); });
    auto bob = icePhone('b', QStringLiteral("bob"), 1000, [](AccountConfig& cfg) { cfg.stun = false; });
    auto [a, b] = callThroughProxy(*alice, *bob);
    const QByteArray offer = bob->events.info(b).remoteOffer;
    EXPECT_TRUE(offer.contains("c=IN IP4 " + lab.address(1).toUtf8() + "\r\n")) << offer.toStdString();
    // Each candidate is one of the relay's: "a=candidate:F C UDP P ADDRESS PORT typ relay ...".
    int candidates = 0;
    for (const QByteArray& line : offer.split('\n'))
        if (line.startsWith("a=candidate:")) {
            ++candidates;
            const QList<QByteArray> fields = line.trimmed().split(' ');
            EXPECT_EQ(fields.value(4), lab.address(1).toUtf8()) << line.toStdString();
            EXPECT_EQ(fields.value(7), "relay") << line.toStdString();
        }
    EXPECT_EQ(candidates, 2) << offer.toStdString();
    talk(*alice, *bob, a, b);

    const QString relay = QStringLiteral("relay %1:").arg(lab.address(1));
    EXPECT_TRUE(aliceStats.icePair.startsWith(relay)) << aliceStats.icePair.toStdString();
    EXPECT_TRUE(aliceStats.icePair.contains(QStringLiteral("-> host %1:").arg(addressOf('b'))))
        << aliceStats.icePair.toStdString();
    EXPECT_TRUE(bobStats.icePair.startsWith(QStringLiteral("host %1:").arg(addressOf('b'))))
        << bobStats.icePair.toStdString();
    EXPECT_TRUE(bobStats.icePair.contains(QStringLiteral("-> ") + relay)) << bobStats.icePair.toStdString();
    // The call's end gives back both relay allocations, RTP's and RTCP's.
    EXPECT_TRUE(testing_support::waitUntil(
        [&] { return coturn.output().count(QStringLiteral("username=<turnuser>, lifetime=0")) == 2; }, kCallWaitMs))
        << coturn.output().toStdString();
}

// Hold and resume from either side re-offer the same ICE session: the checks do not start again,
// a held side keeps the pair alive by ICE, and the media go on over the pair chosen first,
// through the relay.
TEST_F(IceNetnsCall, HoldAndResumeKeepThePairTheChecksChose)
{
    auto alice = icePhone('a', QStringLiteral("alice"), 440, [&](AccountConfig& cfg) { relayOnly(cfg); });
    auto bob = icePhone('b', QStringLiteral("bob"), 1000, [](AccountConfig& cfg) { cfg.stun = false; });
    auto [a, b] = callThroughProxy(*alice, *bob);
    ASSERT_TRUE(waitIceCompleted(*alice, a) && waitIceCompleted(*bob, b));
    const QString alicePair = alice->endpoint->callStatistics(a).icePair;
    const QString bobPair = bob->endpoint->callStatistics(b).icePair;
    const QByteArray aliceUfrag = ufrag(bob->events.info(b).remoteOffer);
    ASSERT_FALSE(aliceUfrag.isEmpty());

    struct Side {
        Phone& phone;
        int call;
        Phone& peer;
        int peerCall;
    };
    for (const Side& s : {Side{*alice, a, *bob, b}, Side{*bob, b, *alice, a}}) {
        SCOPED_TRACE(s.phone.user.toStdString() + " holds");
        const auto peerSees = [&](MediaStatus wanted) {
            return s.peer.events.waitFor(
                [&](const CallSeen& seen) { return seen.info(s.peerCall).mediaStatus == wanted; }, kCallWaitMs);
        };
        ASSERT_EQ(s.phone.endpoint->holdCall(s.call), Status::Success);
        ASSERT_TRUE(peerSees(MediaStatus::RemoteHold));
        const QByteArray reoffer = s.peer.events.info(s.peerCall).remoteOffer;
        EXPECT_TRUE(reoffer.contains("a=candidate:")) << reoffer.toStdString();
        // Long enough for the held streams' keep-alive.
        runFor(300, {});
        ASSERT_EQ(s.phone.endpoint->resumeCall(s.call), Status::Success);
        ASSERT_TRUE(peerSees(MediaStatus::Active));
        const quint64 aliceHad = alice->endpoint->callStatistics(a).rxPackets;
        const quint64 bobHad = bob->endpoint->callStatistics(b).rxPackets;
        runFor(1500, {});
        const CallStatistics aliceNow = alice->endpoint->callStatistics(a);
        const CallStatistics bobNow = bob->endpoint->callStatistics(b);
        EXPECT_GT(aliceNow.rxPackets, aliceHad + 40);
        EXPECT_GT(bobNow.rxPackets, bobHad + 40);
        EXPECT_EQ(aliceNow.iceState, QStringLiteral("Completed"));
        EXPECT_EQ(bobNow.iceState, QStringLiteral("Completed"));
        EXPECT_EQ(aliceNow.icePair, alicePair);
        EXPECT_EQ(bobNow.icePair, bobPair);
    }
    EXPECT_EQ(ufrag(bob->events.info(b).remoteOffer), aliceUfrag);
    hangUp(*alice, a, *bob, b);
    expectBothTones(*alice, *bob);
}

// A moved caller restarts ICE: it offers fresh credentials and the candidates of its new
// address, both sides check again and the media go on between the addresses they have now.
TEST_F(IceNetnsCall, AMovedCallerRestartsTheChecksFromItsNewAddress)
{
    auto alice = icePhone('a', QStringLiteral("alice"), 440);
    auto bob = icePhone('b', QStringLiteral("bob"), 1000);
    auto [a, b] = callThroughProxy(*alice, *bob);
    ASSERT_TRUE(waitIceCompleted(*alice, a) && waitIceCompleted(*bob, b));
    const QByteArray before = bob->events.info(b).remoteOffer;

    const QString moved = lab.address(12);
    moveAlice(*alice, a, *bob, b);
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray reoffer = bob->events.info(b).remoteOffer;
    EXPECT_TRUE(reoffer.contains(' ' + moved.toUtf8() + ' ') && reoffer.contains(" typ host")) << reoffer.toStdString();
    EXPECT_FALSE(reoffer.contains(' ' + addressOf('a').toUtf8() + ' ')) << reoffer.toStdString();
    EXPECT_NE(ufrag(reoffer), ufrag(before));
    ASSERT_TRUE(testing_support::waitUntil(
        [&] {
            return alice->endpoint->callStatistics(a).icePair.contains(moved)
                && bob->endpoint->callStatistics(b).icePair.contains(moved);
        },
        kCallWaitMs))
        << alice->endpoint->callStatistics(a).icePair.toStdString() << " / "
        << bob->endpoint->callStatistics(b).icePair.toStdString();
    const quint64 aliceHad = alice->endpoint->callStatistics(a).rxPackets;
    const quint64 bobHad = bob->endpoint->callStatistics(b).rxPackets;
    runFor(1500, {});
    EXPECT_GT(alice->endpoint->callStatistics(a).rxPackets, aliceHad + 40);
    EXPECT_GT(bob->endpoint->callStatistics(b).rxPackets, bobHad + 40);
    EXPECT_EQ(alice->endpoint->callStatistics(a).iceState, QStringLiteral("Completed"));
    EXPECT_EQ(bob->endpoint->callStatistics(b).iceState, QStringLiteral("Completed"));
    hangUp(*alice, a, *bob, b);
}

} // namespace
