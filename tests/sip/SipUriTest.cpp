// Splitting and formatting SIP addresses, the user part of an address, and the instance URN.
#include "sip/SipUri.h"
#include "LogLines.h"
#include "sip/UrnUuid.h"
#include "support/QtPrinters.h"

#include "core/ProgrammingError.h"

#include <gtest/gtest.h>

using sip::SipUri;
using sip::SipUrlSet;

namespace {

// Tables of texts and expected results check how SIP addresses are split into a SipUrlSet, written
// back from one and cut down to the user part. Each table row becomes one run of its TEST_P body,
// so a new case needs only a new row. Plain tests then cover what a table does not fit: the null
// record, the round trip, the user@server setters, and the instance URN with its padding helper.
// Failures are judged by the returned value and by counted or matched log lines.
struct ParseCase {
    const char* text;
    bool parses;
    SipUrlSet expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text; }
} // namespace

namespace sip {
// It has to stand in namespace sip, beside SipUrlSet, because GoogleTest finds PrintTo by
// argument-dependent lookup.
void PrintTo(const SipUrlSet& s, std::ostream* os)
{
    *os << '[' << s.displayName.toStdString() << '|' << s.userName.toStdString() << '|' << s.server.toStdString() << '|'
        << s.port.toStdString() << '|' << s.transport.toStdString() << ']';
}
} // namespace sip

namespace {

// The braces fill SipUrlSet by position, so the arguments must keep the order display name, user,
// server, port, transport.
SipUrlSet set(const char* display, const char* user, const char* server, const char* port, const char* transport)
{
    return {QString::fromUtf8(display), QString::fromUtf8(user), QString::fromUtf8(server), QString::fromUtf8(port),
            QString::fromUtf8(transport)};
}

class SipUriParse : public testing::TestWithParam<ParseCase> {};

TEST_P(SipUriParse, SplitsOrLeavesTheRecord)
{
    const ParseCase& c = GetParam();
    // No row expects these values, so a failed parse that wrote even one field would show in the
    // comparison.
    const SipUrlSet untouched = set("old", "old", "old", "1", "old");
    SipUrlSet record = untouched;
    testing_support::LogCapture log;
    EXPECT_EQ(SipUri::parseSipUrl(QString::fromUtf8(c.text), &record), c.parses);
    EXPECT_EQ(record, c.parses ? c.expected : untouched);
    EXPECT_EQ(SipUri::parseSipUrl(QString::fromUtf8(c.text)).has_value(), c.parses);
    if (!c.parses) {
        // The capture spans both parseSipUrl calls above, so a text that fails is expected to log
        // two lines.
        EXPECT_EQ(sip_test::linesWith(log, QStringLiteral("failed to parse sip url")), 2);
    }
}

// An absent port is expected as "0", not as an empty string, and an absent transport as empty.
// Parameters other than transport, such as lr, are dropped, an unquoted name is trimmed, and an
// IPv6 host loses its brackets: [2001:db8::1]:5070 gives 2001:db8::1 and 5070. A scheme other than
// sip or sips, a second @, or an unclosed quote or bracket fails the whole text. The {} in failing
// rows is not compared.
INSTANTIATE_TEST_SUITE_P(
    Table, SipUriParse,
    testing::Values(ParseCase{"\"Reception\" <sip:201@pbx:5080;transport=tcp;lr>", true,
                              set("Reception", "201", "pbx", "5080", "tcp")},
                    ParseCase{"sip:201@pbx", true, set("", "201", "pbx", "0", "")},
                    ParseCase{"  Front Desk   <sip:201@pbx>", true, set("Front Desk", "201", "pbx", "0", "")},
                    ParseCase{"\"Say \\\"hi\\\"\" <sip:201@pbx>", true, set("Say \"hi\"", "201", "pbx", "0", "")},
                    ParseCase{"sips:201@pbx:5061", true, set("", "201", "pbx", "5061", "")},
                    ParseCase{"sip:201@pbx;transport=udp", true, set("", "201", "pbx", "0", "udp")},
                    ParseCase{"<sip:201@[2001:db8::1]:5070;transport=tls>", true,
                              set("", "201", "2001:db8::1", "5070", "tls")},
                    ParseCase{"sip:pbx", true, set("", "", "pbx", "0", "")}, // no user
                    ParseCase{"201@pbx", false, {}}, ParseCase{"\"Desk\" 201@pbx", false, {}},
                    ParseCase{"\"Desk\" <sip:201@pbx", false, {}}, ParseCase{"\"Desk\"", false, {}},
                    ParseCase{"sip:201@pbx@pbx2", false, {}}, ParseCase{"<sip:201@pbx:123&x;transport=tcp>", false, {}},
                    ParseCase{"tel:+1234", false, {}}, ParseCase{"\"Desk\" <mailto:a@b>", false, {}},
                    ParseCase{"", false, {}}, ParseCase{"   ", false, {}}, ParseCase{"<>", false, {}},
                    ParseCase{"\"unterminated <sip:201@pbx>", false, {}}));

// The text itself is valid, so the exception can come only from the null record.
TEST(SipUriParse, NoRecordIsAProgrammingError)
{
    EXPECT_THROW(SipUri::parseSipUrl(QStringLiteral("sip:201@pbx"), nullptr), core::ProgrammingError);
}

struct FormatCase {
    SipUrlSet record;
    const char* expected;
};

class SipUriFormat : public testing::TestWithParam<FormatCase> {};

// The static function and the SipUri object must write the same text for the same record.
TEST_P(SipUriFormat, WritesANameAddress)
{
    EXPECT_EQ(SipUri::formatSipUrl(GetParam().record), QString::fromUtf8(GetParam().expected));
    EXPECT_EQ(SipUri(GetParam().record).formatedSipUrl(), QString::fromUtf8(GetParam().expected));
}

// A port of "0" or "" is left out, and so is any port when there is no server: user 201 with port
// 5060 gives <sip:201>. A server holding colons is bracketed, so that its own colons cannot be
// taken for the port's. Quotes and backslashes in the name are escaped with a backslash.
INSTANTIATE_TEST_SUITE_P(
    Table, SipUriFormat,
    testing::Values(FormatCase{set("Desk", "201", "pbx", "0", ""), "\"Desk\"<sip:201@pbx>"},
                    FormatCase{set("", "201", "pbx", "5060", "udp"), "<sip:201@pbx:5060;transport=udp>"},
                    FormatCase{set("", "201", "", "5060", ""), "<sip:201>"},
                    FormatCase{set("", "201", "pbx", "", ""), "<sip:201@pbx>"},
                    FormatCase{set("", "", "pbx", "5060", ""), "<sip:pbx:5060>"},
                    FormatCase{set("", "", "", "0", ""), "<sip:>"},
                    FormatCase{set("", "201", "2001:db8::1", "5070", ""), "<sip:201@[2001:db8::1]:5070>"},
                    FormatCase{set("Say \"hi\" \\o/", "201", "pbx", "0", ""),
                               "\"Say \\\"hi\\\" \\\\o/\"<sip:201@pbx>"}));

struct DstCase {
    const char* address;
    const char* user;
};

class SipUriDst : public testing::TestWithParam<DstCase> {};

TEST_P(SipUriDst, TakesTheUserPart)
{
    EXPECT_EQ(SipUri::getDst(QString::fromUtf8(GetParam().address)), QString::fromUtf8(GetParam().user));
}

// The sip: prefix is matched in any case, and a text with neither prefix nor @ comes back whole. A
// sips: prefix stays in the result, so sips:203@pbx gives sips:203.
INSTANTIATE_TEST_SUITE_P(Table, SipUriDst,
                         testing::Values(DstCase{"\"Desk\" <sip:201@pbx>", "201"}, DstCase{"SIP:301@pbx", "301"},
                                         DstCase{"201", "201"}, DstCase{"sip:201", "201"}, DstCase{"", ""},
                                         DstCase{"202@pbx", "202"}, DstCase{"sips:203@pbx", "sips:203"}));

TEST(SipUri, FormattedAddressParsesBack)
{
    // The name's quotes and backslash are escaped on the way out and must be undone on the way in.
    const SipUrlSet record = set("Say \"hi\" \\o/", "201", "2001:db8::1", "5070", "tcp");
    const auto parsed = SipUri::parseSipUrl(SipUri::formatSipUrl(record));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->data.displayName, record.displayName);
    EXPECT_EQ(parsed->data.transport, "tcp");
}

TEST(SipUri, UserAtServer)
{
    SipUri uri;
    uri.setUserName(QStringLiteral("201"));
    uri.setServer(QStringLiteral("pbx"));
    EXPECT_EQ(uri.userAtServer(), QStringLiteral("201@pbx"));
    // Without an @ only the user changes, and the server set earlier stays.
    uri.setUserAtServer(QStringLiteral("301"));
    EXPECT_EQ(uri.userName(), QStringLiteral("301"));
    EXPECT_EQ(uri.server(), QStringLiteral("pbx"));
    // The split is at the first @, so the rest, second @ included, becomes the server.
    uri.setUserAtServer(QStringLiteral("401@host@x"));
    EXPECT_EQ(uri.userName(), QStringLiteral("401"));
    EXPECT_EQ(uri.server(), QStringLiteral("host@x"));
}

TEST(UrnUuid, FormsTheInstanceUrn)
{
    // Of these 64 characters only the first 32 are used, cut into groups of 8, 4, 4, 4 and 12 with
    // their letter case kept.
    const QString id = QStringLiteral("0123456789ABCDEF").repeated(4);
    EXPECT_EQ(sip::UrnUuid::formUrnUuidRFC5626(id), QStringLiteral("<urn:uuid:01234567-89AB-CDEF-0123-456789ABCDEF>"));
    EXPECT_EQ(sip::UrnUuid::formUrnUuidRFC5626(QStringLiteral("abcdef0123456789abcdef0123456789")),
              QStringLiteral("<urn:uuid:abcdef01-2345-6789-abcd-ef0123456789>"));
    testing_support::LogCapture log;
    EXPECT_EQ(sip::UrnUuid::formUrnUuidRFC5626(QStringLiteral("0123")), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("string must be at least 32 bytes long")));
}

TEST(UrnUuid, PadsOnTheLeft)
{
    using sip::UrnUuid;
    EXPECT_EQ(UrnUuid::stringByPaddingTheLeftToLength(QStringLiteral("7"), 4, QStringLiteral("0"), 0),
              QStringLiteral("0007"));
    // The last argument is the index in the pad text to start from: three places from index 1 of
    // "ab" give b, a, b.
    EXPECT_EQ(UrnUuid::stringByPaddingTheLeftToLength(QStringLiteral("7"), 4, QStringLiteral("ab"), 1),
              QStringLiteral("bab7"));
    EXPECT_EQ(UrnUuid::stringByPaddingTheLeftToLength(QStringLiteral("12345"), 4, QStringLiteral("0"), 0),
              QStringLiteral("12345"));
    // An empty pad text has nothing to add, so the string comes back shorter than asked.
    EXPECT_EQ(UrnUuid::stringByPaddingTheLeftToLength(QStringLiteral("7"), 3, QString(), 0), QStringLiteral("7"));
    // A negative index counts from the end of the pad text: -1 in "ab" starts at b, so two places
    // give "ba".
    EXPECT_EQ(UrnUuid::stringByPaddingTheLeftToLength(QStringLiteral("7"), 3, QStringLiteral("ab"), -1),
              QStringLiteral("ba7"));
}

} // namespace
