// Also run under TZ=Asia/Tokyo and TZ=America/New_York (see CMakeLists.txt), where the local and
// the UTC date differ for part of every day.
#include "core/DateFormat.h"

#include "support/QtPrinters.h"
#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

using core::DateFormat;

TEST(DateFormat, TodayMidnightIsLocalMidnight)
{
    const QDateTime midnight = DateFormat::todayMidnightDate();
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(midnight.toLocalTime().date(), now.date());
    EXPECT_EQ(midnight.toLocalTime().time(), QTime(0, 0));
    EXPECT_LE(midnight, now);
    EXPECT_LT(midnight.secsTo(now), 25 * 3600);
    const QByteArray tz = qgetenv("TZ");
    if (tz == "Asia/Tokyo") {
        EXPECT_EQ(now.offsetFromUtc(), 9 * 3600);
    }
    if (tz == "America/New_York") {
        EXPECT_TRUE(now.offsetFromUtc() == -5 * 3600 || now.offsetFromUtc() == -4 * 3600);
    }
}

TEST(DateFormat, RelativeTextsAtTenInTheMorning)
{
    const QDate today = QDate::currentDate();
    const QDateTime now(today, QTime(10, 0));
    const auto at = [&](int days, int hour) { return QDateTime(today.addDays(days), QTime(hour, 0)); };
    const auto weekday = [](const QDateTime& d) {
        QString name = QLocale().dayName(d.date().dayOfWeek());
        name[0] = name[0].toUpper();
        return name;
    };
    struct Case {
        QDateTime date;
        bool withTime;
        QString expected;
    };
    const Case cases[] = {
        {at(0, 8), true, DateFormat::localUserShortFormatForTime(at(0, 8))},
        {at(0, 8), false, DateFormat::today()},
        {at(0, 23), true, DateFormat::localUserShortFormatForTime(at(0, 23))},
        {at(1, 9), true, DateFormat::localUserShortFormatForTime(at(1, 9))},
        {at(1, 9), false, DateFormat::dateFormatForStyle(at(1, 9), 2)},
        {at(-1, 20), true, DateFormat::yesterday()},
        {at(-1, 0), false, DateFormat::yesterday()},
        {at(-2, 20), true, weekday(at(-2, 20))},
        {at(-6, 1), true, weekday(at(-6, 1))},
        {at(-7, 20), true, DateFormat::dateFormatForStyle(at(-7, 20), 2)},
        {at(-30, 20), false, DateFormat::dateFormatForStyle(at(-30, 20), 2)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateFormat::niceFormat(c.date, c.withTime, 2, now), c.expected) << c.date.toString().toStdString();
    EXPECT_EQ(DateFormat::niceFormat(at(-7, 20), true, 0, now), DateFormat::localUserShortFormatForDate(at(-7, 20)));
}

TEST(DateFormat, FixedPatternsAndDurations)
{
    const QDateTime d(QDate(2024, 3, 5), QTime(7, 8, 9));
    EXPECT_EQ(DateFormat::DDMMYYYY(d), "05-03-2024");
    EXPECT_EQ(DateFormat::HHMMDDMMYYYY(d), "07:08 05-03-2024");
    EXPECT_TRUE(DateFormat::dateFormatForStyle(d, 3).isNull());
    EXPECT_FALSE(DateFormat::dateFormatForStyle(d, 1).isEmpty());
    const std::pair<quint32, QString> durations[]
        = {{0, "00:00:00"}, {3661, "01:01:01"}, {90000, "25:00:00"}, {59, "00:00:59"}};
    for (const auto& [secs, text] : durations)
        EXPECT_EQ(DateFormat::parseSecsToHHMMSS(secs), text);
}
