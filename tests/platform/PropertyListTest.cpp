/*
 * Writes values out as property lists and reads them back, then feeds the reader damaged and
 * deeply nested documents. A failure shows as an invalid QVariant together with an error text, and
 * the tests check both sides of that.
 */
#include "platform/PropertyList.h"
#include "platform/Paths.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

using platform::PropertyList;

TEST(PropertyList, EveryTypeRoundTripsThroughAFile)
{
    // Whole seconds in UTC, so the comparison after reading does not hang on fractions or the
    // local time zone.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // The values are chosen to be easily lost: markup characters in text, an integer beyond 32
    // bits, bytes that include a zero and are not valid UTF-8, and a dictionary inside a list.
    const QVariantMap value{
        {"s", "text <&>"},
        {"i", qlonglong(1) << 40},
        {"neg", -7},
        {"r", 0.25},
        {"t", true},
        {"f", false},
        {"d", QByteArray("\x00\x01\xff", 3)},
        {"when", when},
        {"list", QVariantList{1, "two", QVariantMap{{"k", "v"}}}},
        {"empty", QVariantMap{}},
    };
    const QString path = platform::Paths::library() + "/round.plist";
    ASSERT_TRUE(PropertyList::write(path, value));
    QString error;
    const QVariantMap back = PropertyList::read(path, &error).toMap();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(back.value("s").toString(), "text <&>");
    EXPECT_EQ(back.value("i").toLongLong(), qlonglong(1) << 40);
    EXPECT_EQ(back.value("neg").toLongLong(), -7);
    EXPECT_DOUBLE_EQ(back.value("r").toDouble(), 0.25);
    EXPECT_EQ(back.value("t"), QVariant(true));
    EXPECT_EQ(back.value("f"), QVariant(false));
    EXPECT_EQ(back.value("d").toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(back.value("when").toDateTime(), when);
    EXPECT_EQ(back.value("list").toList().at(2).toMap().value("k").toString(), "v");
    EXPECT_TRUE(back.contains("empty"));
}

TEST(PropertyList, MalformedDocumentsGiveAnErrorNotAValue)
{
    // Among these are a dictionary value without a key, a key without a value, a number with a
    // letter after it and an element of unknown type.
    const char* bad[] = {
        "",
        "<notplist/>",
        "<plist><dict><string>x</string></dict></plist>",
        "<plist><integer>12a</integer></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><array><string>unclosed</array></plist>",
        "<plist><blob/></plist>",
    };
    for (const char* text : bad) {
        QString error;
        EXPECT_FALSE(PropertyList::fromXml(text, &error).isValid()) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
    QString error;
    // For read a missing file is an error, whereas readStore takes it as an empty store.
    EXPECT_FALSE(PropertyList::read(platform::Paths::library() + "/missing.plist", &error).isValid());
    EXPECT_FALSE(error.isEmpty());
}

TEST(PropertyList, NestingIsBoundedSoADamagedFileCannotExhaustTheStack)
{
    const auto nested = [](int levels) {
        return "<plist>" + QByteArray("<array>").repeated(levels) + QByteArray("</array>").repeated(levels)
            + "</plist>";
    };
    QString error;
    // 256 levels are the most that is accepted and 257 the first refused. 300000 shows that the
    // limit stops the reader long before the nesting ends.
    EXPECT_TRUE(PropertyList::fromXml(nested(256), &error).isValid()) << error.toStdString();
    for (int levels : {257, 300000}) {
        // The same string serves several reads, so an old message must not pass for a new one.
        error.clear();
        EXPECT_FALSE(PropertyList::fromXml(nested(levels), &error).isValid()) << levels;
        EXPECT_TRUE(error.contains("nested deeper than 256 levels")) << error.toStdString();
    }
    error.clear();
    // Dictionaries count towards the limit as arrays do: 1000 of them around a single value are
    // refused.
    const QByteArray dicts = "<plist>" + QByteArray("<dict><key>k</key>").repeated(1000) + QByteArray("<true/>")
        + QByteArray("</dict>").repeated(1000) + "</plist>";
    EXPECT_FALSE(PropertyList::fromXml(dicts, &error).isValid());
    EXPECT_FALSE(error.isEmpty());
}
