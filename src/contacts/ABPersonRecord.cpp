/*
 * Holds a contact in a neutral form between the platform's address book and an XML text.
 * fromPerson copies the fields the address book offers and leaves the rest empty; ToXMLString
 * writes the filled fields in a fixed order, single values first and labelled lists after them.
 * Values and labels are escaped on the way out, while tag names are written as given and must
 * therefore be plain Latin-1 literals. Nested values such as addresses become one line of text,
 * not nested elements.
 */
#include "contacts/ABPersonRecord.h"

#include <QCoreApplication>

namespace contacts {

namespace {
QString escapedXml(QString text)
{
    // The ampersand has to go first: replaced later, it would also hit the entities made here and
    // turn "&lt;" into "&amp;lt;".
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    text.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return text;
}

QString element(const char* name, const QString& value)
{
    const QString tag = QString::fromLatin1(name);
    return QLatin1Char('<') + tag + QLatin1Char('>') + escapedXml(value) + QLatin1String("</") + tag + QLatin1Char('>');
}

// Takes off the address book's wrapper around built-in labels, so "_$!<Home>!$_" becomes "Home"; a
// custom label without the markers stays as it is.
QString strippedLabel(QString label)
{
    label.remove(QLatin1String("_$!<"));
    label.remove(QLatin1String(">!$_"));
    return label;
}

// The standard text form of a dictionary: its keys in order with their values.
QString dictionaryText(const QVariantMap& map)
{
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        parts << it.key() + QLatin1String(" = ") + it.value().toString();
    return QLatin1String("{ ") + parts.join(QLatin1String("; ")) + QLatin1String(" }");
}

// The offset is literal text in the format, so it is true only because the date is converted to
// UTC first.
QString dateText(const QDateTime& date) { return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")); }

// Writes one list with an entry element per value and the label as its type attribute. valueText
// turns the value into text, which is escaped afterwards, so the converters must return raw text.
// An empty list gives no element at all.
template <class List, class ValueText>
QString listElement(const char* listName, const char* entryName, const List& entries, ValueText valueText)
{
    if (entries.isEmpty())
        return QString();
    QString out = QLatin1Char('<') + QString::fromLatin1(listName) + QLatin1Char('>');
    for (const auto& entry : entries)
        out += QLatin1Char('<') + QString::fromLatin1(entryName) + QLatin1String(" type=\"")
            + escapedXml(strippedLabel(entry.label)) + QLatin1String("\">") + escapedXml(valueText(entry.value))
            + QLatin1String("</") + QString::fromLatin1(entryName) + QLatin1Char('>');
    return out + QLatin1String("</") + QString::fromLatin1(listName) + QLatin1Char('>');
}
} // namespace

QString ABPersonRecord::compositeName() const
{
    // Empty parts are skipped so that no double spaces appear: "Dr.", "Ann", "", "Lee", "" gives
    // "Dr. Ann Lee". The organization stands in only when all five parts are empty.
    QStringList parts;
    for (const QString& part : {prefix, firstName, middleName, lastName, suffix})
        if (!part.isEmpty())
            parts << part;
    return parts.isEmpty() ? organization : parts.join(QLatin1Char(' '));
}

ABPersonRecord ABPersonRecord::fromPerson(const platform::AddressBookPerson& person)
{
    ABPersonRecord record;
    record.firstName = person.firstName;
    record.lastName = person.lastName;
    record.organization = person.organization;
    for (const auto& e : person.emails)
        record.emails.append({e.label, e.value});
    for (const auto& e : person.phones)
        record.phones.append({e.label, e.value});
    for (const auto& e : person.urls)
        record.urls.append({e.label, e.value});
    // Service and user name are kept together as a dictionary, which the XML later shows as "{
    // service = ...; username = ... }".
    for (const auto& e : person.instantMessages)
        record.instantMessages.append(
            {e.label, QVariantMap{{QStringLiteral("service"), e.service}, {QStringLiteral("username"), e.value}}});
    // An address keeps only its filled parts. QVariantMap sorts by key, so the text form runs
    // City, Country, State, Street, ZIP whatever the order of insertion.
    for (const auto& a : person.addresses) {
        QVariantMap parts;
        const std::pair<const char*, const QString*> fields[] = {{"Street", &a.street},
                                                                 {"City", &a.city},
                                                                 {"State", &a.region},
                                                                 {"ZIP", &a.postalCode},
                                                                 {"Country", &a.country}};
        for (const auto& [key, value] : fields)
            if (!value->isEmpty())
                parts.insert(QLatin1String(key), *value);
        record.addresses.append({a.label, parts});
    }
    record.thumbnail = person.image;
    return record;
}

QString ABPersonRecord::ToXMLString() const
{
    QString out = QStringLiteral("<contact>");
    // The table points at the members instead of copying them, and its order is the order of the
    // elements in the output.
    const std::pair<const char*, const QString*> names[] = {
        {"firstName", &firstName},
        {"middleName", &middleName},
        {"lastName", &lastName},
        {"prefix", &prefix},
        {"suffix", &suffix},
        {"nickname", &nickname},
        {"firstnamephonetic", &firstNamePhonetic},
        {"middlenamephonetic", &middleNamePhonetic},
        {"lastnamephonetic", &lastNamePhonetic},
        {"organization", &organization},
        {"jobtitle", &jobTitle},
        {"department", &department},
        {"note", &note},
    };
    for (const auto& [name, value] : names)
        if (!value->isEmpty())
            out += element(name, *value);
    if (birthday)
        out += element("birthday", dateText(*birthday));
    const auto text = [](const QString& value) { return value; };
    out += listElement("phones", "phone", phones, text);
    out += listElement("emails", "email", emails, text);
    out += listElement("urls", "url", urls, text);
    out += listElement("relatedNames", "relatedName", relatedNames, text);
    out += listElement("dates", "date", dates, [](const QDateTime& d) { return dateText(d); });
    out += listElement("addresses", "address", addresses, dictionaryText);
    out += listElement("smses", "sms", instantMessages, dictionaryText);
    return out + QStringLiteral("</contact>");
}

// Finds the display word for a stored label, ignoring case: "_$!<HomeFAX>!$_" is lowered to
// "_$!<homefax>!$_" and gives "home fax", translated where a translation is loaded. The stored
// column must stay in lower case, or an entry could not match.
QString ABPersonRecord::normalizeLabel(const QString& label)
{
    static const std::pair<const char*, const char*> words[] = {
        {"_$!<mobile>!$_", "mobile"},    {"iphone", "iPhone"},       {"_$!<home>!$_", "home"},
        {"_$!<work>!$_", "work"},        {"_$!<main>!$_", "main"},   {"_$!<homefax>!$_", "home fax"},
        {"_$!<workfax>!$_", "work fax"}, {"_$!<pager>!$_", "pager"}, {"_$!<other>!$_", "other"},
    };
    const QString lower = label.toLower();
    for (const auto& [stored, word] : words)
        if (lower == QLatin1String(stored))
            return QCoreApplication::translate("Localizable", word);
    // An unknown label is returned with its original case and any wrapper, not the lowered copy.
    return label;
}

} // namespace contacts
