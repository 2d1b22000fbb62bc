#pragma once
// Local numbers into international form for dialling, and international numbers back into the
// national form of the user's country for matching with contacts.
#include <QSet>
#include <QString>
#include <QStringList>

namespace calling {

class InternationalRule {
public:
    // Reads the known calling codes once and the settings now.
    InternationalRule();

    // Settings are read again at every conversion, so changes take effect at once.
    void loadConfig();
    void loadCountryCodes();

    QString convertToInternational(const QString& number) const;
    QString convertFromInternational(const QString& number, QStringList* otherPossibilities = nullptr) const;

    // Digits, spaces, "+" and "#" only (the empty text too).
    static bool isPlainNumber(const QString& text);

    QString countryPrefix;
    QString initialPrefix;
    bool enabled = false;
    QSet<QString> knownCodes;
    qsizetype longestCode = 0;

private:
    // The number is a SIP user of a contact, not a telephone number.
    static bool isContactSipUser(const QString& number);
};

} // namespace calling
