/*
 * Checks the string helpers, the Base64 codec and the child-path lookup in libxml2 trees. The
 * tests share no fixture or state, so they can run in any order. The table-driven ones walk rows
 * of input and expected result. The radix, percent and Base64 tests check both directions, so a
 * change to the encoder or the decoder alone breaks them.
 */
#include "core/StringUtils.h"
#include "core/Base64.h"
#include "core/XmlNodePath.h"

#include "support/QtPrinters.h"
#include <gtest/gtest.h>
#include <libxml/parser.h>

using core::StringUtils;

TEST(StringUtils, Trimming)
{
    struct Case {
        QString text;
        QChar ch;
        QString expected;
    };
    // Only the given character is cut, and only at the ends: "xxaxbxx" keeps its inner x, and with
    // ' ' the leading tab of "\ta " stays.
    const Case cases[] = {
        {"   ", ' ', ""},        {"abc", ' ', "abc"}, {"  a b  ", ' ', "a b"}, {"\ta ", ' ', "\ta"},
        {"xxaxbxx", 'x', "axb"}, {"xxx", 'x', ""},    {"", 'x', ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringUtils::TrimString(c.text, c.ch), c.expected) << c.text.toStdString();
    EXPECT_EQ(StringUtils::TrimString("   "), "");
    // QString compares null and empty as equal, so isNull() is needed to prove that a null input
    // stays null.
    EXPECT_TRUE(StringUtils::TrimString(QString(), 'x').isNull());
}

TEST(StringUtils, SeparatorWalkVisitsEverySection)
{
    struct Case {
        QString text;
        QString first;
        QString second;
        // Expected results of successive calls on one text, in order; the number of entries is
        // also the number of calls made.
        QStringList sections;
    };
    // In the first row the calls give "b", then "d", and then the rest "e", since no opening
    // separator is left. The second row shows that separators match in any letter case and that a
    // used-up text gives "". Without separators the whole text comes back.
    const Case cases[] = {
        {"a<b>c<d>e", "<", ">", {"b", "d", "e"}},
        {"<To>x</TO><to>y</to>", "<to>", "</to>", {"x", "y", ""}},
        {"no separators", "[", "]", {"no separators"}},
    };
    for (const Case& c : cases) {
        // Serves as input and output: it starts over the whole text and each call shrinks it to
        // what is still unread. It must therefore live outside the inner loop, and its length must
        // end at 0.
        core::StringRange range{0, c.text.size()};
        QStringList seen;
        for (qsizetype i = 0; i < c.sections.size(); ++i)
            seen << StringUtils::extractFrom(c.text, c.first, c.second, &range);
        EXPECT_EQ(seen, c.sections) << c.text.toStdString();
        EXPECT_EQ(range.length, 0);
    }
    EXPECT_EQ(StringUtils::extractFrom("key=value;rest", "=", ";"), "value");
}

TEST(StringUtils, RadixConversions)
{
    struct Case {
        qint64 value;
        int base;
        QString text;
    };
    // The smallest qint64 has no positive counterpart, so this row breaks code that simply negates
    // the value before printing its digits.
    const Case cases[] = {
        {35, 36, "z"},
        {-5, 10, "-5"},
        {0, 10, "0"},
        {0, 36, "0"},
        {255, 16, "ff"},
        {5, 2, "101"},
        {1234567890123LL, 36, "fr5hugnf"},
        {std::numeric_limits<qint64>::min(), 10, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringUtils::stringFromInt(c.value, c.base), c.text);
        // The parser's result is compared as an unsigned number, so negative rows are checked in
        // the printing direction only.
        if (c.value >= 0) {
            EXPECT_EQ(StringUtils::intValueWithBase(c.text, c.base), quint64(c.value));
        }
    }
    // Base 16 prints the 64-bit two's complement pattern, 16 digits for -1, whereas base 10 prints
    // a minus sign.
    EXPECT_EQ(StringUtils::stringFromInt(-1, 16), "ffffffffffffffff");
    EXPECT_TRUE(StringUtils::stringFromInt(5, 1).isNull());
    EXPECT_EQ(StringUtils::intValueFromHex("1F"), 31u);
    EXPECT_EQ(StringUtils::intValueFromHex("0xffffffff"), 0xffffffffu);
    // Unreadable text gives 0, so a caller cannot tell it from a real zero.
    EXPECT_EQ(StringUtils::intValueFromHex("zz"), 0u);
}

TEST(StringUtils, EmailCheck)
{
    // The refused rows each break one rule: a leading dot, a domain without a dot, a last label as
    // long as "comcom", a blank in the local part. The two-letter "co" passes.
    const std::pair<QString, bool> cases[] = {
        {"", false},
        {"user@example.com", true},
        {"a.b-c_d@mail.example.org", true},
        {".user@example.com", false},
        {"user@example", false},
        {"user@example.comcom", false},
        {"user example@x.com", false},
        {"u@x.co", true},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(StringUtils::isCorrectEmail(text), ok) << text.toStdString();
}

TEST(StringUtils, PercentEncodingRoundTrips)
{
    const QString text = QString::fromUtf8("a b!*'();:@&=+$,/?%#[]~é");
    const QString encoded = StringUtils::encodeToPercentEscape(text);
    // A blank becomes %20 and not a plus sign, "~" stays as it is, and "é" becomes its two UTF-8
    // bytes C3 A9.
    EXPECT_EQ(encoded, "a%20b%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D~%C3%A9");
    EXPECT_EQ(StringUtils::decodeFromPercentEscape(encoded), text);
    // The first argument is the set of characters to keep; everything outside it is dropped.
    EXPECT_EQ(StringUtils::removeCharacters("0123456789+", "+1 (555) 12-34"), "+15551234");
}

TEST(Base64, LinesBreakAfterSixtyFourCharacters)
{
    struct Case {
        int bytes;
        int lines;
        QString lastLineEnd;
    };
    // Three bytes make four characters, so 48 bytes fill one line of 64 exactly and the 49th opens
    // a second. The padding follows the remainder by three: 1 byte over gives "==", 2 give "=".
    const Case cases[]
        = {{0, 0, ""}, {1, 1, "=="}, {2, 1, "="}, {3, 1, ""}, {48, 1, ""}, {49, 2, "=="}, {96, 2, ""}, {97, 3, "=="}};
    for (const Case& c : cases) {
        QByteArray data;
        // The step 7 is odd, so the low eight bits do not repeat within 97 bytes and a lost or
        // swapped byte shows.
        for (int i = 0; i < c.bytes; ++i)
            data.append(char(i * 7 + 1));
        const QString encoded = core::Base64::base64EncodedString(data);
        // Splitting an empty string gives one empty entry, not none, so zero bytes need their own
        // branch to count as 0 lines.
        const QStringList lines = encoded.isEmpty() ? QStringList() : encoded.split("\r\n");
        ASSERT_EQ(lines.size(), c.lines) << c.bytes;
        for (int i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i].size(), 64);
        if (!lines.isEmpty()) {
            EXPECT_TRUE(lines.last().endsWith(c.lastLineEnd));
            EXPECT_FALSE(encoded.endsWith("\r\n"));
        }
        EXPECT_EQ(QString::fromLatin1(core::Base64::NewBase64Encode(data, false)),
                  QString::fromLatin1(data.toBase64()));
        EXPECT_EQ(core::Base64::dataFromBase64String(encoded), data);
    }
    QByteArray data49(49, 'x');
    const QString encoded = core::Base64::base64EncodedString(data49);
    // The first 48 bytes give 64 characters, the break adds 2, and the last byte with its padding
    // adds 4.
    EXPECT_EQ(encoded.size(), 64 + 2 + 4);
    EXPECT_TRUE(encoded.endsWith("=="));
}

TEST(Base64, DecodingSkipsBreaksAndBlanks)
{
    EXPECT_EQ(core::Base64::dataFromBase64String("aGVs\r\nbG8g d29y\tbGQ="), QByteArray("hello world"));
    EXPECT_EQ(core::Base64::NewBase64Decode("aGk", -1), QByteArray("hi"));
    // The length 4 ends the input before "ignored"; the call above passes -1 and gets the whole
    // text decoded, even without padding.
    EXPECT_EQ(core::Base64::NewBase64Decode("aGk=ignored", 4), QByteArray("hi"));
}

TEST(XmlNodePath, ChildPathsSelectTheFirstMatchingElement)
{
    const QByteArray xml("<root><a><c/></a><a><b id='1'/><b id='2'/></a></root>");
    xmlDoc* doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlNode* root = xmlDocGetRootElement(doc);
    // Paths start below the node passed in, so "root" is not part of them, and a leading slash
    // changes nothing. The result points into the document and is valid only until xmlFreeDoc().
    xmlNode* c = core::XmlNodePath::nodeForXPath(root, "/a/c");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(c->name), "c");
    EXPECT_EQ(core::XmlNodePath::nodeForXPath(root, "a/c"), c);
    EXPECT_EQ(core::XmlNodePath::nodeForXPath(root, "a/b"), nullptr); // the first <a> has no <b>
    // A double slash is no search through descendants here: it finds nothing, although a <c>
    // exists below <a>.
    EXPECT_EQ(core::XmlNodePath::nodeForXPath(root, "a//c"), nullptr);
    EXPECT_EQ(core::XmlNodePath::nodeForXPath(root, "x"), nullptr);
    EXPECT_EQ(core::XmlNodePath::nodeForXPath(nullptr, "a"), nullptr);
    xmlFreeDoc(doc);
}
