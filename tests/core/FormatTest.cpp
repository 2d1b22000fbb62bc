#include "core/Format.h"
#include "core/Value.h"

#include "support/QtPrinters.h"
#include <QDateTime>
#include <QUrl>
#include <gtest/gtest.h>

using core::format;

namespace {
class Named : public QObject, public core::Describable {
public:
    QString description() const override { return QStringLiteral("named-object"); }
};
} // namespace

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

TEST(Format, HugeWidthAndPrecisionAreCapped)
{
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
    EXPECT_EQ(format("%99999999999d", 7).trimmed(), "7");
}
