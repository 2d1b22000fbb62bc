// A call between two phones in network namespaces of their own, through Kamailio on the host's
// side of a bridge joining them: each side's RTP and SDP use its own address, and the media
// follows an address change.
#include "LabCall.h"

#include <QRegularExpression>

using namespace stack;
using namespace stack_test;

namespace {

constexpr int kRate = Phone::kRate;

// The SDP names this address in o= and c=, and neither loopback nor the other side.
void expectOwnAddress(const QByteArray& sdp, const QString& own, const QString& other)
{
    int origins = 0, connections = 0;
    for (const QByteArray& line : sdp.split('\n')) {
        const QString l = QString::fromUtf8(line).trimmed();
        origins += l.startsWith(QLatin1String("o=")) && l.endsWith(QStringLiteral(" IN IP4 ") + own);
        connections += l == QStringLiteral("c=IN IP4 ") + own;
    }
    EXPECT_EQ(origins, 1) << sdp.toStdString();
    EXPECT_EQ(connections, 1) << sdp.toStdString();
    EXPECT_FALSE(sdp.contains("127.0.0.1") || sdp.contains(other.toUtf8() + "\r\n")) << sdp.toStdString();
}

using NetnsCall = LabCall;

TEST_F(NetnsCall, EachSideOffersItsOwnAddressHearsTheOtherAndFollowsAnAddressChange)
{
    auto alice = phoneIn('a', QStringLiteral("alice"), 440);
    auto bob = phoneIn('b', QStringLiteral("bob"), 1000);
    const QString aliceAddress = lab.address(2), bobAddress = lab.address(3);

    auto [a, b] = callThroughProxy(*alice, *bob);
    runFor(1500, {});
    expectOwnAddress(bob->events.info(b).remoteOffer, aliceAddress, bobAddress);

    // Bob's own SDP reaches Alice in his hold offer.
    const QRegularExpression ack(QStringLiteral("method=ACK .*callid=")
                                 + QRegularExpression::escape(alice->events.info(a).callId));
    const auto acks = [&] { return kamailio.trace().filter(ack).size(); };
    const qsizetype acksBefore = acks();
    ASSERT_EQ(bob->endpoint->holdCall(b), Status::Success);
    ASSERT_TRUE(alice->events.waitFor(
        [&](const CallSeen& s) { return s.info(a).mediaStatus == MediaStatus::RemoteHold; }, kCallWaitMs));
    expectOwnAddress(alice->events.info(a).remoteOffer, bobAddress, aliceAddress);
    ASSERT_EQ(bob->endpoint->resumeCall(b), Status::Success);
    ASSERT_TRUE(alice->events.waitFor([&](const CallSeen& s) { return s.info(a).mediaStatus == MediaStatus::Active; },
                                      kCallWaitMs));
    // The resume's ACK reaches Alice only while she still has her first address.
    ASSERT_TRUE(waitUntil([&] { return acks() >= acksBefore + 2; }, kCallWaitMs));

    // Alice's address changes; her media moves and Bob is offered the new one.
    const QString moved = lab.address(12);
    moveAlice(*alice, a, *bob, b);
    ASSERT_FALSE(HasFatalFailure());
    expectOwnAddress(bob->events.info(b).remoteOffer, moved, bobAddress);
    const quint64 bobHad = bob->endpoint->callStatistics(b).rxPackets;
    const quint64 aliceHad = alice->endpoint->callStatistics(a).rxPackets;
    runFor(1500, {});
    EXPECT_GT(bob->endpoint->callStatistics(b).rxPackets, bobHad + 40);
    EXPECT_GT(alice->endpoint->callStatistics(a).rxPackets, aliceHad + 40);

    hangUp(*alice, a, *bob, b);
    const auto aliceHeard = alice->heard();
    const auto bobHeard = bob->heard();
    EXPECT_GT(peakToneAmplitude(aliceHeard, kRate, 1000, 500), 1500.0);
    EXPECT_GT(peakToneAmplitude(bobHeard, kRate, 440, 500), 1500.0);
}

} // namespace
