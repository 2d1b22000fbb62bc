// The ICE lines of our SDP: candidate values read and written, malformed ones left out, and the
// credentials and candidates carried through an offer.
#include "support/LogCapture.h"

#include "stack/IceSdp.h"
#include "stack/SdpNegotiator.h"

#include <gtest/gtest.h>

using namespace stack;

namespace {

// A row of the table below. error is compared as a substring of the parser's message, and it is
// read only when ok is false, so accepted rows may leave it blank.
struct CandidateCase {
    const char* value;
    bool ok;
    const char* error; // part of the reason when refused
};

class IceCandidateParse : public testing::TestWithParam<CandidateCase> {};

TEST_P(IceCandidateParse, ReadsOrRefuses)
{
    // The fields read into c are not looked at here, so an accepted row proves acceptance alone.
    // CandidateValueReadsBack is the test that compares field values.
    IceCandidateLine c;
    QString error;
    EXPECT_EQ(parseIceCandidate(QString::fromLatin1(GetParam().value), &c, &error), GetParam().ok) << GetParam().value;
    // A refusal has to name the field at fault. Without this check a row could pass because some
    // earlier field was turned down for another reason.
    if (!GetParam().ok) {
        EXPECT_TRUE(error.contains(QString::fromLatin1(GetParam().error))) << error.toStdString();
    }
}

// Three good lines come first: an upper and a lower case transport, an IPv6 address, and
// candidates with and without raddr and rport. The refused rows then mark the limits. A line with
// "type" in place of "typ" has eight words and still counts as too few fields. Component 0, port 0
// and rport 0 are refused as well as text or oversized numbers: 70000 is past the 65535 a port can
// hold, and 99999999999 does not fit in 32 bits. A host name is not taken as an address.
INSTANTIATE_TEST_SUITE_P(
    Lines, IceCandidateParse,
    testing::Values(CandidateCase{"1 1 UDP 2130706431 10.0.0.1 8998 typ host", true, ""},
                    CandidateCase{"2 2 udp 1694498815 192.0.2.3 45665 typ srflx raddr 10.0.0.1 rport 8999", true, ""},
                    CandidateCase{"3 1 UDP 16777215 2001:db8::1 3478 typ relay raddr 192.0.2.3 rport 45664", true, ""},
                    CandidateCase{"", false, "too few"},
                    CandidateCase{"1 1 UDP 2130706431 10.0.0.1 8998", false, "too few"},
                    CandidateCase{"1 1 UDP 2130706431 10.0.0.1 8998 type host", false, "too few"},
                    CandidateCase{"1 0 UDP 2130706431 10.0.0.1 8998 typ host", false, "component"},
                    CandidateCase{"1 x UDP 2130706431 10.0.0.1 8998 typ host", false, "component"},
                    CandidateCase{"1 1 TCP 2130706431 10.0.0.1 8998 typ host", false, "transport"},
                    CandidateCase{"1 1 UDP -5 10.0.0.1 8998 typ host", false, "priority"},
                    CandidateCase{"1 1 UDP 99999999999 10.0.0.1 8998 typ host", false, "priority"},
                    CandidateCase{"1 1 UDP 2130706431 999.0.0.1 8998 typ host", false, "address"},
                    CandidateCase{"1 1 UDP 2130706431 host.example 8998 typ host", false, "address"},
                    CandidateCase{"1 1 UDP 2130706431 10.0.0.1 0 typ host", false, "port"},
                    CandidateCase{"1 1 UDP 2130706431 10.0.0.1 70000 typ host", false, "port"},
                    CandidateCase{"1 1 UDP 2130706431 10.0.0.1 8998 typ bogus", false, "type"},
                    CandidateCase{"f\"o 1 UDP 2130706431 10.0.0.1 8998 typ host", false, "foundation"},
                    CandidateCase{"2 1 UDP 1694498815 192.0.2.3 45665 typ srflx raddr nowhere rport 1", false, "raddr"},
                    CandidateCase{"2 1 UDP 1694498815 192.0.2.3 45665 typ srflx raddr 10.0.0.1 rport 0", false,
                                  "rport"}));

TEST(IceSdp, CandidateValueReadsBack)
{
    // A relay candidate is used because it also carries a related address and port, so the
    // optional tail of the line is written and read too. The two ports differ, 50002 and 4001, so
    // mixing them up would show.
    const IceCandidateLine relay{QStringLiteral("7"),
                                 2,
                                 QStringLiteral("UDP"),
                                 16777214,
                                 QStringLiteral("127.0.0.1"),
                                 50002,
                                 QStringLiteral("relay"),
                                 QStringLiteral("127.0.0.1"),
                                 4001};
    IceCandidateLine back;
    QString error;
    // iceCandidateValue gives the value alone, without the "a=candidate:" prefix, which is also
    // the form parseIceCandidate takes. The assertion stops the test on a refusal, since comparing
    // an unfilled line would only add noise.
    ASSERT_TRUE(parseIceCandidate(QString::fromLatin1(iceCandidateValue(relay)), &back, &error)) << error.toStdString();
    EXPECT_EQ(back, relay);
}

// An offer with our ICE lines, and a peer's SDP with malformed ones among good ones: the good
// ones and the session-level credentials come through, the bad ones are logged and dropped.
TEST(IceSdp, OfferCarriesIceAndMalformedLinesAreDropped)
{
    LocalMedia local;
    local.port = 4000;
    local.ice.ufrag = QStringLiteral("abcd1234");
    local.ice.pwd = QStringLiteral("pwd0123456789abcdefghijk");
    // A host candidate has no related address: the empty string and port 0 at the end stand for
    // that, and they must come back the same after the trip through the offer.
    local.ice.candidates = {{QStringLiteral("1"),
                             1,
                             QStringLiteral("UDP"),
                             2130706431,
                             QStringLiteral("127.0.0.1"),
                             4000,
                             QStringLiteral("host"),
                             {},
                             0}};
    SdpNegotiator offerer;
    RemoteAudio audio;
    QString error;
    // The offer is read by the same parser that handles a peer's SDP, so writer and reader are
    // checked against each other here. Fixed text from a peer follows below.
    ASSERT_TRUE(SdpNegotiator::parseAudio(offerer.createOffer(local), &audio, &error)) << error.toStdString();
    EXPECT_EQ(audio.ice.ufrag, local.ice.ufrag);
    EXPECT_EQ(audio.ice.pwd, local.ice.pwd);
    EXPECT_EQ(audio.ice.candidates, local.ice.candidates);

    // Created ahead of the second parse, because the last two checks look for messages logged
    // during it.
    testing_support::LogCapture log;
    const QByteArray peer = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "a=ice-ufrag:sess\r\na=ice-pwd:sessionpassword0123456789\r\n"
                            "m=audio 5000 RTP/AVP 0\r\n"
                            "a=candidate:1 1 UDP 2130706431 127.0.0.1 5000 typ host\r\n"
                            "a=candidate:garbage\r\n"
                            "a=candidate:2 1 UDP 2130706431 300.1.1.1 5000 typ host\r\n"
                            "a=candidate:3 1 TCP 2130706431 127.0.0.1 9 typ host tcptype active\r\n"
                            "a=candidate:4 1 UDP 1694498815 127.0.0.1 5000 typ srflx raddr 127.0.0.1 rport 5000\r\n"
                            "a=ice-ufrag:bad ufrag!\r\n"
                            // belle-sdp stops at an empty attribute value: last, so the others count.
                            "a=candidate:\r\n";
    // Bad ICE lines do not make the whole description fail. audio still holds the offer's single
    // candidate at this point, so a parser that appended rather than replaced would give three
    // candidates below instead of two.
    ASSERT_TRUE(SdpNegotiator::parseAudio(peer, &audio, &error)) << error.toStdString();
    EXPECT_EQ(audio.ice.ufrag, QStringLiteral("sess"));
    EXPECT_EQ(audio.ice.pwd, QStringLiteral("sessionpassword0123456789"));
    // Asserted, not just expected, because the next two checks index into the list. They also show
    // that the survivors keep the order of the peer's lines.
    ASSERT_EQ(audio.ice.candidates.size(), 2);
    EXPECT_EQ(audio.ice.candidates[0].type, QStringLiteral("host"));
    EXPECT_EQ(audio.ice.candidates[1].type, QStringLiteral("srflx"));
    EXPECT_TRUE(log.contains(QStringLiteral("Ignoring the candidate \"garbage\": too few fields")));
    EXPECT_TRUE(log.contains(QStringLiteral("Ignoring a malformed ice-ufrag attribute")));
}

} // namespace
