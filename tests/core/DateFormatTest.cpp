// Also run under TZ=Asia/Tokyo and TZ=America/New_York (see CMakeLists.txt), where the local and
// the UTC date differ for part of every day.
#include "core/DateFormat.h"

#include "support/QtPrinters.h"
#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <optional>

using core::DateFormat;

namespace {

QDateTime utc(int day, int hour, int minute) { return QDateTime(QDate(2024, 6, day), QTime(hour, minute), Qt::UTC); }

// The column of the zone this run is in; none for a zone the tables do not know.
enum Zone { Utc, Tokyo, NewYork };
std::optional<Zone> runZone()
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    if (id == "Asia/Tokyo")
        return Tokyo;
    if (id == "America/New_York")
        return NewYork;
    if (QTimeZone::systemTimeZone().offsetFromUtc(utc(1, 12, 0)) == 0)
        return Utc;
    return std::nullopt;
}

} // namespace

TEST(DateFormat, TodayMidnightIsTheLocalMidnightOfNow)
{
    // Moments just before and after the UTC date line and the two local date lines; the local
    // date (of June 2024) each zone sees.
    struct Case {
        QDateTime now;
        int day[3]; // Utc, Tokyo, NewYork
    };
    const Case cases[] = {
        {utc(1, 14, 30), {1, 1, 1}}, // Tokyo 23:30
        {utc(1, 15, 30), {1, 2, 1}}, // Tokyo 00:30
        {utc(1, 23, 30), {1, 2, 1}}, {utc(2, 0, 30), {2, 2, 1}}, {utc(2, 3, 30), {2, 2, 1}}, // New York 23:30
        {utc(2, 4, 30), {2, 2, 2}}, // New York 00:30
    };
    const auto zone = runZone();
    if (!zone)
        GTEST_SKIP() << "no table for zone " << QTimeZone::systemTimeZoneId().toStdString();
    for (const Case& c : cases) {
        const QDateTime midnight = DateFormat::todayMidnightDate(c.now);
        const QDateTime expected(QDate(2024, 6, c.day[*zone]), QTime(0, 0));
        EXPECT_EQ(midnight, expected) << c.now.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(midnight.toLocalTime().time(), QTime(0, 0));
        EXPECT_LE(midnight, c.now);
        EXPECT_LT(midnight.secsTo(c.now), 24 * 3600);
    }
    const QByteArray tz = qgetenv("TZ");
    if (tz == "Asia/Tokyo") {
        EXPECT_EQ(cases[0].now.toLocalTime().offsetFromUtc(), 9 * 3600);
    }
    if (tz == "America/New_York") {
        EXPECT_EQ(cases[0].now.toLocalTime().offsetFromUtc(), -4 * 3600);
    }

    // Without a "now" it is the clock's: a local midnight not after the moment asked.
    const QDateTime today = DateFormat::todayMidnightDate();
    EXPECT_EQ(today.toLocalTime().time(), QTime(0, 0));
    EXPECT_LE(today, QDateTime::currentDateTime());
}

TEST(DateFormat, RelativeTextsAroundLocalMidnight)
{
    // A fixed Monday in local time, seen at ten, just after midnight and just before the next one;
    // in the zones of the extra runs the UTC date differs from the local one for some of them.
    const QDate monday(2024, 6, 3);
    const auto at
        = [&](int days, int hour, int minute = 0) { return QDateTime(monday.addDays(days), QTime(hour, minute)); };
    const auto weekday = [](const QDateTime& d) {
        QString name = QLocale().dayName(d.date().dayOfWeek());
        name[0] = name[0].toUpper();
        return name;
    };
    struct Case {
        QDateTime now;
        QDateTime date;
        bool withTime;
        QString expected;
    };
    const QDateTime ten = at(0, 10);
    const QDateTime afterMidnight = at(0, 0, 30);
    const QDateTime beforeMidnight = at(0, 23, 30);
    const Case cases[] = {
        {ten, at(0, 8), true, DateFormat::localUserShortFormatForTime(at(0, 8))},
        {ten, at(0, 8), false, DateFormat::today()},
        {ten, at(0, 23), true, DateFormat::localUserShortFormatForTime(at(0, 23))},
        {ten, at(1, 9), true, DateFormat::localUserShortFormatForTime(at(1, 9))},
        {ten, at(1, 9), false, DateFormat::dateFormatForStyle(at(1, 9), 2)},
        {ten, at(-1, 20), true, DateFormat::yesterday()},
        {ten, at(-1, 0), false, DateFormat::yesterday()},
        {ten, at(-2, 20), true, weekday(at(-2, 20))},
        {ten, at(-6, 1), true, weekday(at(-6, 1))},
        {ten, at(-7, 20), true, DateFormat::dateFormatForStyle(at(-7, 20), 2)},
        {ten, at(-30, 20), false, DateFormat::dateFormatForStyle(at(-30, 20), 2)},
        {afterMidnight, at(-1, 23, 30), false, DateFormat::yesterday()},
        {afterMidnight, at(0, 0, 10), false, DateFormat::today()},
        {afterMidnight, at(-2, 23, 59), false, weekday(at(-2, 23, 59))},
        {beforeMidnight, at(0, 0, 10), false, DateFormat::today()},
        {beforeMidnight, at(1, 0, 10), false, DateFormat::dateFormatForStyle(at(1, 0, 10), 2)},
        {beforeMidnight, at(-1, 23, 50), true, DateFormat::yesterday()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateFormat::niceFormat(c.date, c.withTime, 2, c.now), c.expected)
            << c.now.toString().toStdString() << " / " << c.date.toString().toStdString();
    EXPECT_EQ(DateFormat::niceFormat(at(-7, 20), true, 0, ten), DateFormat::localUserShortFormatForDate(at(-7, 20)));
    // The same moments given in UTC render alike: the local day counts, not the UTC one.
    EXPECT_EQ(DateFormat::niceFormat(at(-1, 23, 30).toUTC(), false, 2, afterMidnight.toUTC()), DateFormat::yesterday());
    EXPECT_EQ(DateFormat::niceFormat(at(0, 0, 10).toUTC(), false, 2, beforeMidnight.toUTC()), DateFormat::today());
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
