// DTLS-SRTP between phones in two network namespaces, signalled through Kamailio, alone and over
// ICE with coturn on the host's side: the handshake runs between the lab addresses the
// negotiation named (or the pair the checks chose), and a fingerprint that does not match the
// certificate leaves the call without media.
#include "DtlsPhones.h"

#include "../../stack/media/LabCall.h"
#include "support/LogCapture.h"

using namespace stack;
using namespace stack_test;
using namespace dtls_test;

namespace {

// One certificate per side is made for the suite and shared by its tests, so a test can compare an
// offer's fingerprint with Certificates::alice. A phone gets its DTLS transport from the hook a
// test sets on its endpoint, and every test here sets both hooks before it places the call.
class DtlsNetnsCall : public LabCall {
protected:
    static void SetUpTestSuite()
    {
        LabCall::SetUpTestSuite();
        Certificates::make();
    }
    // Undoes SetUpTestSuite in reverse order: the certificates go before the lab they were made
    // after.
    static void TearDownTestSuite()
    {
        Certificates::drop();
        LabCall::TearDownTestSuite();
    }
    static void keyWith(Phone& p, const std::shared_ptr<media::DtlsCertificate>& certificate)
    {
        p.endpoint->setMediaTransportHook(media::DtlsSrtpTransport::hook(certificate));
    }
    // Has the shape phoneIn and icePhone take as their configuration step, so tests pass it by
    // name or call it from a lambda that changes more.
    static void mandatory(AccountConfig& cfg) { cfg.useDtlsSrtp = SrtpPolicy::Mandatory; }
    // Keyed on both sides, talking for a while, each hearing the other.
    static void talkEncrypted(Phone& alice, int a, Phone& bob, int b)
    {
        // An ASSERT leaves this helper but not the test that called it, so a call that is never
        // keyed skips the hang-up and the tone check below.
        ASSERT_TRUE(waitBothActive(alice, a, bob, b))
            << alice.endpoint->callDump(a).toStdString() << bob.endpoint->callDump(b).toStdString();
        runFor(2000, {});
        // The pairs hold pointers because std::pair deduced from the phones themselves would try
        // to copy them.
        for (auto [p, call] : {std::pair{&alice, a}, std::pair{&bob, b}}) {
            const QVariantMap info = stats(*p, call);
            EXPECT_EQ(info.value("srtp_active").toString(), QStringLiteral("active"));
            EXPECT_EQ(info.value("srtp_crypto_suite").toString(), QStringLiteral("AES_CM_128_HMAC_SHA1_80"));
            // The count shows that media arrived and not merely that keys were agreed. At 20 ms of
            // sound a packet, two seconds bring about 100, so 40 leaves room for a slow start.
            EXPECT_GT(p->endpoint->callStatistics(call).rxPackets, 40u);
        }
        hangUp(alice, a, bob, b);
        expectBothTones(alice, bob);
    }
};

TEST_F(DtlsNetnsCall, TonesCrossEncryptedBetweenTheNamespaces)
{
    auto alice = phoneIn('a', QStringLiteral("alice"), 440, mandatory);
    auto bob = phoneIn('b', QStringLiteral("bob"), 1000, mandatory);
    keyWith(*alice, Certificates::alice);
    keyWith(*bob, Certificates::bob);
    auto [a, b] = callThroughProxy(*alice, *bob);
    // The offer is read at Bob's end, after the proxy passed it on, so the checks cover what he
    // really received.
    const QByteArray offer = bob->events.info(b).remoteOffer;
    // With actpass the caller leaves the DTLS role to the answerer.
    EXPECT_TRUE(offer.contains("UDP/TLS/RTP/SAVP") && offer.contains("a=setup:actpass\r\n")) << offer.toStdString();
    // The closing line break makes the whole value count: a longer fingerprint that merely began
    // with this one would not match.
    EXPECT_TRUE(offer.contains("a=fingerprint:" + Certificates::alice->fingerprint().toLatin1() + "\r\n"));
    EXPECT_TRUE(offer.contains("c=IN IP4 " + addressOf('a').toUtf8() + "\r\n")) << offer.toStdString();
    talkEncrypted(*alice, a, *bob, b);
}

TEST_F(DtlsNetnsCall, FingerprintNotMatchingTheCertificateLeavesNoMedia)
{
    auto alice = phoneIn('a', QStringLiteral("alice"), 440, mandatory);
    auto bob = phoneIn('b', QStringLiteral("bob"), 1000, mandatory);
    keyWith(*alice, Certificates::alice);
    // Bob shakes hands with his real certificate but signals the fingerprint of another, so it is
    // Alice who finds the mismatch.
    bob->endpoint->setMediaTransportHook(TamperedTransport::hook(Certificates::bob));
    auto [a, b] = callThroughProxy(*alice, *bob);
    // This helper also hangs up, so the test ends here without a hangUp of its own.
    expectNothingCrossed(*alice, a, *bob, b);
}

TEST_F(DtlsNetnsCall, KeysOverTheIcePairOfHostAndReflexiveCandidates)
{
    // The server runs before the phones exist, so it can already answer when they gather their
    // candidates.
    startCoturn();
    auto alice = icePhone('a', QStringLiteral("alice"), 440, mandatory);
    auto bob = icePhone('b', QStringLiteral("bob"), 1000, mandatory);
    keyWith(*alice, Certificates::alice);
    keyWith(*bob, Certificates::bob);
    auto [a, b] = callThroughProxy(*alice, *bob);
    // A reflexive candidate in the offer shows that the STUN server answered Alice, whichever pair
    // the checks choose later.
    EXPECT_TRUE(bob->events.info(b).remoteOffer.contains(" typ srflx "));
    // The pair is read only after both sides have completed.
    ASSERT_TRUE(waitIceCompleted(*alice, a) && waitIceCompleted(*bob, b));
    const QString pair = alice->endpoint->callStatistics(a).icePair;
    EXPECT_TRUE(pair.contains(addressOf('a')) && pair.contains(addressOf('b'))) << pair.toStdString();
    talkEncrypted(*alice, a, *bob, b);
}

TEST_F(DtlsNetnsCall, KeysThroughTheRelayWhenTheCallerWithholdsItsHostCandidates)
{
    startCoturn();
    // Alice needs two changes to her account, the DTLS policy and the relay restriction, so a
    // lambda applies both.
    auto alice = icePhone('a', QStringLiteral("alice"), 440, [&](AccountConfig& cfg) {
        mandatory(cfg);
        relayOnly(cfg);
    });
    auto bob = icePhone('b', QStringLiteral("bob"), 1000, [](AccountConfig& cfg) {
        mandatory(cfg);
        cfg.stun = false;
    });
    keyWith(*alice, Certificates::alice);
    keyWith(*bob, Certificates::bob);
    auto [a, b] = callThroughProxy(*alice, *bob);
    ASSERT_TRUE(waitIceCompleted(*alice, a) && waitIceCompleted(*bob, b));
    const QString pair = alice->endpoint->callStatistics(a).icePair;
    // The colon ends the address: without it an address ending in 1 would also match one ending in
    // 10 to 19.
    EXPECT_TRUE(pair.startsWith(QStringLiteral("relay %1:").arg(lab.address(1)))) << pair.toStdString();
    talkEncrypted(*alice, a, *bob, b);
}

// The video line runs its own checks and handshake on the pair they chose; its pictures are
// decoded and none crosses in the clear.
TEST_F(DtlsNetnsCall, VideoIsKeyedOverItsOwnIcePair)
{
    startCoturn();
    auto aWire = std::make_shared<VideoWire>();
    auto bWire = std::make_shared<VideoWire>();
    auto aFrames = std::make_shared<VideoFrames>();
    auto bFrames = std::make_shared<VideoFrames>();
    auto alice = icePhone('a', QStringLiteral("alice"), 440, mandatory);
    auto bob = icePhone('b', QStringLiteral("bob"), 1000, mandatory);
    alice->endpoint->setMediaTransportHook(TappedTransport::hook(Certificates::alice, aWire));
    bob->endpoint->setMediaTransportHook(TappedTransport::hook(Certificates::bob, bWire));
    auto [a, b] = videoCallThroughProxy(*alice, *bob, aFrames, bFrames);
    const QByteArray offer = bob->events.info(b).remoteOffer;
    // Cutting the offer at the video line keeps the audio line's transport and fingerprint, which
    // come earlier, from satisfying the checks.
    const QByteArray video = offer.mid(offer.indexOf("m=video"));
    EXPECT_TRUE(video.contains(" UDP/TLS/RTP/SAVP ") && video.contains("a=fingerprint:")
                && video.contains("a=ice-ufrag:"))
        << offer.toStdString();
    // Frames are awaited in both directions, since each side decodes what the other's camera sent.
    ASSERT_TRUE(waitUntil([&] { return aFrames->remoteFrames() >= 10 && bFrames->remoteFrames() >= 10; }, kVideoWaitMs))
        << aFrames->remoteFrames() << " " << bFrames->remoteFrames() << alice->endpoint->callDump(a).toStdString();
    for (auto [p, id] : {std::pair{alice.get(), a}, std::pair{bob.get(), b}}) {
        const VideoStatistics vs = p->endpoint->callVideoStatistics(id);
        EXPECT_EQ(vs.iceState, QStringLiteral("Completed"));
        EXPECT_TRUE(vs.srtp && vs.srtpKeyed);
        EXPECT_TRUE(vs.icePair.contains(addressOf('a')) && vs.icePair.contains(addressOf('b')))
            << vs.icePair.toStdString();
    }
    for (const auto& wire : {aWire, bWire}) {
        // Enough packets must have been seen first, or the zero below would also hold for a wire
        // that carried nothing.
        EXPECT_GT(wire->rtp(), 10);
        EXPECT_EQ(wire->clear(), 0);
    }
    // Checks the audio line's keys and tones and ends the call, so the video statistics had to be
    // read before it.
    talkEncrypted(*alice, a, *bob, b);
}

// The association and its keys go on with media that moved: the new socket sends under the
// same keys, and the peer takes DTLS and SRTP from the address it was offered.
TEST_F(DtlsNetnsCall, KeysGoOnWhenTheCallersMediaMove)
{
    // Captures from before the phones exist, so the counts at the end cover every handshake of the
    // call.
    testing_support::LogCapture log;
    auto alice = phoneIn('a', QStringLiteral("alice"), 440, mandatory);
    auto bob = phoneIn('b', QStringLiteral("bob"), 1000, mandatory);
    keyWith(*alice, Certificates::alice);
    keyWith(*bob, Certificates::bob);
    auto [a, b] = callThroughProxy(*alice, *bob);
    ASSERT_TRUE(waitBothActive(*alice, a, *bob, b));
    moveAlice(*alice, a, *bob, b);
    // A fatal failure inside moveAlice returns only from that helper, so the test has to stop
    // itself here.
    ASSERT_FALSE(HasFatalFailure());
    // The baselines are taken after the move, so packets from before it cannot satisfy the checks
    // below.
    const quint64 aliceHad = alice->endpoint->callStatistics(a).rxPackets;
    const quint64 bobHad = bob->endpoint->callStatistics(b).rxPackets;
    runFor(1500, {});
    EXPECT_GT(alice->endpoint->callStatistics(a).rxPackets, aliceHad + 40);
    EXPECT_GT(bob->endpoint->callStatistics(b).rxPackets, bobHad + 40);
    EXPECT_EQ(stats(*alice, a).value("srtp_active").toString(), QStringLiteral("active"));
    EXPECT_EQ(stats(*bob, b).value("srtp_active").toString(), QStringLiteral("active"));
    // Exactly one line per side, counted after the move, means the first handshake was not
    // repeated. Alice offered actpass and Bob took the active part, which makes him the client.
    for (const auto& [call, role] : {std::pair{a, "server"}, std::pair{b, "client"}})
        EXPECT_EQ(log.count(QStringLiteral("call %1 RTP: DTLS as %2").arg(call).arg(role)), 1);
    hangUp(*alice, a, *bob, b);
    expectBothTones(*alice, *bob);
}

} // namespace
