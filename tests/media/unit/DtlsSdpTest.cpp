// The DTLS-SRTP lines of our SDP: a=setup and a=fingerprint in offers and answers, the role each
// side takes, the fall-back to plain RTP and offers with several media lines.
#include "stack/DtlsSdp.h"
#include "stack/SdpNegotiator.h"

#include <gtest/gtest.h>

using namespace stack;

namespace {

// 31 times "AB:" and a last "AB" give the 32 bytes of a SHA-256 digest. Ours and theirs differ, so
// a test can tell whose fingerprint ended up where.
const QString kOurs = QStringLiteral("sha-256 ") + QString(QStringLiteral("AB:")).repeated(31) + QStringLiteral("AB");
const QByteArray kTheirs = "sha-256 " + QByteArray("0C:").repeated(31) + "0C";

// Local side with PCMU as its one codec on port 40000. The policy sets DTLS only; srtp, the SDES
// policy, keeps its default until a test changes it.
LocalMedia dtlsMedia(SrtpPolicy policy)
{
    LocalMedia m;
    m.port = 40000;
    CodecSpec pcmu;
    EXPECT_TRUE(findDefaultCodec(QStringLiteral("PCMU"), &pcmu));
    m.codecs = {pcmu};
    m.dtls = policy;
    m.dtlsFingerprint = kOurs;
    return m;
}

// Session lines go in ahead of the first m= line, which is what makes them session-level. The
// tests pass the same text to processAnswer when they need an answer.
QByteArray offer(const QByteArray& mediaLines, const QByteArray& sessionLines = {})
{
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" + sessionLines + mediaLines;
}

// The profile is plain RTP/AVP unless told otherwise, so most cases here carry a fingerprint on a
// profile that does not itself announce DTLS. Port 41000 tells this line from ours at 40000.
QByteArray audio(const QByteArray& attributes, const QByteArray& protocol = "RTP/AVP")
{
    return "m=audio 41000 " + protocol + " 0\r\na=rtpmap:0 PCMU/8000\r\n" + attributes;
}

struct RoleCase {
    const char* offered; // the offer's a=setup, "" for none
    const char* answered; // what we answer
    bool weAreClient;
};

class DtlsAnswerRole : public testing::TestWithParam<RoleCase> {};

TEST_P(DtlsAnswerRole, AnswerSetupAndRoleFollowTheOffer)
{
    const RoleCase& c = GetParam();
    QByteArray attrs = "a=fingerprint:" + kTheirs + "\r\n";
    // An empty string leaves the a=setup line out altogether instead of sending one without a
    // value.
    if (*c.offered)
        attrs += "a=setup:" + QByteArray(c.offered) + "\r\n";
    SdpNegotiator n;
    MediaNegotiation result;
    const QByteArray answer = n.createAnswer(offer(audio(attrs)), dtlsMedia(SrtpPolicy::Optional), &result);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(answer.contains("a=setup:" + QByteArray(c.answered) + "\r\n")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("a=fingerprint:" + kOurs.toLatin1() + "\r\n"));
    EXPECT_TRUE(result.dtls.on);
    // The side that answers active opens the handshake as client, so this flag and the setup line
    // checked above must agree.
    EXPECT_EQ(result.dtls.client, c.weAreClient);
    EXPECT_EQ(result.dtls.peerFingerprint, QString::fromLatin1(kTheirs));
}

// An actpass offer leaves the choice to us and we take active. A missing setup and holdconn are
// answered the same way; only an offer of active makes us the server.
INSTANTIATE_TEST_SUITE_P(Setup, DtlsAnswerRole,
                         testing::Values(RoleCase{"actpass", "active", true}, RoleCase{"active", "passive", false},
                                         RoleCase{"passive", "active", true}, RoleCase{"", "active", true},
                                         RoleCase{"holdconn", "active", true}));

struct OffererCase {
    const char* answered;
    bool weAreClient;
};

class DtlsOffererRole : public testing::TestWithParam<OffererCase> {};

TEST_P(DtlsOffererRole, OffererTakesTheRoleTheAnswerLeavesIt)
{
    SdpNegotiator n;
    const QByteArray ours = n.createOffer(dtlsMedia(SrtpPolicy::Optional));
    // Besides both values this pins their order: the setup line stands directly before the
    // fingerprint.
    EXPECT_TRUE(ours.contains("a=setup:actpass\r\na=fingerprint:" + kOurs.toLatin1() + "\r\n")) << ours.toStdString();
    QByteArray attrs = "a=fingerprint:" + kTheirs + "\r\n";
    if (*GetParam().answered)
        attrs += "a=setup:" + QByteArray(GetParam().answered) + "\r\n";
    const MediaNegotiation result = n.processAnswer(offer(audio(attrs)));
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.dtls.on);
    // The roles mirror each other: an answer of active makes us the server, one of passive makes
    // us the client.
    EXPECT_EQ(result.dtls.client, GetParam().weAreClient);
    // A re-offer keeps the role.
    const QByteArray again = n.createOffer(dtlsMedia(SrtpPolicy::Optional));
    // Once settled, the role is named in place of actpass. After an answer of active we are the
    // server, so the next offer from the same negotiator says passive.
    EXPECT_TRUE(again.contains(GetParam().weAreClient ? "a=setup:active\r\n" : "a=setup:passive\r\n"));
}

// An answer without setup, or with actpass, leaves the role open; in both cases we end up as the
// server.
INSTANTIATE_TEST_SUITE_P(Setup, DtlsOffererRole,
                         testing::Values(OffererCase{"active", false}, OffererCase{"passive", true},
                                         OffererCase{"", false}, OffererCase{"actpass", false}));

TEST(DtlsSdp, SessionLevelAttributesCountForEveryLine)
{
    SdpNegotiator n;
    MediaNegotiation result;
    // The audio line has no attributes of its own and the policy is Mandatory, so the negotiation
    // can succeed only if the session-level fingerprint is applied to it.
    n.createAnswer(offer(audio({}), "a=fingerprint:" + kTheirs + "\r\na=setup:actpass\r\n"),
                   dtlsMedia(SrtpPolicy::Mandatory), &result);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.dtls.on);
    EXPECT_TRUE(result.dtls.client);
}

TEST(DtlsSdp, OffersGoOnTheSecureProfileWithoutSdesKeys)
{
    SdpNegotiator n;
    EXPECT_TRUE(n.createOffer(dtlsMedia(SrtpPolicy::Mandatory)).contains("m=audio 40000 UDP/TLS/RTP/SAVP "));
    // Other stacks refuse a fingerprint on RTP/AVP: an optional DTLS offer takes the profile too,
    // and SDES keys, which have no place on it, stay out.
    for (const SrtpPolicy sdes : {SrtpPolicy::Disabled, SrtpPolicy::Optional, SrtpPolicy::Mandatory}) {
        LocalMedia both = dtlsMedia(SrtpPolicy::Optional);
        both.srtp = sdes;
        // A new negotiator for each policy, so that no earlier offer can influence the profile.
        const QByteArray sdp = SdpNegotiator().createOffer(both);
        EXPECT_TRUE(sdp.contains("m=audio 40000 UDP/TLS/RTP/SAVP ")) << sdp.toStdString();
        EXPECT_TRUE(sdp.contains("a=setup:actpass\r\na=fingerprint:" + kOurs.toLatin1())) << sdp.toStdString();
        EXPECT_FALSE(sdp.contains("a=crypto")) << sdp.toStdString();
    }
    // Without a certificate nothing of DTLS is offered.
    LocalMedia bare = dtlsMedia(SrtpPolicy::Optional);
    bare.dtlsFingerprint.clear();
    // The negotiator has offered DTLS before, yet clearing the fingerprint is enough to take the
    // setup line out of its next offer.
    EXPECT_FALSE(n.createOffer(bare).contains("a=setup"));
    EXPECT_FALSE(SdpNegotiator().createOffer(dtlsMedia(SrtpPolicy::Disabled)).contains("a=fingerprint"));
}

struct FallbackCase {
    SrtpPolicy policy;
    bool ok;
};

class DtlsFallback : public testing::TestWithParam<FallbackCase> {};

// Runs the missing fingerprint both ways, once in the answer to our offer and once in an offer we
// answer, and expects the same outcome from the policy in each.
TEST_P(DtlsFallback, PeerWithoutFingerprintGetsPlainRtpOnlyWhereAllowed)
{
    SdpNegotiator asker;
    asker.createOffer(dtlsMedia(GetParam().policy));
    const MediaNegotiation answered = asker.processAnswer(offer(audio({})));
    EXPECT_EQ(answered.ok, GetParam().ok);
    EXPECT_FALSE(answered.dtls.on);
    // A fall-back is reported only when the call goes on: Optional gives ok and fellBack,
    // Mandatory gives neither.
    EXPECT_EQ(answered.dtls.fellBack, GetParam().ok);

    SdpNegotiator answerer;
    MediaNegotiation result;
    const QByteArray answer = answerer.createAnswer(offer(audio({})), dtlsMedia(GetParam().policy), &result);
    EXPECT_EQ(result.ok, GetParam().ok);
    if (GetParam().ok) {
        EXPECT_FALSE(answer.contains("a=setup")) << answer.toStdString();
        EXPECT_FALSE(answer.contains("a=fingerprint"));
    } else {
        // 488 is SIP's Not Acceptable Here, the status for a media description that cannot be
        // agreed on.
        EXPECT_EQ(result.statusCode, 488);
    }
}

TEST(DtlsSdp, ReOffersKeepTheKeyingTheSessionAgreedOn)
{
    // Answered with DTLS: the re-offer keeps the profile and the role.
    SdpNegotiator keyed;
    // Each part uses one negotiator throughout, because the agreed keying is remembered in it
    // between the first exchange and the next offer.
    keyed.createOffer(dtlsMedia(SrtpPolicy::Optional));
    ASSERT_TRUE(
        keyed.processAnswer(offer(audio("a=setup:active\r\na=fingerprint:" + kTheirs + "\r\n", "UDP/TLS/RTP/SAVP")))
            .dtls.on);
    QByteArray again = keyed.createOffer(dtlsMedia(SrtpPolicy::Optional));
    EXPECT_TRUE(again.contains("m=audio 40000 UDP/TLS/RTP/SAVP ")) << again.toStdString();
    EXPECT_TRUE(again.contains("a=setup:passive\r\n")) << again.toStdString();

    // Answered plain: the re-offer is plain, or the peer would refuse the call's hold.
    SdpNegotiator plain;
    plain.createOffer(dtlsMedia(SrtpPolicy::Optional));
    // The local media still allows DTLS in the next offer, so it is the remembered fall-back that
    // makes that offer plain.
    ASSERT_TRUE(plain.processAnswer(offer(audio({}))).dtls.fellBack);
    again = plain.createOffer(dtlsMedia(SrtpPolicy::Optional));
    EXPECT_TRUE(again.contains("m=audio 40000 RTP/AVP ")) << again.toStdString();
    EXPECT_FALSE(again.contains("a=fingerprint")) << again.toStdString();

    // An SDES call we answered: its re-offers carry SDES keys, not DTLS.
    SdpNegotiator sdes;
    LocalMedia both = dtlsMedia(SrtpPolicy::Optional);
    // With SDES mandatory and DTLS optional, a first offer from this media would go out with DTLS.
    // Having answered an SDES offer is what turns the re-offer the other way.
    both.srtp = SrtpPolicy::Mandatory;
    MediaNegotiation result;
    sdes.createAnswer(
        offer(
            audio("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + QByteArray(30, 'k').toBase64() + "\r\n", "RTP/SAVP")),
        both, &result);
    ASSERT_TRUE(result.ok && result.srtp) << result.error.toStdString();
    again = sdes.createOffer(both);
    EXPECT_TRUE(again.contains("m=audio 40000 RTP/SAVP ")) << again.toStdString();
    EXPECT_TRUE(again.contains("a=crypto:")) << again.toStdString();
    EXPECT_FALSE(again.contains("a=fingerprint")) << again.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Policy, DtlsFallback,
                         testing::Values(FallbackCase{SrtpPolicy::Optional, true},
                                         FallbackCase{SrtpPolicy::Mandatory, false}));

TEST(DtlsSdp, OfferWithThreeOrMoreLinesIsAnsweredLineForLine)
{
    const QByteArray fp = "a=fingerprint:" + kTheirs + "\r\na=setup:actpass\r\n";
    // Four lines in order: video, audio with PCMU, a data channel, and a second audio line with
    // payload type 8. Our side has only PCMU on audio, so the line to take is the second.
    QByteArray lines = "m=video 42000 UDP/TLS/RTP/SAVP 96\r\na=rtpmap:96 VP8/90000\r\n" + fp
        + audio(fp, "UDP/TLS/RTP/SAVP") + "m=application 43000 UDP/DTLS/SCTP webrtc-datachannel\r\n" + fp
        + "m=audio 44000 RTP/AVP 8\r\n";
    SdpNegotiator n;
    MediaNegotiation result;
    const QByteArray answer = n.createAnswer(offer(lines), dtlsMedia(SrtpPolicy::Optional), &result);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.dtls.on);
    ASSERT_EQ(n.lines().size(), 4);
    // The index counts all media lines from 0, not just the audio ones, so the video line in front
    // makes it 1.
    EXPECT_EQ(n.audioLine(), 1);
    EXPECT_TRUE(answer.contains("m=audio 40000 UDP/TLS/RTP/SAVP 0\r\n")) << answer.toStdString();
    // The three DTLS lines offered each had a fingerprint. The answer holds one, so lines we do
    // not take get none.
    EXPECT_EQ(answer.count("a=fingerprint:"), 1);
}

TEST(DtlsSdp, SecureProfileWithoutOurDtlsIsRefused)
{
    SdpNegotiator n;
    MediaNegotiation result;
    LocalMedia plain = dtlsMedia(SrtpPolicy::Disabled);
    // The peer's fingerprint is valid here, but our policy is Disabled. An offer on the DTLS
    // profile is then refused, not answered as plain RTP.
    n.createAnswer(offer(audio("a=fingerprint:" + kTheirs + "\r\n", "UDP/TLS/RTP/SAVP")), plain, &result);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.statusCode, 488);
}

TEST(DtlsSdp, MalformedFingerprintCountsAsNone)
{
    // In turn: a SHA-256 value of 2 bytes instead of 32, a well-formed value under md5, a hash
    // name without a value, and 300 characters without a space.
    for (const QByteArray& bad :
         {QByteArray("sha-256 AB:CD"), QByteArray("md5 ") + QByteArray("AB:").repeated(15) + "AB",
          QByteArray("sha-256"), QByteArray(300, 'A')}) {
        SdpNegotiator n;
        MediaNegotiation result;
        n.createAnswer(offer(audio("a=fingerprint:" + bad + "\r\n")), dtlsMedia(SrtpPolicy::Optional), &result);
        // Under the Optional policy an unusable fingerprint acts like a missing one: the call
        // still succeeds, only without DTLS.
        EXPECT_TRUE(result.ok);
        EXPECT_FALSE(result.dtls.on) << bad.toStdString();
    }
}

} // namespace
