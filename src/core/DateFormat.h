#pragma once
// Date renderings for lists and cells, in the current locale and time zone. Styles: 0 none,
// 1 short, 2 medium, 3 long, 4 full.
#include <QDateTime>
#include <QString>

namespace core {

class DateFormat {
public:
    // Local midnight at the start of today, in the local time zone.
    static QDateTime todayMidnightDate();
    // The same for the local day that `now` falls on.
    static QDateTime todayMidnightDate(const QDateTime& now);

    static QString localUserFormat(const QDateTime& date, int dateStyle, int timeStyle);
    static QString localUserFormatForDate(const QDateTime& date, int style) { return localUserFormat(date, style, 0); }
    static QString localUserFormatForTime(const QDateTime& date, int style) { return localUserFormat(date, 0, style); }
    static QString localUserShortFormatForDate(const QDateTime& d) { return localUserFormatForDate(d, 1); }
    static QString localUserMediumFormatForDate(const QDateTime& d) { return localUserFormatForDate(d, 2); }
    static QString localUserLongFormatForDate(const QDateTime& d) { return localUserFormatForDate(d, 3); }
    static QString localUserShortFormatForTime(const QDateTime& d) { return localUserFormatForTime(d, 1); }
    static QString localUserLongFormatForTime(const QDateTime& d) { return localUserFormatForTime(d, 3); }

    // 0 short, 1 medium, 2 long date; null for any other style.
    static QString dateFormatForStyle(const QDateTime& date, int style);

    // Today: the time (or "Today"); later days: the time (or the date); yesterday: "Yesterday";
    // two to six days back: the weekday; earlier: the date in `style`.
    static QString niceFormat(const QDateTime& date, bool withTime, int style);
    // The same against a given "now", so renderings can be tested at a fixed moment.
    static QString niceFormat(const QDateTime& date, bool withTime, int style, const QDateTime& now);
    static QString niceShortFormat(const QDateTime& d) { return niceFormat(d, true, 0); }
    static QString niceMediumFormat(const QDateTime& d) { return niceFormat(d, true, 1); }
    static QString niceLongFormat(const QDateTime& d) { return niceFormat(d, true, 2); }
    static QString niceFormat(const QDateTime& d) { return niceFormat(d, true, 2); }
    static QString niceFormatWithoutTime(const QDateTime& d) { return niceFormat(d, false, 2); }

    static QString DDMMYYYY(const QDateTime& d) { return format(d, QStringLiteral("dd-MM-yyyy")); }
    static QString HHMMDDMMYYYY(const QDateTime& d) { return format(d, QStringLiteral("HH:mm dd-MM-yyyy")); }
    // A date-format pattern ("EEEE" and "EEE" name the weekday).
    static QString format(const QDateTime& date, const QString& pattern);

    // "%02d:%02ld:%02ld"; hours are not wrapped at 24.
    static QString parseSecsToHHMMSS(quint32 seconds);

    static QString today();
    static QString yesterday();
};

} // namespace core
