// Calls between two stack instances keyed by our DTLS-SRTP transport: the tones cross encrypted,
// a fingerprint that does not match the certificate leaves the call without media, and a peer
// without DTLS gets plain RTP where the account allows it.
#include "DtlsPhones.h"

#include "support/LogCapture.h"

using namespace stack;
using namespace stack_test;
using namespace dtls_test;

namespace {

// Adds the certificates to the shared phone suite. They are made once after the base set-up and
// dropped before the base tear-down, so all tests here use the same two.
class DtlsCall : public PhoneSuite {
protected:
    static void SetUpTestSuite()
    {
        PhoneSuite::SetUpTestSuite();
        Certificates::make();
    }
    static void TearDownTestSuite()
    {
        Certificates::drop();
        PhoneSuite::TearDownTestSuite();
    }
    // Sets only what the account demands. The DTLS transport itself comes from the hook a test
    // puts on the endpoint, so policy and transport can be combined freely, even as a mandatory
    // policy without a transport.
    std::unique_ptr<Phone> phone(const QString& user, int frequency, SrtpPolicy dtls)
    {
        AccountConfig cfg = account(user, {}, {});
        cfg.useDtlsSrtp = dtls;
        return std::make_unique<Phone>(*engine, dir.path(), frequency, makeEndpoint(), cfg);
    }
    // `call` and `other` are the two ends of one call, each with the id its own endpoint gave it.
    // Waiting for both ends makes sure bob's side has also finished before the test goes on.
    static void hangUp(Phone& a, int call, Phone& b, int other)
    {
        EXPECT_EQ(a.endpoint->hangupCall(call), Status::Success);
        EXPECT_TRUE(a.events.waitReached(call, CallState::Disconnected)
                    && b.events.waitReached(other, CallState::Disconnected));
    }

    // References to the suite's static pointers, which are filled before the first fixture is
    // built.
    const std::shared_ptr<media::DtlsCertificate>& aliceCert = Certificates::alice;
    const std::shared_ptr<media::DtlsCertificate>& bobCert = Certificates::bob;
};

TEST_F(DtlsCall, TonesCrossEncryptedAndTheStatisticsSaySrtpActive)
{
    auto alice = phone(QStringLiteral("alice"), 440, SrtpPolicy::Mandatory);
    auto bob = phone(QStringLiteral("bob"), 1000, SrtpPolicy::Mandatory);
    // The hooks have to be in place before the call, since the offer already carries the DTLS
    // profile and the fingerprint.
    alice->endpoint->setMediaTransportHook(media::DtlsSrtpTransport::hook(aliceCert));
    bob->endpoint->setMediaTransportHook(media::DtlsSrtpTransport::hook(bobCert));
    auto [a, b] = answeredCall(*alice, *bob);
    CallInfo bi;
    ASSERT_TRUE(bob->endpoint->callInfo(b, &bi));
    EXPECT_TRUE(bi.remoteOffer.contains("UDP/TLS/RTP/SAVP")) << bi.remoteOffer.toStdString();
    // With actpass the caller leaves the choice of the DTLS role to the side that answers.
    EXPECT_TRUE(bi.remoteOffer.contains("a=setup:actpass\r\n"));
    EXPECT_TRUE(bi.remoteOffer.contains("a=fingerprint:" + aliceCert->fingerprint().toLatin1() + "\r\n"));
    // The handshake runs after the call is answered, so the two seconds of tone are counted only
    // once both sides report active encryption.
    ASSERT_TRUE(waitBothActive(*alice, a, *bob, b));
    runFor(2000, {});
    const QVariantMap info = stats(*alice, a);
    EXPECT_EQ(info.value("srtp_crypto_suite").toString(), QStringLiteral("AES_CM_128_HMAC_SHA1_80"));
    EXPECT_GT(alice->endpoint->callStatistics(a).rxPackets, 40u);
    EXPECT_GT(bob->endpoint->callStatistics(b).rxPackets, 40u);
    hangUp(*alice, a, *bob, b);
    expectBothTones(*alice, *bob);
}

TEST_F(DtlsCall, HoldAndResumeGoOnWithTheAssociationTheCallHas)
{
    // Capturing starts before the call, as the association lines are logged at its start. Two
    // sides with RTP and RTCP each give four different lines, each expected once; a new handshake
    // on hold or resume would raise a count to 2.
    testing_support::LogCapture log;
    auto alice = phone(QStringLiteral("alice"), 440, SrtpPolicy::Optional);
    auto bob = phone(QStringLiteral("bob"), 1000, SrtpPolicy::Optional);
    alice->endpoint->setMediaTransportHook(media::DtlsSrtpTransport::hook(aliceCert));
    bob->endpoint->setMediaTransportHook(media::DtlsSrtpTransport::hook(bobCert));
    auto [a, b] = answeredCall(*alice, *bob);
    const auto status = [&](MediaStatus wanted) {
        return alice->events.waitFor([&](const CallSeen& s) { return s.info(a).mediaStatus == wanted; }, kCallWaitMs);
    };
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return stats(*alice, a).value("srtp_active") == QLatin1String("active"); }, kCallWaitMs));
    ASSERT_EQ(alice->endpoint->holdCall(a), Status::Success);
    ASSERT_TRUE(status(MediaStatus::LocalHold));
    ASSERT_EQ(alice->endpoint->resumeCall(a), Status::Success);
    ASSERT_TRUE(status(MediaStatus::Active));
    // Packets from before the hold are in the total, so only the growth after this point shows
    // that media flows again.
    const quint64 before = bob->endpoint->callStatistics(b).rxPackets;
    runFor(1500, {});
    EXPECT_GT(bob->endpoint->callStatistics(b).rxPackets, before + 30);
    EXPECT_EQ(stats(*bob, b).value("srtp_active").toString(), QStringLiteral("active"));
    // One association per component and side, made at the call's start.
    for (const auto& [call, role] : {std::pair{a, "server"}, std::pair{b, "client"}})
        for (const char* component : {"RTP", "RTCP"})
            EXPECT_EQ(log.count(QStringLiteral("call %1 %2: DTLS as %3").arg(call).arg(component, role)), 1);
    hangUp(*alice, a, *bob, b);
}

TEST_F(DtlsCall, FingerprintNotMatchingTheCertificateLeavesNoMedia)
{
    auto alice = phone(QStringLiteral("alice"), 440, SrtpPolicy::Mandatory);
    auto bob = phone(QStringLiteral("bob"), 1000, SrtpPolicy::Mandatory);
    alice->endpoint->setMediaTransportHook(media::DtlsSrtpTransport::hook(aliceCert));
    // The signalling still succeeds and the call is answered; the mismatch shows only in the
    // media.
    bob->endpoint->setMediaTransportHook(TamperedTransport::hook(bobCert));
    auto [a, b] = answeredCall(*alice, *bob);
    expectNothingCrossed(*alice, a, *bob, b);
}

// Its offer could only be plain, and no answer to that would be acceptable.
TEST_F(DtlsCall, AccountRequiringDtlsPlacesNoCallWithoutADtlsTransport)
{
    testing_support::LogCapture log;
    auto alice = phone(QStringLiteral("alice"), 440, SrtpPolicy::Mandatory);
    auto bob = phone(QStringLiteral("bob"), 1000, SrtpPolicy::Optional);
    CallConfig config;
    config.to = bob->uri();
    int out = -1;
    // No hook is set on alice, so her mandatory policy cannot be met and the call is refused at
    // once, before anything is sent.
    EXPECT_EQ(alice->endpoint->makeCall(config, &out), Status::NotSupported);
    EXPECT_EQ(log.count(QStringLiteral("call to %1 refused: the account requires DTLS-SRTP and the call has no "
                                       "DTLS transport")
                            .arg(bob->uri())),
              1);
    // Gives an INVITE time to reach bob, as a count of zero taken at once would prove nothing.
    runFor(500, {});
    EXPECT_EQ(bob->events.incomingCount(), 0);
}

// The offer goes on the DTLS profile, which bob refuses (488) as other stacks do; alice offers
// again without DTLS, and bob takes that one.
TEST_F(DtlsCall, PeerWithoutDtlsGetsPlainRtpWhereTheAccountAllowsIt)
{
    testing_support::LogCapture log;
    auto alice = phone(QStringLiteral("alice"), 440, SrtpPolicy::Optional);
    auto bob = phone(QStringLiteral("bob"), 1000, SrtpPolicy::Disabled);
    alice->endpoint->setMediaTransportHook(media::DtlsSrtpTransport::hook(aliceCert));
    CallConfig config;
    config.to = bob->uri();
    int a = -1;
    ASSERT_EQ(alice->endpoint->makeCall(config, &a), Status::Success);
    // bob's answer to the first INVITE is its 488; the second one he takes.
    ASSERT_TRUE(bob->events.waitIncoming(1));
    // Success only says that the answer was taken up; what goes out to alice is the refusal.
    EXPECT_EQ(bob->endpoint->answerCall(bob->events.incomingAt(0), 200), Status::Success);
    ASSERT_TRUE(bob->events.waitIncoming(2));
    // The repeated INVITE arrives at bob as a second call with its own id, while alice keeps the
    // id `a` for both attempts.
    const int b = bob->events.incomingAt(1);
    ASSERT_EQ(bob->endpoint->answerCall(b, 200), Status::Success);
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Confirmed) && bob->events.waitReached(b, CallState::Confirmed));
    EXPECT_EQ(log.count(QStringLiteral("call %1: DTLS-SRTP refused (488), INVITE sent again without it").arg(a)), 1);
    CallInfo bi;
    ASSERT_TRUE(bob->endpoint->callInfo(b, &bi));
    // The spaces around the profile matter: " RTP/AVP " does not match the DTLS profile
    // "UDP/TLS/RTP/SAVP".
    EXPECT_TRUE(bi.remoteOffer.contains("m=audio ") && bi.remoteOffer.contains(" RTP/AVP "))
        << bi.remoteOffer.toStdString();
    EXPECT_FALSE(bi.remoteOffer.contains("a=fingerprint")) << bi.remoteOffer.toStdString();
    runFor(2000, {});
    // The fallback has to be reported as unencrypted, even though alice has a DTLS transport.
    EXPECT_EQ(stats(*alice, a).value("srtp_active").toString(), QStringLiteral("not encrypted"));
    EXPECT_GT(alice->endpoint->callStatistics(a).rxPackets, 40u);
    hangUp(*alice, a, *bob, b);
    expectBothTones(*alice, *bob);
}

} // namespace
