#pragma once
// The application's country list ("countryCodeList.plist"): entries such as
// "Germany (+49) [DE]", formatted through templates with "$CN$", "$CC$", "$CP$" and "$CP+$".
#include <QString>
#include <QStringList>
#include <optional>

namespace calling {

struct CountryEntry {
    QString name;
    QString callingCode; // digits, without "+"
    QString isoCode;
};

class CountryList {
public:
    CountryList() = delete;

    // The bundle's file unless set (tests, other builds); an empty path restores the bundle's.
    static QString filePath();
    static void setFilePath(const QString& path);

    // Read again at every call; entries without all four marks are left out (logged).
    static QList<CountryEntry> entries();
    static std::optional<CountryEntry> parseEntry(const QString& entry);
    static QStringList formattedListOfCountres(const QString& templateText);
    static QString format(const CountryEntry& entry, const QString& templateText);

    // The country record text: "+49|DE|Germany".
    static const QString recordTemplate;
};

} // namespace calling
