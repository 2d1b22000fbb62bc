/*
 * Builds one display text from values held in a dictionary. The format is either the dialing rule
 * marker, which dialingRule turns into an English phrase, or a list of keys whose values are
 * looked up and joined in order.
 */
#include "app/UtilsFormat.h"

#include "core/Format.h"

namespace app {

namespace {

QString valueOrQuotes(const QVariantMap& dictionary, const QString& key)
{
    const QString value = dictionary.value(key).toString();
    // A missing key shows as a pair of quotes, while a key held with an empty value stays empty.
    return dictionary.contains(key) ? value : QStringLiteral("\"\"");
}

QString dialingRule(const QVariantMap& d)
{
    // A missing type counts as "add"; an unknown one gives empty text, and its suffix is not shown
    // either.
    const QString type = d.value(QStringLiteral("dialingRulePrefixType"), QStringLiteral("add")).toString();
    QString text;
    if (type == QLatin1String("add"))
        text = core::format(QStringLiteral("Add prefix %@"), valueOrQuotes(d, QStringLiteral("dialingRulePrefixAdd")));
    else if (type == QLatin1String("remove"))
        text = core::format(QStringLiteral("Remove prefix %@"),
                            valueOrQuotes(d, QStringLiteral("dialingRulePrefixRemove")));
    else if (type == QLatin1String("replace"))
        text = core::format(QStringLiteral("Prefix %@ into %@"),
                            valueOrQuotes(d, QStringLiteral("dialingRulePrefixReplaceFrom")),
                            valueOrQuotes(d, QStringLiteral("dialingRulePrefixReplaceTo")));
    else
        return {};
    const QString suffix = d.value(QStringLiteral("dialingRuleSufix")).toString();
    if (!suffix.isEmpty())
        text += core::format(QStringLiteral(" + suffix %@"), suffix);
    return text;
}

} // namespace

QString UtilsFormat::specialValueForFormat(const QString& format, const QVariantMap& dictionary)
{
    if (format == QLatin1String("$DIALINGRULE$"))
        return dialingRule(dictionary);
    QString result;
    for (const QString& key : format.split(QLatin1Char('@'))) {
        // Empty values before the first text leave no separator: "user@host" without a user gives
        // "host", but without a host gives "user@".
        if (!result.isEmpty())
            result += QLatin1Char('@');
        result += dictionary.value(key).toString();
    }
    return result;
}

} // namespace app
