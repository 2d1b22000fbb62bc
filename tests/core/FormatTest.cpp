/*
 * Pins down the printf-like format helper, including the "%@" directive that renders objects,
 * variants and collections as text. The tables hold the finished result next to the expected text,
 * so every call runs before the first comparison. Missing, mismatched or malformed input must
 * still give defined output.
 */
#include "core/Format.h"
#include "core/Value.h"

#include "support/QtPrinters.h"
#include <QDateTime>
#include <QUrl>
#include <gtest/gtest.h>

using core::format;

namespace {
// Both a QObject and Describable, to show that description() wins over the class name and address
// a plain QObject gets.
class Named : public QObject, public core::Describable {
public:
    QString description() const override { return QStringLiteral("named-object"); }
};
} // namespace

// Width includes the sign, so "%03d" of -5 is "-05". 2.25 lies exactly between 2.2 and 2.3 and
// rounds to the even digit.
TEST(Format, DirectivesRenderLikePrintf)
{
    struct Case {
        QString got;
        const char* expected;
    } cases[] = {
        {format("Key %@ already binded", QStringLiteral("a.b")), "Key a.b already binded"},
        {format("%d-%02d-%ld-%lld", 7, 3, 42L, 1234567890123LL), "7-03-42-1234567890123"},
        {format("%s|%5s|%-4s|", "x", "ab", "c"), "x|   ab|c   |"},
        {format("%f %.2f %5.1f", 1.5, 3.14159, 2.25), "1.500000 3.14   2.2"},
        {format("%u %x %X %%", 5u, 255, 255), "5 ff FF %"},
        {format("<%d>%@ %@", 14, "host", "msg"), "<14>host msg"},
        {format("%@ and %@", QStringLiteral("one")), "one and (null)"},
        {format("100%"), "100%"},
        {format("%03d|%+d|%d", -5, 5, true), "-05|+5|1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, QString::fromUtf8(c.expected));
}

TEST(Format, ObjectsAndCollectionsDescribeThemselves)
{
    auto named = std::make_shared<Named>();
    EXPECT_EQ(format("%@", named), "named-object");
    EXPECT_EQ(format("%@", core::ref(named)), "named-object");
    EXPECT_EQ(format("%@", QVariant()), "(null)");
    EXPECT_EQ(format("%@", QVariantList{1, "a"}), "(1, a)");
    EXPECT_EQ(format("%@", QVariantMap{{"k", 2}}), "{k = 2}");
    EXPECT_EQ(format("%@", QUrl("sip:a@b")), "sip:a@b");
    QObject plain;
    EXPECT_TRUE(format("%@", &plain).startsWith("<QObject: 0x"));
}

// Missing arguments give 0 for numbers, nothing for "%c" and "(null)" for text. An unknown
// directive stays as written and uses up no argument, so in "%y %k%d" the 9 goes to "%d". A double
// under "%d" is rounded, 2.9 to 3, and text is parsed, "x" giving 0.
TEST(Format, EveryConversionFlagAndMissingArgument)
{
    QObject plain;
    // Built from the address at run time, since it differs between runs.
    const QString pointer = QStringLiteral("0x") + QString::number(quintptr(&plain), 16);
    struct Case {
        QString got;
        QString expected;
    } cases[] = {
        {format("%i|% d|% d|%+d|%+i", 4, 3, -3, -2, 0), "4| 3|-3|-2|+0"},
        {format("%o|%#x|%p|%5X|%-5x|", 8, 255, 255, 171, 10), "10|ff|0xff|   AB|a    |"},
        {format("%hd %zu %qd %lu %Lf %jd %td", 1, 2u, 3LL, 4UL, 0.5, 6, 7), "1 2 3 4 0.500000 6 7"},
        {format("%e|%E|%g|%G|%F|%+.1f", 1500.0, 0.00025, 0.0001, 1e20, 2.5, 3.0),
         "1.500000e+03|2.500000E-04|0.0001|1E+20|2.500000|+3.0"},
        {format("%c%c%c", 'a', 66, QVariant(QChar(u'\u00e9'))), QStringLiteral("aB\u00e9")},
        {format("%.2s|%.2S|%.2@|%05s|%05@|%-05d|", "abcd", "efgh", "ijkl", "x", "y", 7),
         "ab|ef|ijkl|    x|    y|7    |"},
        {format("%05d|%05d|%+05d|%5.2f|%07.2f", 42, -42, 42, -1.5, -1.5), "00042|-0042|+0042|-1.50|-001.50"},
        {format("%d %u %x %f %c|%s %@", 1), "1 0 0 0.000000 |(null) (null)"},
        {format("%y %k%d", 9), "%y %k9"},
        {format("end %"), "end %"},
        {format("cut %5"), "cut %5"},
        {format("cut %-08.3l"), "cut %-08.3l"},
        {format("%d %p", &plain, &plain), QString::number(qlonglong(quintptr(&plain))) + " " + pointer},
        {format("%f|%d", &plain, 2.9), "0.000000|3"},
        {format("%d|%d|%s", "12", "x", 5), "12|0|5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(Format, HugeWidthAndPrecisionAreCapped)
{
    // Widths stop at 1024, so the second case allows 1025 with its "|". 1e308 alone has 309 digits
    // before the point, hence the wider limit for that case.
    struct Case {
        QString got;
        int maxSize;
    } cases[] = {
        {format("%99999999999d", 7), 1024},   {format("%-99999999999s|", "x"), 1025},
        {format("%.99999999999s", "abc"), 3}, {format("%099999999999.99999999999f", 1e308), 1500},
        {format("%99999999999@", "y"), 1024},
    };
    for (const auto& c : cases) {
        EXPECT_LE(c.got.size(), c.maxSize) << c.got.left(40).toStdString();
        EXPECT_GE(c.got.size(), 1);
    }
    // The rest of the capped field is only blank padding.
    EXPECT_EQ(format("%99999999999d", 7).trimmed(), "7");
}
