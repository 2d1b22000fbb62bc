/*
 * Turns a contact record into vCard text one property at a time. Each field builder escapes the
 * raw value first, puts it behind a property name chosen by the label and folds the finished line
 * last; escaping after folding would turn the inserted breaks into data. Labels without a type of
 * their own draw a number from one process-wide counter, which ties the value line to its label
 * line. Building a whole card sets that counter back to zero, so two cards built at the same time
 * would disturb each other's numbers.
 */
#include "contacts/VCard.h"

#include "platform/AddressBook.h"

namespace contacts {

namespace {
int counter = 0;

int nextItem() { return ++counter; }

// Only the label is lower-cased, so the stored text must be given in lower case or it can never
// match.
bool is(const QString& label, const char* stored) { return label.toLower() == QLatin1String(stored); }

QString line(const QString& text) { return VCard::folded(text); }

QString labelLine(int n, const QString& label)
{
    return line(QStringLiteral("item%1.X-ABLabel:%2").arg(n).arg(VCard::escaped(label)));
}
} // namespace

int VCard::itemCounter() { return counter; }

void VCard::setItemCounter(int value) { counter = value; }

// Works in one pass, so the backslashes it adds are not escaped again. A carriage return with a
// line feed counts as one break: a,b followed by that pair and c becomes a\,b\nc, with a backslash
// and the letter n in place of the break.
QString VCard::escaped(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char('\r')) {
            if (i + 1 < value.size() && value.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\\n");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

QString VCard::folded(const QString& text)
{
    // 75 octets of UTF-8 per line, never inside a character; a continuation starts with a blank.
    QString out;
    int octets = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the basic plane takes two QChars and four octets; both halves are
        // taken together, as neither can be encoded alone.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        const QString ch = text.mid(i, pair ? 2 : 1);
        const int size = int(ch.toUtf8().size());
        if (octets + size > 75) {
            // The leading blank of a continuation counts towards its 75 octets, which leaves room
            // for 74 more: 150 ASCII letters are split into 75, 74 and 1.
            out += QLatin1String("\n ");
            octets = 1;
        }
        out += ch;
        octets += size;
        if (pair)
            ++i;
    }
    return out + QLatin1Char('\n');
}

QString VCard::emailToVcardField(const QString& value, const QString& label)
{
    const QString v = escaped(value);
    if (is(label, "_$!<home>!$_"))
        return line(QStringLiteral("EMAIL;type=INTERNET;type=HOME:") + v);
    if (is(label, "_$!<work>!$_"))
        return line(QStringLiteral("EMAIL;type=INTERNET;type=WORK:") + v);
    // The number is drawn only once a group is certain, and filled in before the value: the other
    // way round, a %1 inside the value would be replaced by the number.
    const int n = nextItem();
    return line(QStringLiteral("item%1.EMAIL;type=INTERNET:%2").arg(n).arg(v)) + labelLine(n, label);
}

QString VCard::phoneToVcardField(const QString& value, const QString& label)
{
    static const std::pair<const char*, const char*> types[] = {
        {"_$!<mobile>!$_", "CELL"},
        {"iphone", "IPHONE"},
        {"_$!<home>!$_", "HOME"},
        {"_$!<work>!$_", "WORK"},
        {"_$!<main>!$_", "MAIN"},
        {"_$!<homefax>!$_", "HOME;type=FAX"},
        {"_$!<workfax>!$_", "WORK;type=FAX"},
        {"_$!<pager>!$_", "PAGER"},
    };
    const QString v = escaped(value);
    // The first matching label decides. A home fax yields TEL;type=HOME;type=FAX, while a label
    // such as school falls through to an item1.TEL line with an item1.X-ABLabel line.
    for (const auto& [stored, type] : types)
        if (is(label, stored))
            return line(QStringLiteral("TEL;type=") + QString::fromLatin1(type) + QLatin1Char(':') + v);
    const int n = nextItem();
    return line(QStringLiteral("item%1.TEL:%2").arg(n).arg(v)) + labelLine(n, label);
}

QString VCard::urlToVcardField(const QString& value, const QString& label)
{
    const QString v = escaped(value);
    if (is(label, "_$!<home>!$_"))
        return line(QStringLiteral("URL;type=HOME:") + v);
    if (is(label, "_$!<work>!$_"))
        return line(QStringLiteral("URL;type=WORK:") + v);
    const int n = nextItem();
    return line(QStringLiteral("item%1.URL:%2").arg(n).arg(v)) + labelLine(n, label);
}

QString VCard::addressToVcardField(const QVariantMap& value, const QString& label)
{
    // An address takes a group number even with a home or work label, because its X-ABADR country
    // line has to refer to it.
    const int n = nextItem();
    const bool work = is(label, "_$!<work>!$_");
    const bool home = is(label, "_$!<home>!$_");
    const auto part = [&value](const char* key) { return escaped(value.value(QString::fromLatin1(key)).toString()); };
    // The two empty components before the street are the post office box and the extended address.
    // The parts are put in by one arg call, so a percent sign followed by a digit in one part is
    // not taken as the place for the next.
    QString out = line(QStringLiteral("item%1.ADR;type=%2:;;%3;%4;%5;%6;%7")
                           .arg(n)
                           .arg(work ? QStringLiteral("WORK") : QStringLiteral("HOME"), part("Street"), part("City"),
                                part("State"), part("ZIP"), part("Country")));
    if (!work && !home && !label.isEmpty())
        out += labelLine(n, label);
    return out + line(QStringLiteral("item%1.X-ABADR:%2").arg(n).arg(part("CountryCode")));
}

QString VCard::imToVcardField(const QVariantMap& value, const QString& label)
{
    // The service names a property, so it keeps only the characters a property name may hold.
    QString service;
    for (const QChar c : value.value(QStringLiteral("service")).toString().toUpper())
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c.isDigit() || c == QLatin1Char('-'))
            service += c;
    const QString user = escaped(value.value(QStringLiteral("username")).toString());
    if (is(label, "_$!<home>!$_") || is(label, "_$!<work>!$_"))
        return line(
            QStringLiteral("X-%1;type=%2:%3")
                .arg(service, is(label, "_$!<home>!$_") ? QStringLiteral("HOME") : QStringLiteral("WORK"), user));
    const int n = nextItem();
    return line(QStringLiteral("item%1.X-%2:%3").arg(n).arg(service, user)) + labelLine(n, label);
}

QString VCard::toVcardField(const QString& kind, const QList<ABLabeled>& items)
{
    QString out;
    for (const ABLabeled& item : items) {
        if (kind == QLatin1String("email"))
            out += emailToVcardField(item.value, item.label);
        else if (kind == QLatin1String("phone"))
            out += phoneToVcardField(item.value, item.label);
        else if (kind == QLatin1String("url"))
            out += urlToVcardField(item.value, item.label);
    }
    return out;
}

QString VCard::generateVCardStringWithRec(const ABPersonRecord& r)
{
    // Must come before any field is built, so that the groups of the card count from item1.
    setItemCounter(0);
    QString out = QStringLiteral("BEGIN:VCARD\nVERSION:3.0\n");
    out += line(QStringLiteral("N:%1;%2;%3;%4;%5")
                    .arg(escaped(r.lastName), escaped(r.firstName), escaped(r.middleName), escaped(r.prefix),
                         escaped(r.suffix)));
    out += line(QStringLiteral("FN:") + escaped(r.compositeName()));
    if (!r.nickname.isEmpty())
        out += line(QStringLiteral("NICKNAME:") + escaped(r.nickname));
    if (!r.firstNamePhonetic.isEmpty())
        out += line(QStringLiteral("X-PHONETIC-FIRST-NAME:") + escaped(r.firstNamePhonetic));
    if (!r.lastNamePhonetic.isEmpty())
        out += line(QStringLiteral("X-PHONETIC-LAST-NAME:") + escaped(r.lastNamePhonetic));
    // One of the two is enough: a department alone gives ORG:;Sales, keeping its place after the
    // semicolon.
    if (!r.organization.isEmpty() || !r.department.isEmpty())
        out += line(QStringLiteral("ORG:%1;%2").arg(escaped(r.organization), escaped(r.department)));
    if (!r.jobTitle.isEmpty())
        out += line(QStringLiteral("TITLE:") + escaped(r.jobTitle));
    out += toVcardField(QStringLiteral("email"), r.emails);
    out += toVcardField(QStringLiteral("phone"), r.phones);
    for (const auto& address : r.addresses)
        out += addressToVcardField(address.value, address.label);
    out += toVcardField(QStringLiteral("url"), r.urls);
    for (const auto& im : r.instantMessages)
        out += imToVcardField(im.value, im.label);
    // The date is taken in local time, so a birthday stored as 23:00 UTC falls on the next day
    // where the clock is two hours ahead.
    if (r.birthday && r.birthday->isValid())
        out += line(QStringLiteral("BDAY;value=date:") + r.birthday->toLocalTime().date().toString(Qt::ISODate));
    if (!r.thumbnail.isEmpty())
        out += line(QStringLiteral("PHOTO;BASE64:") + QString::fromLatin1(r.thumbnail.toBase64()));
    return out + QStringLiteral("END:VCARD");
}

QString VCard::generateVCardStringWithRecID(const platform::AddressBook* book, int recordId)
{
    if (!book)
        return QString();
    const auto person = book->person(recordId);
    if (!person)
        return QString();
    return generateVCardStringWithRec(ABPersonRecord::fromPerson(*person));
}

} // namespace contacts
