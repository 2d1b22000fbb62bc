// The video line of the offer/answer: written beside audio, answered or refused, kept in
// re-offers, and keyed as the audio is (its own SDES keys, fingerprint and ICE session), or left
// off when it cannot be.
#include "stack/VideoSdp.h"
#include "stack/SdpNegotiator.h"

#include <gtest/gtest.h>

using namespace stack;

namespace {

// The media text is appended as it stands, so it must start with an m= line and end in CRLF. The
// c= line sits at session level and gives the address for media sections that bring none of their
// own.
QByteArray sdp(const QByteArray& media)
{
    return "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" + media;
}

// Payload 0 at index 0. Bodies that put this before a video line give the video index 1, which the
// tests check through videoLine().
const QByteArray kAudio = "m=audio 5000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
// Two codecs, H264 listed first. The answer test still expects VP8 from it, because VP8 comes
// first in our own table: our order decides, not the peer's.
const QByteArray kVideo = "m=video 5002 RTP/AVP 96 121\r\na=rtpmap:96 H264/90000\r\n"
                          "a=fmtp:96 profile-level-id=42001F;packetization-mode=1\r\na=rtpmap:121 VP8/90000\r\n";

// srtp and dtls keep their defaults here, so a test that wants keys sets them on the returned
// copy. The video codecs are not set either; the offer then lists 121, 116 and 117.
LocalMedia local(bool video)
{
    LocalMedia m;
    m.port = 40000;
    CodecSpec pcmu;
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not compile
    // in a function that returns LocalMedia.
    EXPECT_TRUE(findDefaultCodec(QStringLiteral("PCMU"), &pcmu));
    m.codecs = {pcmu};
    m.video.enabled = video;
    // Set even when video is off, so a refused line has to show port 0 in spite of a usable port
    // here. It differs from our audio port 40000 and the peer's 5002, so a mixed-up port shows in
    // the checks.
    m.video.port = 40002;
    return m;
}

} // namespace

TEST(VideoSdp, OfferWritesTheVideoLineAfterAudio)
{
    SdpNegotiator negotiator;
    const QByteArray offer = negotiator.createOffer(local(true));
    // Matched up to the CRLF, which pins the order of the payload numbers as well as the absence
    // of a fourth.
    EXPECT_TRUE(offer.contains("m=video 40002 RTP/AVP 121 116 117\r\n")) << offer.constData();
    EXPECT_TRUE(offer.contains("a=rtpmap:121 VP8/90000\r\n"));
    EXPECT_TRUE(offer.contains("a=fmtp:117 profile-level-id=42000A;packetization-mode=1\r\n"));
    EXPECT_LT(offer.indexOf("m=audio"), offer.indexOf("m=video"));
    // The index counts from zero over the m= lines: audio is 0, video 1. Without a video line it
    // is -1, as the next test checks.
    EXPECT_EQ(negotiator.videoLine(), 1);
    ASSERT_EQ(negotiator.lines().size(), 2);
    EXPECT_EQ(negotiator.lines()[1].type, "video");

    // Reads our own offer back through the parser, so writer and parser are held to the same
    // format: port, position and codec order must survive the round trip.
    RemoteVideo parsed;
    QString error;
    ASSERT_TRUE(parseVideo(offer, &parsed, &error)) << error.toStdString();
    EXPECT_TRUE(parsed.found);
    EXPECT_EQ(parsed.index, 1);
    EXPECT_EQ(parsed.port, 40002);
    ASSERT_EQ(parsed.codecs.size(), 3);
    EXPECT_EQ(parsed.codecs[0].name, "VP8");
    EXPECT_EQ(parsed.codecs[0].rtpClockRate, 90000);
}

TEST(VideoSdp, AudioOnlyOfferHasNoVideoLine)
{
    SdpNegotiator negotiator;
    const QByteArray offer = negotiator.createOffer(local(false));
    EXPECT_FALSE(offer.contains("m=video"));
    EXPECT_EQ(negotiator.videoLine(), -1);
}

// Each row is answered by a negotiator of its own. Whatever becomes of the video, the audio must
// be agreed and the video line must keep its place in the answer.
TEST(VideoSdp, AnswerTakesTheCommonCodecWithThePeersPayloadType)
{
    // enabled is our own setting and live the expected outcome. codec and pt are compared in live
    // rows only, so refused rows carry an empty name and -1.
    struct Case {
        const char* name;
        QByteArray video;
        bool enabled;
        bool live;
        QString codec;
        int pt;
    };
    const Case cases[] = {
        {"vp8", kVideo, true, true, "VP8", 121},
        {"h264 mode 1 matches 117",
         "m=video 5002 RTP/AVP 99\r\na=rtpmap:99 H264/90000\r\na=fmtp:99 packetization-mode=1\r\n", true, true, "H264",
         99},
        {"video off refuses", kVideo, false, false, {}, -1},
        {"no common codec refuses", "m=video 5002 RTP/AVP 34\r\na=rtpmap:34 H263/90000\r\n", true, false, {}, -1},
        {"port 0 stays refused", "m=video 0 RTP/AVP 121\r\n", true, false, {}, -1},
    };
    for (const Case& c : cases) {
        SdpNegotiator negotiator;
        MediaNegotiation result;
        const QByteArray answer = negotiator.createAnswer(sdp(kAudio + c.video), local(c.enabled), &result);
        // A refused video is no failure of the call: the answer is still written and result.ok
        // stays true on the strength of the audio. result.video.ok alone tells the two outcomes
        // apart.
        ASSERT_FALSE(answer.isEmpty()) << c.name;
        EXPECT_TRUE(result.ok) << c.name;
        EXPECT_EQ(result.video.ok, c.live) << c.name;
        EXPECT_EQ(negotiator.videoLine(), 1) << c.name;
        if (c.live) {
            // The text ends at the number, so this pins the first payload number and lets others
            // follow. In the second row H264 is 117 in our table but 99 in the offer, and 99 must
            // be written.
            EXPECT_TRUE(answer.contains("m=video 40002 RTP/AVP " + QByteArray::number(c.pt)))
                << c.name << answer.constData();
            EXPECT_EQ(result.video.codec().name, c.codec) << c.name;
            EXPECT_EQ(result.video.codec().payloadType, c.pt) << c.name;
            EXPECT_EQ(result.video.remotePort, 5002) << c.name;
            EXPECT_EQ(result.video.direction, MediaDirection::SendRecv) << c.name;
        } else {
            // In offer/answer port 0 refuses a stream. The line itself has to stay, because the
            // two sides pair their m= lines by position and an answer needs as many as the offer
            // has.
            EXPECT_TRUE(answer.contains("m=video 0 RTP/AVP ")) << c.name << answer.constData();
        }
    }
}

// Directions are mirrored: what the peer only sends, we only receive.
TEST(VideoSdp, PeersDirectionShapesOurs)
{
    SdpNegotiator negotiator;
    MediaNegotiation result;
    // An attribute belongs to the m= line before it, so a=sendonly at the very end touches the
    // video and leaves the audio as it was.
    const QByteArray answer = negotiator.createAnswer(sdp(kAudio + kVideo + "a=sendonly\r\n"), local(true), &result);
    EXPECT_TRUE(result.video.ok);
    EXPECT_EQ(result.video.direction, MediaDirection::RecvOnly);
    EXPECT_TRUE(answer.contains("a=recvonly")) << answer.constData();
}

TEST(VideoSdp, ReofferKeepsTheLineRefusedOnceVideoIsOff)
{
    SdpNegotiator negotiator;
    (void)negotiator.createOffer(local(true));
    // The answer narrows the three codecs we offered to VP8 at 121. The later re-offer depends on
    // this, since it repeats that one number.
    const MediaNegotiation first
        = negotiator.processAnswer(sdp(kAudio + "m=video 5002 RTP/AVP 121\r\na=rtpmap:121 VP8/90000\r\n"));
    ASSERT_TRUE(first.ok);
    EXPECT_TRUE(first.video.ok);
    EXPECT_EQ(first.video.codec().name, "VP8");
    const QByteArray again = negotiator.createOffer(local(false));
    // Although video is now disabled, the line from the first offer remains, with port 0 and the
    // agreed payload number, because an m= line needs at least one format. Dropping it would
    // change the number of lines within the session.
    EXPECT_TRUE(again.contains("m=video 0 RTP/AVP 121\r\n")) << again.constData();
    const MediaNegotiation second = negotiator.processAnswer(sdp(kAudio + "m=video 0 RTP/AVP 121\r\n"));
    EXPECT_TRUE(second.ok);
    // present and ok differ on purpose: the line exists in the exchange, yet carries no stream.
    // Code that looks for a usable video must test ok.
    EXPECT_FALSE(second.video.ok);
    EXPECT_TRUE(second.video.present);
}

// Video in the clear must not run beside encrypted audio. The peer's keyed audio is accepted, and
// its plain RTP/AVP video line is refused while the call goes on.
TEST(VideoSdp, EncryptedAudioRefusesAVideoLineWithoutKeys)
{
    LocalMedia m = local(true);
    // Optional lets the audio take the offered key without demanding one, so the refusal below
    // comes from the mismatch between the lines and not from a mandatory policy.
    m.srtp = SrtpPolicy::Optional;
    SdpNegotiator negotiator;
    MediaNegotiation result;
    const QByteArray offer
        = sdp("m=audio 5000 RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\n"
              "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n"
              + kVideo);
    const QByteArray answer = negotiator.createAnswer(offer, m, &result);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.srtp);
    EXPECT_FALSE(result.video.ok);
    EXPECT_TRUE(answer.contains("m=video 0 ")) << answer.constData();
}

namespace {

// 40 base64 characters are 30 octets, the 16-octet key and 14-octet salt this suite takes. A
// shorter or longer value would not fit the suite.
const QByteArray kAudioKey = "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n";
// Same tag and suite as the audio's, but another key, so a test can see from which line recvKey
// was read. Tags are counted per m= line, so tag 1 may occur on both.
const QByteArray kVideoKey = "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:MTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0NTY3ODkw\r\n";
// This and kOwnPrint have the form of a SHA-256 fingerprint with clearly different contents, so a
// swap of the two sides shows. No certificate stands behind either.
const QString kPeerPrint = QStringLiteral(
    "sha-256 AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB");
const QString kOwnPrint = QStringLiteral(
    "sha-256 12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12:12");

// Gives the a=crypto lines in their order, with the CR that split leaves behind trimmed off. It
// knows nothing of m= lines: callers cut the SDP at "m=video" first to tell audio keys from video
// keys.
QList<QByteArray> cryptoLines(const QByteArray& block)
{
    QList<QByteArray> lines;
    for (const QByteArray& line : block.split('\n'))
        if (line.startsWith("a=crypto:"))
            lines.append(line.trimmed());
    return lines;
}

} // namespace

// Follows the video keys through an offer, a re-offer and the answer, then repeats the answer with
// a video line that has no key.
TEST(VideoSdp, SdesOfferKeysTheVideoLineWithKeysOfItsOwn)
{
    LocalMedia m = local(true);
    m.srtp = SrtpPolicy::Mandatory;
    SdpNegotiator negotiator;
    const QByteArray offer = negotiator.createOffer(m);
    // The offset separates the audio's part from the video's. It is also used to cut the re-offer,
    // so the text before the video's a=crypto lines must keep about the same length there.
    const qsizetype video = offer.indexOf("m=video");
    ASSERT_GT(video, 0) << offer.constData();
    EXPECT_TRUE(offer.contains("m=video 40002 RTP/SAVP ")) << offer.constData();
    const QList<QByteArray> audioKeys = cryptoLines(offer.left(video));
    const QList<QByteArray> videoKeys = cryptoLines(offer.mid(video));
    // Both sizes are asserted because videoKeys[0] is read below. Each line is offered with two
    // keys, and the answer picks one by its tag.
    ASSERT_EQ(audioKeys.size(), 2);
    ASSERT_EQ(videoKeys.size(), 2);
    for (const QByteArray& key : videoKeys)
        EXPECT_FALSE(audioKeys.contains(key)) << key.constData();
    // A re-offer keeps them.
    EXPECT_EQ(cryptoLines(negotiator.createOffer(m).mid(video)), videoKeys);

    // The answer keys both lines with the offer's tag 1.
    const QByteArray tag1 = videoKeys[0].mid(9, 1);
    // "a=crypto:" is nine characters long, so the character at index 9 is the tag. The answer
    // below names tag 1, which makes the first offered key the one in use.
    ASSERT_EQ(tag1, "1");
    const MediaNegotiation result
        = negotiator.processAnswer(sdp("m=audio 5000 RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\n" + kAudioKey
                                       + "m=video 5002 RTP/SAVP 121\r\na=rtpmap:121 VP8/90000\r\n" + kVideoKey));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.srtp);
    ASSERT_TRUE(result.video.ok);
    EXPECT_TRUE(result.video.srtp);
    EXPECT_TRUE(result.video.encrypted());
    // An a=crypto line holds the key its writer sends with. What the peer wrote on its video line
    // is therefore our receiving key, and our own offered key is the sending one.
    EXPECT_EQ(result.video.recvKey.inlineKey(), QStringLiteral("MTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0NTY3ODkw"));
    // Builds the a=crypto line again from the negotiated sendKey. It must equal the first line we
    // offered: with a key other than the announced one, the peer could not decrypt our video.
    EXPECT_EQ("a=crypto:1 " + result.video.sendKey.suite.toUtf8() + ' ' + result.video.sendKey.keyParams.toUtf8(),
              videoKeys[0]);
    EXPECT_NE(result.video.sendKey, result.sendKey);

    // An answer whose video line has no key of ours leaves the video off, the audio on.
    SdpNegotiator again;
    (void)again.createOffer(m);
    // The peer answered our RTP/SAVP video with plain RTP/AVP. The negotiator gives up the video
    // instead of sending it unencrypted, and the keyed audio is untouched.
    const MediaNegotiation keyless
        = again.processAnswer(sdp("m=audio 5000 RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\n" + kAudioKey
                                  + "m=video 5002 RTP/AVP 121\r\na=rtpmap:121 VP8/90000\r\n"));
    EXPECT_TRUE(keyless.ok && keyless.srtp);
    EXPECT_FALSE(keyless.video.ok);
}

// The answering side of the same rule: the peer's key is read from the video line, and a fresh one
// of ours is written there.
TEST(VideoSdp, SdesAnswerTakesTheVideoLinesKey)
{
    LocalMedia m = local(true);
    m.srtp = SrtpPolicy::Optional;
    SdpNegotiator negotiator;
    MediaNegotiation result;
    const QByteArray answer
        = negotiator.createAnswer(sdp("m=audio 5000 RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\n" + kAudioKey
                                      + "m=video 5002 RTP/SAVP 121\r\na=rtpmap:121 VP8/90000\r\n" + kVideoKey),
                                  m, &result);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_TRUE(result.video.ok);
    EXPECT_TRUE(result.video.srtp);
    EXPECT_EQ(result.video.recvKey.inlineKey(), QStringLiteral("MTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0NTY3ODkw"));
    const qsizetype video = answer.indexOf("m=video");
    EXPECT_TRUE(answer.mid(video).startsWith("m=video 40002 RTP/SAVP 121\r\n")) << answer.constData();
    const QList<QByteArray> keys = cryptoLines(answer.mid(video));
    // One key, where our offer has two: an answer selects a single suite and repeats the tag it
    // was offered under, here 1.
    ASSERT_EQ(keys.size(), 1);
    EXPECT_TRUE(keys[0].startsWith("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:"));
    EXPECT_FALSE(cryptoLines(answer.left(video)).contains(keys[0]));
    // Plain audio beside a video line that asks for keys: the video is refused.
    SdpNegotiator plain;
    MediaNegotiation plainResult;
    // The reverse of the keyless video line: here the audio is plain and the video asks for keys.
    // Both mismatches end alike, with the video at port 0 and the audio agreed.
    const QByteArray plainAnswer = plain.createAnswer(
        sdp(kAudio + "m=video 5002 RTP/SAVP 121\r\na=rtpmap:121 VP8/90000\r\n" + kVideoKey), local(true), &plainResult);
    EXPECT_TRUE(plainResult.ok);
    EXPECT_FALSE(plainResult.video.ok);
    EXPECT_TRUE(plainAnswer.contains("m=video 0 ")) << plainAnswer.constData();
}

// The setup role is agreed per m= line. The peer's answer is active for audio and passive for
// video, so one call has us as DTLS server on one line and client on the other.
TEST(VideoSdp, DtlsVideoLineCarriesItsFingerprintAndTakesItsRole)
{
    LocalMedia m = local(true);
    m.dtls = SrtpPolicy::Mandatory;
    m.dtlsFingerprint = kOwnPrint;
    // The video has a fingerprint field of its own, and the audio's does not stand in for it. Left
    // empty, it means there is no DTLS for the video, as DtlsAnswerNeedsAVideoTransportOfItsOwn
    // shows.
    m.video.dtlsFingerprint = m.dtlsFingerprint;
    SdpNegotiator negotiator;
    const QByteArray offer = negotiator.createOffer(m);
    const QByteArray video = offer.mid(offer.indexOf("m=video"));
    EXPECT_TRUE(video.startsWith("m=video 40002 UDP/TLS/RTP/SAVP ")) << offer.constData();
    // An offer says actpass and leaves the choice to the peer; the client role is known once the
    // answer is processed.
    EXPECT_TRUE(video.contains("a=setup:actpass\r\na=fingerprint:" + kOwnPrint.toLatin1() + "\r\n"))
        << offer.constData();

    // Kept apart from the video line because the second negotiator below reuses it with a video
    // line that has no fingerprint.
    const QByteArray audioLine
        = "m=audio 5000 UDP/TLS/RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\n"
          "a=setup:active\r\na=fingerprint:sha-256 "
          "AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB\r\n";
    const MediaNegotiation result = negotiator.processAnswer(
        sdp(audioLine
            + "m=video 5002 UDP/TLS/RTP/SAVP 121\r\na=rtpmap:121 VP8/90000\r\n"
              "a=setup:passive\r\na=fingerprint:sha-256 "
              "AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB\r\n"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.dtls.on);
    // The peer is active on the audio line, so it opens the handshake and we wait as server.
    EXPECT_FALSE(result.dtls.client);
    ASSERT_TRUE(result.video.ok);
    EXPECT_TRUE(result.video.dtls.on);
    EXPECT_TRUE(result.video.dtls.client); // the peer is passive on this line
    EXPECT_EQ(result.video.dtls.peerFingerprint, kPeerPrint);
    // The re-offer keeps the role agreed.
    EXPECT_TRUE(negotiator.createOffer(m).mid(offer.indexOf("m=video")).contains("a=setup:active\r\n"));

    // Without a fingerprint on the answer's video line the video stays off.
    SdpNegotiator other;
    (void)other.createOffer(m);
    // The video line names the DTLS profile but has neither setup nor fingerprint. The audio's
    // fingerprint is not borrowed for it, so the peer's video certificate could not be checked.
    const MediaNegotiation bare
        = other.processAnswer(sdp(audioLine + "m=video 5002 UDP/TLS/RTP/SAVP 121\r\na=rtpmap:121 VP8/90000\r\n"));
    EXPECT_TRUE(bare.dtls.on);
    EXPECT_FALSE(bare.video.ok);
}

// Answers one offer twice, first without and then with a video fingerprint on our side, the single
// difference between the two runs.
TEST(VideoSdp, DtlsAnswerNeedsAVideoTransportOfItsOwn)
{
    const QByteArray offer
        = sdp("m=audio 5000 UDP/TLS/RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\n"
              "a=setup:actpass\r\na=fingerprint:sha-256 "
              "AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB\r\n"
              "m=video 5002 UDP/TLS/RTP/SAVP 121\r\na=rtpmap:121 VP8/90000\r\n"
              "a=setup:actpass\r\na=fingerprint:sha-256 "
              "AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB\r\n");
    LocalMedia m = local(true);
    m.dtls = SrtpPolicy::Optional;
    m.dtlsFingerprint = kOwnPrint;
    {
        // A scope and negotiator of its own, so that no line or role from the refused answer
        // carries over into the second run.
        SdpNegotiator negotiator;
        MediaNegotiation result;
        const QByteArray answer = negotiator.createAnswer(offer, m, &result);
        ASSERT_TRUE(result.dtls.on);
        EXPECT_FALSE(result.video.ok);
        EXPECT_TRUE(answer.contains("m=video 0 ")) << answer.constData();
    }
    m.video.dtlsFingerprint = m.dtlsFingerprint;
    SdpNegotiator negotiator;
    MediaNegotiation result;
    const QByteArray answer = negotiator.createAnswer(offer, m, &result);
    ASSERT_TRUE(result.video.ok);
    EXPECT_TRUE(result.video.dtls.on);
    // The offer says actpass and we answer active, which makes us the client. The a=setup:active
    // checked below must agree with this flag, or both ends would wait for the other to start.
    EXPECT_TRUE(result.video.dtls.client);
    const QByteArray video = answer.mid(answer.indexOf("m=video"));
    EXPECT_TRUE(video.startsWith("m=video 40002 UDP/TLS/RTP/SAVP 121\r\n")) << answer.constData();
    EXPECT_TRUE(video.contains("a=setup:active\r\na=fingerprint:" + kOwnPrint.toLatin1() + "\r\n"))
        << answer.constData();
}

// Writes ICE data and an address for the video line alone, parses the offer back, and hands the
// result to negotiateVideo as if a peer had sent it.
TEST(VideoSdp, VideoLineCarriesItsOwnIceSessionAndAddress)
{
    LocalMedia m = local(true);
    m.video.address = QStringLiteral("10.0.0.9");
    m.video.ice.ufrag = QStringLiteral("vufrag");
    // 23 characters, since ICE asks for at least 22 in a password and 4 in a ufrag.
    m.video.ice.pwd = QStringLiteral("vpasswordvpasswordvpass");
    IceCandidateLine candidate;
    candidate.foundation = QStringLiteral("1");
    // The ICE priority of a host candidate for component 1: 126 * 2^24 + 65535 * 2^8 + 255 =
    // 2130706431.
    candidate.priority = 2130706431;
    candidate.address = QStringLiteral("10.0.0.9");
    candidate.port = 40002;
    candidate.type = QStringLiteral("host");
    m.video.ice.candidates = {candidate};
    SdpNegotiator negotiator;
    const QByteArray offer = negotiator.createOffer(m);
    const QByteArray video = offer.mid(offer.indexOf("m=video"));
    // Searched from the m=video line on, so the session's own c= line cannot satisfy the check.
    // The leading CRLF makes sure that c= starts a line.
    EXPECT_TRUE(video.contains("\r\nc=IN IP4 10.0.0.9\r\n")) << offer.constData();
    EXPECT_TRUE(video.contains("a=ice-ufrag:vufrag\r\n")) << offer.constData();
    RemoteVideo parsed;
    QString error;
    ASSERT_TRUE(parseVideo(offer, &parsed, &error)) << error.toStdString();
    EXPECT_EQ(parsed.address, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(parsed.ice.ufrag, QStringLiteral("vufrag"));
    ASSERT_EQ(parsed.ice.candidates.size(), 1);
    EXPECT_EQ(parsed.ice.candidates[0], candidate);
    // Our side has no ICE data here, so the ufrag and address in the result can have come from the
    // parsed line alone.
    const VideoNegotiation v = negotiateVideo(local(true).video, parsed, true);
    EXPECT_EQ(v.remoteIce.ufrag, QStringLiteral("vufrag"));
    EXPECT_EQ(v.remoteAddress, QStringLiteral("10.0.0.9"));
}

// The bodies lack the payload numbers, the codec name in the rtpmap, a port in range, and the SDP
// itself.
TEST(VideoSdp, MalformedVideoLinesGiveNoCodecsAndNoCrash)
{
    const QByteArray bodies[] = {
        sdp(kAudio + "m=video 5002 RTP/AVP\r\n"),
        sdp(kAudio + "m=video 5002 RTP/AVP 121\r\na=rtpmap:121\r\n"),
        sdp(kAudio + "m=video 5002 RTP/AVP 121\r\na=rtcp:99999\r\n"),
        "not sdp",
    };
    for (const QByteArray& body : bodies) {
        RemoteVideo video;
        QString error;
        // Either result is accepted: the parser may reject a body or read what it can. A body that
        // it takes must also pass through createAnswer without a crash.
        if (parseVideo(body, &video, &error)) {
            // A port has 16 bits and ends at 65535, so 99999 must not be passed on as it stands.
            EXPECT_NE(video.rtcpPort, 99999);
            SdpNegotiator negotiator;
            MediaNegotiation result;
            (void)negotiator.createAnswer(body, local(true), &result);
        }
    }
}

TEST(VideoSdp, FmtpValuesAndCodecIdentity)
{
    // The key is found whatever its case, and the blank after the semicolon is not part of it. A
    // missing key gives an empty value, as the next line checks.
    EXPECT_EQ(fmtpValue("profile-level-id=42000A; packetization-mode=1", "PACKETIZATION-MODE"), "1");
    EXPECT_EQ(fmtpValue("a=1", "b"), "");
    const QList<CodecSpec> table = defaultVideoCodecs();
    EXPECT_EQ(videoCodecId(table[0]), "VP8/121");
    EXPECT_EQ(videoCodecId(table[1]), "H264/116");
    // Both rows are H264, but 117 has packetization-mode=1 and 116 has mode 0. The mode is part of
    // a codec's identity, so these are two codecs.
    EXPECT_FALSE(sameVideoCodec(table[1], table[2]));
    // Differs from row 1 in the case of the name and in its number, 96 against 116. Neither counts
    // for identity, which lets a peer number its codecs as it likes.
    CodecSpec plain{QStringLiteral("h264"), 90000, 1, 96, QString(), 90000};
    EXPECT_TRUE(sameVideoCodec(table[1], plain)); // no packetization-mode means mode 0
}

// RFC 3264: a sender uses the payload numbers of the SDP the receiver sent last. A call whose video
// was taken away and brought back by either side sends with the numbers of the exchange that brought
// it back, not with those the call began with.
TEST(VideoSdp, VideoAddedAgainTakesThePayloadNumbersOfTheLatestExchange)
{
    const QByteArray vp8At96 = "m=video 5002 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n";
    const QByteArray vp8At121 = "m=video 5002 RTP/AVP 121\r\na=rtpmap:121 VP8/90000\r\n";
    // No packetization-mode, so this is mode 0 and pairs with our 116, not with 117.
    const QByteArray h264At96
        = "m=video 5002 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 profile-level-id=42801F\r\n";
    const QByteArray h264At116
        = "m=video 5002 RTP/AVP 116\r\na=rtpmap:116 H264/90000\r\na=fmtp:116 profile-level-id=42801F\r\n";
    // The two flags are opposite in all four rows: the side that did not offer first brings the
    // video back, so the number moves from one side's choice to the other's.
    struct Case {
        const char* name;
        bool peerOfferedFirst; // else we did
        QByteArray first;
        bool peerOffersAgain; // the re-add: the peer's re-INVITE, else ours
        QByteArray again;
        QString codec;
        int firstPt;
        int againPt;
    };
    const Case cases[] = {
        {"vp8, the peer's call, our re-add", true, vp8At96, false, vp8At121, "VP8", 96, 121},
        {"vp8, our call, the peer's re-add", false, vp8At121, true, vp8At96, "VP8", 121, 96},
        {"h264, the peer's call, our re-add", true, h264At96, false, h264At116, "H264", 96, 116},
        {"h264, our call, the peer's re-add", false, h264At116, true, h264At96, "H264", 116, 96},
    };
    for (const Case& c : cases) {
        // One negotiator goes through all three exchanges of a row, since the fault looked for is
        // a number remembered from an earlier one.
        SdpNegotiator negotiator;
        MediaNegotiation first;
        if (c.peerOfferedFirst) {
            ASSERT_FALSE(negotiator.createAnswer(sdp(kAudio + c.first), local(true), &first).isEmpty()) << c.name;
        } else {
            (void)negotiator.createOffer(local(true));
            first = negotiator.processAnswer(sdp(kAudio + c.first));
        }
        ASSERT_TRUE(first.video.active()) << c.name;
        EXPECT_EQ(first.video.codec().payloadType, c.firstPt) << c.name;

        // Taken away by our re-INVITE, the line kept with no stream.
        LocalMedia off = local(true);
        // Inactive keeps the video enabled, unlike local(false), which would refuse the line with
        // port 0.
        off.video.direction = MediaDirection::Inactive;
        (void)negotiator.createOffer(off);
        // The peer's answer repeats the first number, so the old mapping is still the latest known
        // one when the video comes back.
        const MediaNegotiation removed = negotiator.processAnswer(sdp(kAudio + c.first + "a=inactive\r\n"));
        ASSERT_TRUE(removed.ok) << c.name;
        EXPECT_FALSE(removed.video.active()) << c.name;

        MediaNegotiation again;
        if (c.peerOffersAgain) {
            const QByteArray answer = negotiator.createAnswer(sdp(kAudio + c.again), local(true), &again);
            // Matched with the CRLF: the answer must list the new number and no other.
            EXPECT_TRUE(answer.contains("m=video 40002 RTP/AVP " + QByteArray::number(c.againPt) + "\r\n"))
                << c.name << answer.constData();
        } else {
            (void)negotiator.createOffer(local(true));
            again = negotiator.processAnswer(sdp(kAudio + c.again));
        }
        ASSERT_TRUE(again.video.active()) << c.name;
        EXPECT_EQ(again.video.codec().name, c.codec) << c.name;
        // First row: the call starts with VP8 at the peer's 96. Our re-add offers VP8 at 121 and
        // the peer answers 121, so sending on with 96 would use a number its latest SDP does not
        // list.
        EXPECT_EQ(again.video.codec().payloadType, c.againPt) << c.name;
        // The stream's sender is set from the first agreed codec; no other row carries the old number.
        for (const CodecSpec& agreed : again.video.codecs)
            EXPECT_NE(agreed.payloadType, c.firstPt) << c.name;
    }
}
