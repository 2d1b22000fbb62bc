/*
 * Turns a point in time into text, using the default locale and the local time zone. A style
 * number picks one Qt pattern for the date and one for the time, and localUserFormat renders and
 * joins the two. niceFormat first counts the calendar days from now and then settles on a time, a
 * word, a weekday or a date.
 */
#include "core/DateFormat.h"

#include "core/Format.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

namespace core {

namespace {

QString withoutWeekday(QString pattern)
{
    // Four d's are the full weekday name in a Qt pattern. A comma or full stop and the spaces
    // after it go too, so "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    return pattern.remove(weekday).trimmed();
}

QString datePattern(int style)
{
    const QLocale locale;
    switch (style) {
    case 1: return locale.dateFormat(QLocale::ShortFormat);
    case 2:
        return withoutWeekday(locale.dateFormat(QLocale::LongFormat))
            .replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    case 3: return withoutWeekday(locale.dateFormat(QLocale::LongFormat));
    case 4: return locale.dateFormat(QLocale::LongFormat);
    default: return {};
    }
}

QString timePattern(int style)
{
    const QLocale locale;
    switch (style) {
    case 1: return locale.timeFormat(QLocale::ShortFormat);
    case 2:
        // Drops the time zone with the space before it: "h:mm:ss AP t" becomes "h:mm:ss AP".
        return locale.timeFormat(QLocale::LongFormat).remove(QRegularExpression(QStringLiteral("\\s*t+"))).trimmed();
    case 3:
    case 4: return locale.timeFormat(QLocale::LongFormat);
    default: return {};
    }
}

} // namespace

QString DateFormat::today() { return QCoreApplication::translate("DateFormat", "Today"); }
QString DateFormat::yesterday() { return QCoreApplication::translate("DateFormat", "Yesterday"); }

QDateTime DateFormat::todayMidnightDate() { return todayMidnightDate(QDateTime::currentDateTime()); }

// startOfDay gives the first moment that exists on that day, which matters in zones where a clock
// change skips 00:00.
QDateTime DateFormat::todayMidnightDate(const QDateTime& now) { return now.toLocalTime().date().startOfDay(); }

QString DateFormat::localUserFormat(const QDateTime& date, int dateStyle, int timeStyle)
{
    const QDateTime local = date.toLocalTime();
    const QLocale locale;
    QStringList parts;
    if (dateStyle > 0)
        parts << locale.toString(local, datePattern(dateStyle));
    if (timeStyle > 0)
        parts << locale.toString(local, timePattern(timeStyle));
    return parts.join(QLatin1Char(' '));
}

QString DateFormat::dateFormatForStyle(const QDateTime& date, int style)
{
    if (style < 0 || style > 2)
        return {};
    // Styles here count from 0 and those of localUserFormat from 1, where 0 means no date; so 0 to
    // 2 become 1 to 3.
    return localUserFormat(date, style + 1, 0);
}

QString DateFormat::niceFormat(const QDateTime& date, bool withTime, int style)
{
    return niceFormat(date, withTime, style, QDateTime::currentDateTime());
}

QString DateFormat::niceFormat(const QDateTime& date, bool withTime, int style, const QDateTime& now)
{
    // Calendar days in the local zone, so days of 23 or 25 hours count as one day.
    const qint64 days = now.toLocalTime().date().daysTo(date.toLocalTime().date());
    if (days == 0)
        return withTime ? localUserFormat(date, 0, 1) : today();
    if (days > 0)
        return withTime ? localUserFormat(date, 0, 1) : dateFormatForStyle(date, style);
    if (days == -1)
        return yesterday();
    // Stops at six days back, because seven days back has the same weekday name as today.
    if (days >= -6) {
        QString name = format(date, QStringLiteral("EEEE"));
        // Some locales write weekday names in lower case. The check keeps name[0] from being read
        // on an empty string.
        if (!name.isEmpty())
            name[0] = name[0].toUpper();
        return name;
    }
    return dateFormatForStyle(date, style);
}

QString DateFormat::format(const QDateTime& date, const QString& pattern)
{
    QString qtPattern = pattern;
    // The longer run must go first: replacing "EEE" first would turn "EEEE" into "dddE".
    qtPattern.replace(QStringLiteral("EEEE"), QStringLiteral("dddd"))
        .replace(QStringLiteral("EEE"), QStringLiteral("ddd"));
    return QLocale().toString(date.toLocalTime(), qtPattern);
}

QString DateFormat::parseSecsToHHMMSS(quint32 seconds)
{
    // 3661 gives "01:01:01" and 90000 gives "25:00:00".
    return core::format("%02d:%02ld:%02ld", qint64(seconds / 3600), qint64(seconds / 60 % 60), qint64(seconds % 60));
}

} // namespace core
