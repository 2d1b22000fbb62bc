/*
 * Builds SDP offers and answers as text and checks what SdpNegotiator writes, accepts and refuses.
 * For an incoming offer, createAnswer takes the peer's body with our LocalMedia, returns the
 * answer and fills a MediaNegotiation. For an outgoing one, createOffer comes first and
 * processAnswer follows on the same object, because the negotiator keeps its offer, keys and
 * version between calls. The static parseAudio needs no such state and is used to read bodies
 * back. Variations in codecs, direction and keys are laid out as tables, each run by one
 * parameterized test.
 */
#include "stack/SdpNegotiator.h"

#include <gtest/gtest.h>

using namespace stack;

namespace {

QByteArray sdp(const QByteArray& media, const QByteArray& address = "127.0.0.1")
{
    return "v=0\r\no=peer 1 1 IN IP4 " + address + "\r\ns=-\r\nc=IN IP4 " + address + "\r\nt=0 0\r\n" + media;
}

// Our side of a negotiation, on port 40000, which many checks below rely on. With no codecs named,
// LocalMedia keeps its own default list; otherwise the list is replaced in the order given, and
// that order is our preference. A name missing from the default table is reported as a test
// failure at this point.
LocalMedia localMedia(QList<QString> codecs = {}, SrtpPolicy srtp = SrtpPolicy::Disabled)
{
    LocalMedia local;
    local.port = 40000;
    if (!codecs.isEmpty()) {
        local.codecs.clear();
        for (const QString& name : codecs) {
            CodecSpec c;
            EXPECT_TRUE(findDefaultCodec(name, &c)) << name.toStdString();
            local.codecs.append(c);
        }
    }
    local.srtp = srtp;
    return local;
}

// Gives entries such as "PCMU:0", so one list comparison covers the codecs, their order and their
// payload types. Rates and fmtp are not part of it.
QStringList names(const QList<CodecSpec>& codecs)
{
    QStringList out;
    for (const CodecSpec& c : codecs)
        out << QStringLiteral("%1:%2").arg(c.name).arg(c.payloadType);
    return out;
}

} // namespace

TEST(SdpNegotiator, OfferCarriesTheCodecTableAndParsesBack)
{
    SdpNegotiator negotiator;
    const QByteArray offer = negotiator.createOffer(localMedia());
    // The first seven numbers are the codecs in order of preference. 101 and 102 are the telephone
    // events, one at 8000 for the narrowband codecs and one at 48000 to match opus.
    EXPECT_TRUE(offer.contains("m=audio 40000 RTP/AVP 120 18 0 8 9 3 97 101 102\r\n")) << offer.constData();
    EXPECT_TRUE(offer.contains("a=rtpmap:120 opus/48000/2\r\n"));
    EXPECT_TRUE(offer.contains("a=fmtp:18 annexb=no\r\n"));
    EXPECT_TRUE(offer.contains("a=rtpmap:101 telephone-event/8000\r\n"));
    EXPECT_TRUE(offer.contains("a=rtpmap:102 telephone-event/48000\r\n"));
    EXPECT_TRUE(offer.contains("a=ptime:20\r\n"));
    EXPECT_TRUE(offer.contains("a=sendrecv\r\n"));
    // localMedia leaves SRTP disabled unless told otherwise, so no key may appear in the offer.
    EXPECT_FALSE(offer.contains("a=crypto"));

    RemoteAudio parsed;
    QString error;
    ASSERT_TRUE(SdpNegotiator::parseAudio(offer, &parsed, &error)) << error.toStdString();
    // Nine payload types were offered but seven codecs come back: telephone events are reported
    // apart from the codecs.
    EXPECT_EQ(names(parsed.codecs),
              QStringList({"opus:120", "G729:18", "PCMU:0", "PCMA:8", "G722:9", "GSM:3", "speex:97"}));
    EXPECT_EQ(parsed.telephoneEventPayloadType, 101);
    EXPECT_EQ(parsed.port, 40000);
    // The offer has no rtcp attribute for the default setup, so the port is derived as the RTP
    // port plus one, 40000 + 1.
    EXPECT_EQ(parsed.rtcpPort, 40001);
}

// One offer from a peer and the answer we should give. An empty ours means the default codec
// table, and telephoneEvent is -1 when no event type is agreed. For a refused offer the last two
// fields are not looked at.
struct AnswerCase {
    // Also becomes part of the test's name, so it must be unique within its table and hold just
    // letters, digits or underscores.
    const char* label;
    QByteArray media;
    QList<QString> ours;
    int status; // 200 or the rejection
    QStringList codecs;
    int telephoneEvent;
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter. Without it, the
// output would show the raw bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.label; }

class SdpAnswerTable : public testing::TestWithParam<AnswerCase> {};

TEST_P(SdpAnswerTable, AnswersInOurOrderWithThePeersTypes)
{
    const AnswerCase& c = GetParam();
    SdpNegotiator negotiator;
    MediaNegotiation result;
    const QByteArray answer = negotiator.createAnswer(sdp(c.media), localMedia(c.ours), &result);
    // A refusal is reported through the status code, with no answer body to send. The checks
    // beyond this block need an accepted offer, hence the early return.
    if (c.status != 200) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.statusCode, c.status);
        EXPECT_TRUE(answer.isEmpty());
        return;
    }
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(names(result.codecs), c.codecs);
    EXPECT_EQ(result.telephoneEventPayloadType, c.telephoneEvent);
    RemoteAudio parsed;
    QString error;
    // result and the returned text are separate outputs. Reading the text back makes sure that the
    // peer is told the same codecs as our side will use.
    ASSERT_TRUE(SdpNegotiator::parseAudio(answer, &parsed, &error));
    EXPECT_EQ(names(parsed.codecs), c.codecs);
}

// Order comes from us and numbers from the peer: 8 0 9 against PCMU, G722, PCMA gives 0, 9, 8, and
// opus is answered as the peer's 111, not our 120. When opus leads and events exist at both rates,
// 110 at 48000 wins over 96 at 8000; with just the 8000 one offered, 96 is taken. Types 18 and 3
// are known without an rtpmap line. A codec must match in rate too, so speex/16000 is passed over
// for speex/8000. Having nothing in common, or no audio line, gives 488.
INSTANTIATE_TEST_SUITE_P(
    Cases, SdpAnswerTable,
    testing::Values(
        AnswerCase{"PreferenceOrder",
                   "m=audio 5000 RTP/AVP 8 0 9\r\n",
                   {"PCMU", "G722", "PCMA"},
                   200,
                   {"PCMU:0", "G722:9", "PCMA:8"},
                   -1},
        AnswerCase{"DynamicOpus",
                   "m=audio 5000 RTP/AVP 111 0 96\r\na=rtpmap:111 opus/48000/2\r\na=rtpmap:96 telephone-event/8000\r\n",
                   {},
                   200,
                   {"opus:111", "PCMU:0"},
                   96},
        AnswerCase{
            "EventAtTheCodecRate",
            "m=audio 5000 RTP/AVP 111 96 110\r\na=rtpmap:111 opus/48000/2\r\na=rtpmap:96 telephone-event/8000\r\n"
            "a=rtpmap:110 telephone-event/48000\r\n",
            {},
            200,
            {"opus:111"},
            110},
        AnswerCase{"StaticWithoutRtpmap", "m=audio 5000 RTP/AVP 18 3\r\n", {}, 200, {"G729:18", "GSM:3"}, -1},
        AnswerCase{"NoCommonCodec", "m=audio 5000 RTP/AVP 2 102\r\na=rtpmap:102 AMR/8000\r\n", {}, 488, {}, -1},
        AnswerCase{"NoAudioLine", "m=video 5000 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n", {}, 488, {}, -1},
        AnswerCase{"Speex8000Only",
                   "m=audio 5000 RTP/AVP 98 99\r\na=rtpmap:98 speex/16000\r\na=rtpmap:99 speex/8000\r\n",
                   {},
                   200,
                   {"speex:99"},
                   -1}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.label); });

// attribute is a complete line including its CRLF, or empty when the peer states no direction.
// ours and expected are both seen from our side, so a peer's sendonly turns into our RecvOnly.
struct DirectionCase {
    const char* label;
    QByteArray attribute;
    QByteArray address;
    MediaDirection ours;
    MediaDirection expected;
    bool remoteHold;
    MediaStatus mediaStatus;
};

void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.label; }

class SdpDirectionTable : public testing::TestWithParam<DirectionCase> {};

TEST_P(SdpDirectionTable, NegotiatesDirectionAndSeesRemoteHold)
{
    const DirectionCase& c = GetParam();
    SdpNegotiator negotiator;
    LocalMedia local = localMedia({"PCMU"});
    local.direction = c.ours;
    MediaNegotiation result;
    // The attribute is added after the m= line and therefore applies to the media section, while
    // the address is set for the session.
    const QByteArray answer
        = negotiator.createAnswer(sdp("m=audio 5000 RTP/AVP 0\r\n" + c.attribute, c.address), local, &result);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.direction, c.expected);
    EXPECT_EQ(result.remoteHold, c.remoteHold);
    EXPECT_EQ(result.mediaStatus(), c.mediaStatus);
    // The answer must state the negotiated direction, not the one we asked for: with the peer on
    // sendonly and us on SendRecv, it says recvonly.
    EXPECT_TRUE(answer.contains("a=" + directionName(c.expected).toUtf8() + "\r\n")) << answer.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SdpDirectionTable,
    testing::Values(DirectionCase{"Default", "", "127.0.0.1", MediaDirection::SendRecv, MediaDirection::SendRecv, false,
                                  MediaStatus::Active},
                    DirectionCase{"PeerHoldsSendOnly", "a=sendonly\r\n", "127.0.0.1", MediaDirection::SendRecv,
                                  MediaDirection::RecvOnly, true, MediaStatus::RemoteHold},
                    DirectionCase{"PeerHoldsInactive", "a=inactive\r\n", "127.0.0.1", MediaDirection::SendRecv,
                                  MediaDirection::Inactive, true, MediaStatus::RemoteHold},
                    DirectionCase{"PeerHoldsZeroAddress", "", "0.0.0.0", MediaDirection::SendRecv,
                                  MediaDirection::RecvOnly, true, MediaStatus::RemoteHold},
                    DirectionCase{"PeerRecvOnly", "a=recvonly\r\n", "127.0.0.1", MediaDirection::SendRecv,
                                  MediaDirection::SendOnly, false, MediaStatus::Active},
                    DirectionCase{"WeHold", "a=sendrecv\r\n", "127.0.0.1", MediaDirection::SendOnly,
                                  MediaDirection::SendOnly, false, MediaStatus::LocalHold},
                    DirectionCase{"BothHold", "a=sendonly\r\n", "127.0.0.1", MediaDirection::SendOnly,
                                  MediaDirection::Inactive, true, MediaStatus::LocalHold}),
    [](const testing::TestParamInfo<DirectionCase>& info) { return std::string(info.param.label); });

// status and srtp are separate because an accepted offer can still end up unencrypted: 200 with
// srtp false is the fallback to plain media.
struct CryptoCase {
    const char* label;
    QByteArray media;
    SrtpPolicy ours;
    int status;
    bool srtp;
};

void PrintTo(const CryptoCase& c, std::ostream* os) { *os << c.label; }

class SdpCryptoTable : public testing::TestWithParam<CryptoCase> {};

TEST_P(SdpCryptoTable, AnswersCryptoByPolicy)
{
    const CryptoCase& c = GetParam();
    SdpNegotiator negotiator;
    MediaNegotiation result;
    const QByteArray answer = negotiator.createAnswer(sdp(c.media), localMedia({"PCMU"}, c.ours), &result);
    if (c.status != 200) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.statusCode, c.status);
        return;
    }
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.srtp, c.srtp);
    // A crypto line in the answer tells the peer to encrypt, so it has to appear exactly when
    // result says that SRTP is in use.
    EXPECT_EQ(answer.contains("a=crypto:"), c.srtp);
    if (c.srtp) {
        // The key in the peer's line protects what the peer sends, which makes it our receiving
        // key. The lifetime and MKI parts after the first bar are not included in inlineKey().
        EXPECT_EQ(result.recvKey.inlineKey(), QStringLiteral("WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz"));
        // The answer refers to the accepted line by its tag and suite, so both are repeated from
        // the offer, while the key itself must be our own.
        EXPECT_EQ(result.sendKey.tag, result.recvKey.tag);
        EXPECT_EQ(result.sendKey.suite, result.recvKey.suite);
        EXPECT_NE(result.sendKey.inlineKey(), result.recvKey.inlineKey());
        // AES_CM_128 suites use a 16-byte master key and a 14-byte salt, which are joined before
        // the base64 step: 30 bytes.
        EXPECT_EQ(QByteArray::fromBase64(result.sendKey.inlineKey().toLatin1()).size(), 30);
    }
}

// The tag is 2 rather than 1, so an answer that numbered its lines from 1 instead of repeating the
// peer's tag would fail the tag comparison above.
const QByteArray kCrypto80
    = "a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4\r\n";

// Optional takes a usable key and otherwise goes on without one, whether the suite is unknown, the
// line malformed or the key too short: eight base64 characters hold at most six bytes of the 30
// needed. Mandatory answers 488 in the cases where no usable key is found. Disabled depends on the
// profile. A key offered under RTP/AVP is optional and can be ignored, but RTP/SAVP demands
// encryption, so that offer is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SdpCryptoTable,
    testing::Values(CryptoCase{"OptionalTakesOfferedKey", "m=audio 5000 RTP/AVP 0\r\n" + kCrypto80,
                               SrtpPolicy::Optional, 200, true},
                    CryptoCase{"MandatoryTakesOfferedKey", "m=audio 5000 RTP/SAVP 0\r\n" + kCrypto80,
                               SrtpPolicy::Mandatory, 200, true},
                    CryptoCase{"DisabledIgnoresBestEffortKey", "m=audio 5000 RTP/AVP 0\r\n" + kCrypto80,
                               SrtpPolicy::Disabled, 200, false},
                    CryptoCase{"DisabledRefusesSecureProfile", "m=audio 5000 RTP/SAVP 0\r\n" + kCrypto80,
                               SrtpPolicy::Disabled, 488, false},
                    CryptoCase{"MandatoryRefusesPlain", "m=audio 5000 RTP/AVP 0\r\n", SrtpPolicy::Mandatory, 488,
                               false},
                    CryptoCase{"OptionalFallsBackOnUnknownSuite",
                               "m=audio 5000 RTP/AVP 0\r\na=crypto:1 F8_128_HMAC_SHA1_80 "
                               "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n",
                               SrtpPolicy::Optional, 200, false},
                    CryptoCase{"MalformedCryptoIgnored", "m=audio 5000 RTP/AVP 0\r\na=crypto:x\r\n",
                               SrtpPolicy::Optional, 200, false},
                    CryptoCase{"ShortKeyIgnored",
                               "m=audio 5000 RTP/AVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:c2hvcnQ=\r\n",
                               SrtpPolicy::Optional, 200, false},
                    CryptoCase{"ShortKeyRefusedWhenMandatory",
                               "m=audio 5000 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:c2hvcnQ=\r\n",
                               SrtpPolicy::Mandatory, 488, false}),
    [](const testing::TestParamInfo<CryptoCase>& info) { return std::string(info.param.label); });

TEST(SdpNegotiator, CodecsAreFoundByThePolicyNames)
{
    // These names have the form name/rate/channels and must come back unchanged from id(). They
    // are not the rtpmap spelling: opus is found as 48000/1 here, while its offer line reads
    // opus/48000/2.
    for (const char* id :
         {"PCMU/8000/1", "PCMA/8000/1", "G722/16000/1", "GSM/8000/1", "G729/8000/1", "speex/8000/1", "opus/48000/1"}) {
        CodecSpec c;
        ASSERT_TRUE(findDefaultCodec(QString::fromLatin1(id), &c)) << id;
        EXPECT_EQ(c.id(), QString::fromLatin1(id));
    }
    CodecSpec c;
    // AMR is not in the default table, so the AMR test below has to build its codec entry by hand.
    EXPECT_FALSE(findDefaultCodec("AMR/8000/1", &c));
    EXPECT_FALSE(findDefaultCodec("iLBC/8000/1", &c));
}

TEST(SdpNegotiator, RtcpPortTravelsWhenItIsNotTheNextOne)
{
    SdpNegotiator negotiator;
    LocalMedia local = localMedia({"PCMU"});
    // Any port but 40001, the one after our RTP port, has to be written out, because the peer
    // would otherwise assume 40001.
    local.rtcpPort = 40007;
    const QByteArray offer = negotiator.createOffer(local);
    EXPECT_TRUE(offer.contains("a=rtcp:40007\r\n"));
    RemoteAudio parsed;
    QString error;
    ASSERT_TRUE(SdpNegotiator::parseAudio(offer, &parsed, &error));
    EXPECT_EQ(parsed.rtcpPort, 40007);
    // Back to RTP port plus one: the attribute would say nothing new and is left out.
    local.rtcpPort = 40001;
    EXPECT_FALSE(negotiator.createOffer(local).contains("a=rtcp"));
}

TEST(SdpNegotiator, MalformedOrEmptyOfferIsRejectedWith400)
{
    // The three bodies fail at different depths: nothing at all, text that is not SDP, and a
    // session whose audio line has a word where the port belongs. A fresh negotiator for each
    // keeps one failure from affecting the next.
    for (const QByteArray& bad : {QByteArray(), QByteArray("garbage"), QByteArray("v=0\r\nm=audio x RTP/AVP\r\n")}) {
        SdpNegotiator negotiator;
        MediaNegotiation result;
        EXPECT_TRUE(negotiator.createAnswer(bad, localMedia(), &result).isEmpty());
        EXPECT_FALSE(result.ok);
        // 400 stands for a body that cannot be read. An offer that is readable but unacceptable
        // gets 488, as in the tables above.
        EXPECT_EQ(result.statusCode, 400) << bad.constData();
    }
}

TEST(SdpNegotiator, OfferWithoutConnectionAddressIsRejected)
{
    SdpNegotiator negotiator;
    MediaNegotiation result;
    // Written out because sdp() puts in a connection line every time. The origin line does contain
    // an address, but it must not be used as the place to send media.
    const QByteArray noAddress = "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 5000 RTP/AVP 0\r\n";
    EXPECT_TRUE(negotiator.createAnswer(noAddress, localMedia(), &result).isEmpty());
    EXPECT_EQ(result.statusCode, 400);
}

TEST(SdpNegotiator, PortZeroOfferIsDeclinedWithPortZero)
{
    SdpNegotiator negotiator;
    MediaNegotiation result;
    // Port 0 means that the peer does not want this stream. That is a valid negotiation, so ok and
    // declined are both true, and the answer repeats port 0 instead of giving our 40000.
    const QByteArray answer = negotiator.createAnswer(sdp("m=audio 0 RTP/AVP 0\r\n"), localMedia(), &result);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.declined);
    EXPECT_TRUE(answer.contains("m=audio 0 RTP/AVP 0\r\n")) << answer.constData();
}

TEST(SdpNegotiator, OffererTakesTheAnswerersChoiceAndKeys)
{
    SdpNegotiator caller;
    SdpNegotiator callee;
    // The two sides list their shared codecs in opposite orders. The callee prefers G722, so the
    // answer is G722 then PCMU, and the caller has to adopt that order although it put PCMU ahead.
    LocalMedia a = localMedia({"opus", "PCMU", "G722"}, SrtpPolicy::Mandatory);
    LocalMedia b = localMedia({"G722", "PCMU"}, SrtpPolicy::Optional);
    // Differs from the caller's 40000, so a side that reported its own port as the remote one
    // would be caught.
    b.port = 41000;
    const QByteArray offer = caller.createOffer(a);
    EXPECT_TRUE(offer.contains("RTP/SAVP")) << offer.constData();
    MediaNegotiation bSide;
    const QByteArray answer = callee.createAnswer(offer, b, &bSide);
    ASSERT_TRUE(bSide.ok);
    // Has to be called on the negotiator that made the offer, since the answer is matched against
    // the codecs and keys offered there.
    const MediaNegotiation aSide = caller.processAnswer(answer);
    ASSERT_TRUE(aSide.ok) << aSide.error.toStdString();
    EXPECT_EQ(names(aSide.codecs), QStringList({"G722:9", "PCMU:0"}));
    EXPECT_EQ(aSide.remotePort, 41000);
    EXPECT_EQ(bSide.remotePort, 40000);
    ASSERT_TRUE(aSide.srtp && bSide.srtp);
    // Keys are crossed: what one side sends with is what the other receives with. A mix-up on
    // either side would leave both with media they cannot decrypt.
    EXPECT_EQ(aSide.sendKey, bSide.recvKey);
    EXPECT_EQ(aSide.recvKey, bSide.sendKey);
    EXPECT_EQ(aSide.telephoneEventPayloadType, 101);
}

TEST(SdpNegotiator, AnswerWithoutOfferedCodecOrKeysFails)
{
    SdpNegotiator caller;
    // The offer's text is not needed, but the call is: it records what the answers below are
    // judged against. The failed answers do not use that record up, as the last one is still
    // accepted.
    caller.createOffer(localMedia({"PCMU"}, SrtpPolicy::Mandatory));
    // Payload type 8 was never offered. The next answer picks an offered codec but brings no key,
    // which the Mandatory policy does not allow.
    EXPECT_EQ(caller.processAnswer(sdp("m=audio 5000 RTP/SAVP 8\r\n")).statusCode, 488);
    EXPECT_EQ(caller.processAnswer(sdp("m=audio 5000 RTP/SAVP 0\r\n")).statusCode, 488);
    EXPECT_EQ(caller.processAnswer("not sdp").statusCode, 400);
    // A declined stream carries no media, so the missing key is no reason to fail even under
    // Mandatory.
    const MediaNegotiation declined = caller.processAnswer(sdp("m=audio 0 RTP/SAVP 0\r\n"));
    EXPECT_TRUE(declined.ok && declined.declined);
}

TEST(SdpNegotiator, ReOffersRaiseTheVersionOnlyWhenTheBodyChanges)
{
    SdpNegotiator negotiator;
    LocalMedia local = localMedia({"PCMU"});
    // The origin is the second line, and split by spaces it reads user, session id, version, so
    // index 2 is the version.
    auto version = [](const QByteArray& s) { return s.split('\n').at(1).split(' ').at(2).toLongLong(); };
    const qint64 first = version(negotiator.createOffer(local));
    EXPECT_EQ(version(negotiator.createOffer(local)), first);
    local.direction = MediaDirection::SendOnly;
    const QByteArray hold = negotiator.createOffer(local);
    EXPECT_EQ(version(hold), first + 1);
    EXPECT_TRUE(hold.contains("a=sendonly\r\n"));
    local.direction = MediaDirection::SendRecv;
    // The body is back to that of the first offer, but the version still rises. The comparison is
    // with the offer just before, and the peer would take a repeated number to mean that nothing
    // changed.
    EXPECT_EQ(version(negotiator.createOffer(local)), first + 2);

    // The peer's answer to our hold is recvonly: we send, it is not holding us.
    const MediaNegotiation held = [&] {
        // The hold has to be offered again before the answer is processed, because the latest
        // offer was sendrecv and the answer is read against the latest one.
        local.direction = MediaDirection::SendOnly;
        negotiator.createOffer(local);
        return negotiator.processAnswer(sdp("m=audio 5000 RTP/AVP 0\r\na=recvonly\r\n"));
    }();
    EXPECT_EQ(held.direction, MediaDirection::SendOnly);
    EXPECT_FALSE(held.remoteHold);
}

TEST(SdpNegotiator, KeysStayAcrossReOffers)
{
    SdpNegotiator negotiator;
    LocalMedia local = localMedia({"PCMU"}, SrtpPolicy::Optional);
    RemoteAudio first;
    RemoteAudio second;
    QString error;
    ASSERT_TRUE(SdpNegotiator::parseAudio(negotiator.createOffer(local), &first, &error));
    // Changes the body between the two offers, so the keys are compared across a real re-offer and
    // not across a repeat of the same text.
    local.direction = MediaDirection::SendOnly;
    ASSERT_TRUE(SdpNegotiator::parseAudio(negotiator.createOffer(local), &second, &error));
    // Asserted first because two empty lists would also compare equal. The offer carries two
    // crypto lines for the peer to choose from.
    ASSERT_EQ(first.crypto.size(), 2);
    EXPECT_EQ(first.crypto, second.crypto);
    // Under Optional the keys are offered with the plain profile, so a peer without SRTP can still
    // accept. Mandatory would use RTP/SAVP.
    EXPECT_EQ(first.protocol, QStringLiteral("RTP/AVP"));
}

TEST(SdpNegotiator, SdesKeysGoOverAnySignallingUnlessTheAccountRequiresItSecure)
{
    struct Case {
        SrtpPolicy account;
        bool secureRequired;
        bool tls;
        SrtpPolicy expected;
    };
    // The account's policy passes through unchanged unless secure signalling is required and the
    // signalling is not TLS. Keys would then travel readable in the SDP, so the result is
    // Disabled, for Mandatory as well as for Optional. TLS by itself does not turn SRTP on, as the
    // last row shows.
    for (const Case& c : {Case{SrtpPolicy::Mandatory, false, false, SrtpPolicy::Mandatory},
                          Case{SrtpPolicy::Optional, false, false, SrtpPolicy::Optional},
                          Case{SrtpPolicy::Optional, true, false, SrtpPolicy::Disabled},
                          Case{SrtpPolicy::Mandatory, true, false, SrtpPolicy::Disabled},
                          Case{SrtpPolicy::Mandatory, true, true, SrtpPolicy::Mandatory},
                          Case{SrtpPolicy::Disabled, false, true, SrtpPolicy::Disabled}})
        EXPECT_EQ(sdesPolicy(c.account, c.secureRequired, c.tls), c.expected);
}

// AMR's payload forms: ours follows the one the peer's line names, offer or answer.
TEST(SdpNegotiator, AmrTakesThePayloadFormThePeerNames)
{
    // ours and peerFmtp go in, and agreed is the fmtp that both calls below must settle on.
    // Leaving out octet-align means the bandwidth-efficient form, the same as octet-align=0. In
    // the third row octet-align is dropped while our own mode-set=2 stays; in the fourth,
    // octet-align=1 is taken from the peer but its mode-set is not.
    const struct {
        const char* label;
        QString ours;
        QByteArray peerFmtp; // empty: no fmtp line
        QString agreed;
    } cases[] = {
        {"both octet-aligned", "octet-align=1", "octet-align=1", "octet-align=1"},
        {"the peer bandwidth-efficient", "octet-align=1", "", ""},
        {"the peer says 0, mode-set kept", "octet-align=1;mode-set=2", "octet-align=0", "mode-set=2"},
        {"the peer octet-aligned", "", "octet-align=1; mode-set=0,1,2", "octet-align=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LocalMedia local = localMedia({"PCMU"});
        // Put in front so that AMR-WB is the first agreed codec, which is the one checked. Our
        // payload type is 99 and the peer offers 96, so the answer shows whose number is used.
        local.codecs.prepend({QStringLiteral("AMR-WB"), 16000, 1, 99, c.ours, 16000});
        const QByteArray fmtp = c.peerFmtp.isEmpty() ? QByteArray() : "a=fmtp:96 " + c.peerFmtp + "\r\n";
        SdpNegotiator callee;
        MediaNegotiation answered;
        const QByteArray answer = callee.createAnswer(
            sdp("m=audio 30000 RTP/AVP 96 0\r\na=rtpmap:96 AMR-WB/16000\r\n" + fmtp), local, &answered);
        ASSERT_TRUE(answered.ok) << answered.error.toStdString();
        EXPECT_EQ(answered.codecs.first().payloadType, 96);
        EXPECT_EQ(answered.codecs.first().fmtp, c.agreed);
        // When no parameters are left the whole fmtp line is omitted, instead of being written
        // with an empty value.
        EXPECT_EQ(answer.contains("a=fmtp:96 "), !c.agreed.isEmpty()) << answer.constData();

        // The same rule when the peer answers our offer.
        SdpNegotiator caller;
        (void)caller.createOffer(local);
        // This time we chose the number, so the peer's answer uses our 99. The fmtp line is
        // renumbered on a copy, since replace() changes the array it is called on.
        const MediaNegotiation taken = caller.processAnswer(
            sdp("m=audio 30000 RTP/AVP 99\r\na=rtpmap:99 AMR-WB/16000\r\n" + QByteArray(fmtp).replace(":96", ":99")));
        ASSERT_TRUE(taken.ok) << taken.error.toStdString();
        EXPECT_EQ(taken.codecs.first().fmtp, c.agreed);
    }
}

// Lines other than the call's audio keep their place and type in the answer, refused with port 0
// and one of their offered formats; an IPv6 address names its family in the origin and connection.
TEST(SdpNegotiator, OtherOfferedLinesAreRefusedInPlace)
{
    SdpNegotiator negotiator;
    MediaNegotiation result;
    LocalMedia local = localMedia({"PCMU"});
    // The peer's side stays on IPv4, so an IP6 in the answer can only come from our own address.
    local.address = QStringLiteral("::1");
    // The audio line sits between the two others, so an answer that put audio first or dropped a
    // refused line would shift the positions. The peer pairs answer lines with its offer by
    // position.
    const QByteArray answer = negotiator.createAnswer(
        sdp("m=image 5000 udptl t38\r\nm=audio 5002 RTP/AVP 0\r\nm=application 5004 TCP/BFCP *\r\n"), local, &result);
    ASSERT_TRUE(result.ok) << answer.constData();
    const QList<QByteArray> media = [&] {
        QList<QByteArray> lines;
        // Splitting at the line feed leaves a carriage return on each line, and trimmed() removes
        // it before the comparison.
        for (const QByteArray& line : answer.split('\n'))
            if (line.startsWith("m="))
                lines << line.trimmed();
        return lines;
    }();
    EXPECT_EQ(media,
              (QList<QByteArray>{"m=image 0 udptl t38", "m=audio 40000 RTP/AVP 0", "m=application 0 TCP/BFCP *"}))
        << answer.constData();
    // The leading space makes this match the origin line and not the connection line, where IN
    // follows directly after "c=". The next check covers that one.
    EXPECT_TRUE(answer.contains(" IN IP6 ::1\r\n")) << answer.constData();
    EXPECT_TRUE(answer.contains("c=IN IP6 ::1\r\n")) << answer.constData();
    // Matches across two lines to show that the rtpmap belongs to the audio section and not to a
    // refused neighbour.
    EXPECT_TRUE(answer.contains("m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")) << answer.constData();
}
