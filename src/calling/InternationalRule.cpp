/*
 * Rewrites dialled numbers into international form and cuts the country code off incoming ones.
 * The constructor fills the table of calling codes first and then reads the settings; both
 * conversions work on those fields and change none of them, so a caller who wants fresh settings
 * must call loadConfig() first. The outward path adds a prefix only to plain numbers, while the
 * inward path tries the leading digits against the user's own code and the known codes.
 */
#include "calling/InternationalRule.h"

#include "calling/CountryList.h"
#include "calling/Keys.h"
#include "core/AccountValues.h"
#include "core/Transform.h"
#include "core/Value.h"
#include "settings/SettingsWrapper.h"

namespace calling {

namespace {

QString setting(const char* key)
{
    // A value that cannot be turned into text counts as empty, so loadConfig() needs no test but
    // isEmpty().
    const QVariant value = settings::SettingsWrapper::valueForKey(QLatin1String(key));
    return value.typeId() == QMetaType::QString || value.canConvert<QString>() ? value.toString() : QString();
}

// "+49" and "0049" are international; a lone "0" is a national trunk prefix.
bool isInternational(const QString& number)
{
    return number.startsWith(QLatin1String("00")) || number.startsWith(QLatin1Char('+'));
}

} // namespace

bool InternationalRule::isPlainNumber(const QString& text)
{
    for (const QChar c : text)
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char(' ') && c != QLatin1Char('+')
            && c != QLatin1Char('#'))
            return false;
    return true;
}

InternationalRule::InternationalRule()
{
    loadCountryCodes();
    loadConfig();
}

void InternationalRule::loadCountryCodes()
{
    knownCodes.clear();
    longestCode = 0;
    for (const CountryEntry& entry : CountryList::entries()) {
        // An empty code in the set would defeat the knownCodes.isEmpty() test in
        // convertFromInternational().
        if (entry.callingCode.isEmpty())
            continue;
        knownCodes.insert(entry.callingCode);
        longestCode = std::max(longestCode, entry.callingCode.size());
    }
}

void InternationalRule::loadConfig()
{
    countryPrefix = setting("internationalDialingCountryCode");
    initialPrefix = setting("internationalDialingPrefixLocal");
    enabled = settings::SettingsWrapper::valueForKey(QStringLiteral("internationalDialingConvertLocal")).toBool();
    if (!enabled)
        return;
    if (countryPrefix.isEmpty())
        countryPrefix = setting("countryCode");
    // "countryCode" may be written with its "+": one "+" is enough.
    while (countryPrefix.startsWith(QLatin1Char('+')))
        countryPrefix.remove(0, 1);
    if (!countryPrefix.isEmpty() && initialPrefix.isEmpty())
        initialPrefix = QStringLiteral("+");
}

bool InternationalRule::isContactSipUser(const QString& number)
{
    const QVariant found = core::Transform::transform(number, calling::kCtxCoreContactInexact);
    if (core::isEmptyValue(found))
        return false;
    // The comparison is exact: for "123" the contact's call item must be "sip:123", with no host
    // after it.
    const QString user = number.section(QLatin1Char('@'), 0, 0);
    const QVariant callItem = core::accountValue(found, QStringLiteral("callItem"));
    return callItem.toString() == QLatin1String("sip:") + user;
}

QString InternationalRule::convertToInternational(const QString& number) const
{
    // A user name ("alice") is never given a country code.
    if (isInternational(number) || !enabled || !isPlainNumber(number) || isContactSipUser(number)
        || countryPrefix.isEmpty())
        return number;
    // Numbers with "00" have already returned, so at most the one trunk zero goes: with prefix "+"
    // and code "49", "0301234" becomes "+49301234".
    const QString national = number.startsWith(QLatin1Char('0')) ? number.mid(1) : number;
    return initialPrefix + countryPrefix + national;
}

QString InternationalRule::convertFromInternational(const QString& number, QStringList* otherPossibilities) const
{
    if (otherPossibilities)
        otherPossibilities->clear();
    QString rest;
    if (number.startsWith(QLatin1String("00")))
        rest = number.mid(2);
    else if (number.startsWith(QLatin1Char('+')) || number.startsWith(QLatin1Char('0')))
        rest = number.mid(1);
    else
        return number;
    if (knownCodes.isEmpty())
        return number;
    // After a lone trunk "0" the digits are national: "0491..." is an area code, not "+49".
    if (!isInternational(number))
        return rest;
    std::optional<QString> own;
    // No known code is longer than longestCode, so longer candidates need no test.
    const qsizetype upTo = std::min(rest.size(), longestCode);
    for (qsizetype i = 1; i <= upTo; ++i) {
        const QString candidate = rest.left(i);
        // With own code "49", "+49301234" gives "301234". The optional keeps an empty remainder,
        // as from a bare "+49", apart from no match, where the digits come back with their code
        // still on.
        if (candidate == countryPrefix)
            own = rest.mid(i);
        else if (knownCodes.contains(candidate) && otherPossibilities)
            otherPossibilities->append(rest.mid(i));
    }
    return own.value_or(rest);
}

} // namespace calling
