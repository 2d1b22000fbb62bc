/*
 * Turns vCard 3.0 text into address book people and a person back into a card. Reading joins
 * folded lines, splits each into name, parameters and value, and lets take() store it in the card
 * that is open; at END the entries without an identifier are numbered and the person is added to
 * the result. A line that cannot be used drops its whole card with one error, and reading goes on
 * with the next card. Writing adds X- lines and parameters for identifiers, own labels and links,
 * which the reader understands, and folds each line as it goes out.
 */
#include "platform/VCard.h"

#include <QHash>
#include <QStringList>

#include <optional>

namespace platform {

namespace {

// The phone's own label strings and the vCard types that stand for them.
const QList<std::pair<QString, QStringList>>& labelTypes()
{
    // The order matters, as labelOf takes the first row whose types are all present: "home,fax"
    // must meet the home fax row before the plain home row, which it would satisfy too. For the
    // same reason "cell,home" becomes the mobile label.
    static const QList<std::pair<QString, QStringList>> table{
        {QStringLiteral("_$!<HomeFAX>!$_"), {QStringLiteral("home"), QStringLiteral("fax")}},
        {QStringLiteral("_$!<WorkFAX>!$_"), {QStringLiteral("work"), QStringLiteral("fax")}},
        {QStringLiteral("_$!<Mobile>!$_"), {QStringLiteral("cell")}},
        {QStringLiteral("_$!<Home>!$_"), {QStringLiteral("home")}},
        {QStringLiteral("_$!<Work>!$_"), {QStringLiteral("work")}},
        {QStringLiteral("_$!<Main>!$_"), {QStringLiteral("main")}},
        {QStringLiteral("_$!<Pager>!$_"), {QStringLiteral("pager")}},
        {QStringLiteral("_$!<Other>!$_"), {QStringLiteral("other")}},
    };
    return table;
}

// One unfolded line in its parts. The name and the parameter keys are in upper case; the value is
// still escaped, because components() has to tell an escaped ";" from a separator.
struct ContentLine {
    QString name;
    QHash<QString, QStringList> params;
    QString value;
};

QStringList unfold(const QByteArray& text)
{
    QStringList lines;
    const QString all = QString::fromUtf8(text);
    for (QString line : all.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A line that begins with a space or tab continues the one before. Just that one character
        // is dropped, so "TEL:12" followed by " 34" gives "TEL:1234", and a second space would
        // belong to the value.
        if (!lines.isEmpty() && (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))))
            lines.last() += line.mid(1);
        else
            lines.append(line);
    }
    return lines;
}

QString unescape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        out += (next == QLatin1Char('n') || next == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : next;
    }
    return out;
}

// The counterpart of unescape(), except that carriage returns are dropped: a CRLF inside a value
// becomes a single "\n" escape. A raw line break must not get through, since it would end the
// content line.
QString escape(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';'))
            out += QLatin1Char('\\') + c;
        else if (c != QLatin1Char('\r'))
            out += c;
    }
    return out;
}

// Components at unescaped ";".
QStringList components(const QString& value)
{
    QStringList parts{QString()};
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // An escaped pair is copied whole, so its ";" does not separate. Unescaping waits until
        // the cuts are made: "A\;B;C" gives "A;B" and "C", where unescaping first would give three
        // parts.
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            parts.last() += c;
            parts.last() += value.at(++i);
        } else if (c == QLatin1Char(';')) {
            parts.append(QString());
        } else {
            parts.last() += c;
        }
    }
    for (QString& part : parts)
        part = unescape(part);
    return parts;
}

// Splits "item1.TEL;TYPE=Home,FAX:123" into the name TEL, the TYPE list "home", "fax" and the
// value "123". Nothing is returned when there is no colon outside quotes or no name before it.
std::optional<ContentLine> splitLine(const QString& line)
{
    // The value starts at the first ":" outside a quoted parameter value.
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('"'))
            quoted = !quoted;
        else if (line.at(i) == QLatin1Char(':') && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return std::nullopt;
    ContentLine out;
    out.value = line.mid(colon + 1);
    const QStringList head = line.left(colon).split(QLatin1Char(';'));
    // A group prefix such as "item1." is dropped, so grouped lines are read like plain ones.
    out.name = head.first().section(QLatin1Char('.'), -1).trimmed().toUpper();
    if (out.name.isEmpty())
        return std::nullopt;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QString param = head.at(i);
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        // A parameter without "=" is the short form of a type: "TEL;CELL:123" reads like
        // "TEL;TYPE=CELL:123".
        const QString key = eq < 0 ? QStringLiteral("TYPE") : param.left(eq).trimmed().toUpper();
        QString values = eq < 0 ? param : param.mid(eq + 1);
        if (values.size() >= 2 && values.startsWith(QLatin1Char('"')) && values.endsWith(QLatin1Char('"')))
            values = values.mid(1, values.size() - 2);
        // Values of a repeated parameter add up, so "TYPE=home;TYPE=fax" equals "TYPE=home,fax".
        // Types are trimmed and lowered to match labelTypes(); other values keep their case and
        // spaces, as they may hold a label typed by the user.
        for (const QString& v : values.split(QLatin1Char(','), Qt::SkipEmptyParts))
            out.params[key].append(key == QLatin1String("TYPE") ? v.trimmed().toLower() : v);
    }
    return out;
}

QString labelOf(const ContentLine& line)
{
    // An own label wins over any type. splitLine cut it at its commas, so it is joined again here:
    // "Home, old" comes back from "Home" and " old".
    if (line.params.contains(QStringLiteral("X-LABEL")))
        return line.params.value(QStringLiteral("X-LABEL")).join(QLatin1Char(','));
    const QStringList types = line.params.value(QStringLiteral("TYPE"));
    for (const auto& [label, needed] : labelTypes()) {
        bool all = true;
        for (const QString& t : needed)
            all = all && types.contains(t);
        if (all)
            return label;
    }
    return {};
}

AddressBookEntry entryOf(const ContentLine& line, const QString& value, const QString& service = {})
{
    AddressBookEntry entry;
    bool ok = false;
    const int id = line.params.value(QStringLiteral("X-ID")).value(0).toInt(&ok);
    // -1 marks an entry without a usable identifier, whether X-ID is absent, negative or no
    // number; numberEntries() replaces it once the card is complete.
    entry.identifier = ok && id >= 0 ? id : -1;
    entry.label = labelOf(line);
    entry.value = value;
    entry.service = service;
    return entry;
}

// Entries without an identifier of their own get the next free one, in card order.
void numberEntries(AddressBookPerson& person)
{
    // Runs at END, when the identifiers given anywhere in the card are already in the person. One
    // counter serves the five lists and then the addresses: starting at 5, two unnumbered phones
    // and one unnumbered address get 5, 6 and 7.
    int next = person.nextIdentifier();
    for (auto* list : {&person.phones, &person.emails, &person.urls, &person.instantMessages, &person.socialProfiles})
        for (AddressBookEntry& entry : *list)
            if (entry.identifier < 0)
                entry.identifier = next++;
    for (AddressBookAddress& address : person.addresses)
        if (address.identifier < 0)
            address.identifier = next++;
}

// ADR: post office box; extended address; street; city; region; postal code; country.
AddressBookAddress addressOf(const ContentLine& line)
{
    // Made with an empty value, just to read the identifier and the label by the same rules as for
    // other entries.
    const AddressBookEntry entry = entryOf(line, {});
    const QStringList parts = components(line.value);
    AddressBookAddress address;
    address.identifier = entry.identifier;
    address.label = entry.label;
    // value(i) gives an empty string past the end, so an address with fewer than seven components
    // leaves the later fields empty.
    address.poBox = parts.value(0);
    address.extended = parts.value(1);
    address.street = parts.value(2);
    address.city = parts.value(3);
    address.region = parts.value(4);
    address.postalCode = parts.value(5);
    address.country = parts.value(6);
    return address;
}

// Reads one content line into the person; false with the reason when the line is unusable.
bool take(AddressBookPerson& person, const ContentLine& line, QString* error)
{
    const QString& name = line.name;
    if (name == QLatin1String("N")) {
        const QStringList parts = components(line.value);
        person.lastName = parts.value(0);
        person.firstName = parts.value(1);
    } else if (name == QLatin1String("FN")) {
        // The formatted name is a fallback for a card whose N has given no name so far. It goes
        // whole into the first name, and an N that comes later replaces it.
        if (person.firstName.isEmpty() && person.lastName.isEmpty())
            person.firstName = unescape(line.value);
    } else if (name == QLatin1String("ORG")) {
        person.organization = components(line.value).value(0);
    } else if (name == QLatin1String("TEL")) {
        person.phones.append(entryOf(line, unescape(line.value)));
    } else if (name == QLatin1String("EMAIL")) {
        person.emails.append(entryOf(line, unescape(line.value)));
    } else if (name == QLatin1String("URL")) {
        person.urls.append(entryOf(line, unescape(line.value)));
    } else if (name == QLatin1String("ADR")) {
        person.addresses.append(addressOf(line));
    } else if (name == QLatin1String("IMPP") || name == QLatin1String("X-SIP")) {
        QString value = unescape(line.value);
        QString service = QStringLiteral("sip");
        if (name == QLatin1String("IMPP")) {
            // The scheme before the first colon names the service: "sip:1001" gives the service
            // "sip" and the value "1001". Later colons stay in the value. X-SIP has no scheme, so
            // its whole value is kept under "sip".
            const qsizetype colon = value.indexOf(QLatin1Char(':'));
            if (colon <= 0) {
                *error = QStringLiteral("IMPP without a scheme");
                return false;
            }
            service = value.left(colon);
            value = value.mid(colon + 1);
        }
        person.instantMessages.append(entryOf(line, value, service));
    } else if (name == QLatin1String("X-SOCIALPROFILE")) {
        const QString service = line.params.value(QStringLiteral("X-SERVICE")).value(0);
        person.socialProfiles.append(entryOf(line, unescape(line.value), service));
    } else if (name == QLatin1String("X-LINKED")) {
        bool ok = false;
        const int id = line.value.trimmed().toInt(&ok);
        if (!ok) {
            *error = QStringLiteral("X-LINKED is no record id");
            return false;
        }
        person.linked.append(id);
    } else if (name == QLatin1String("PHOTO")) {
        person.image = QByteArray::fromBase64(line.value.toLatin1());
    }
    // Names not handled above, such as NOTE or the accepted VERSION, are passed over without an
    // error.
    return true;
}

void writeLine(QByteArray& out, const QString& line)
{
    // Folded at 75 bytes, without cutting a UTF-8 sequence.
    const QByteArray bytes = line.toUtf8();
    qsizetype start = 0;
    bool first = true;
    while (start < bytes.size()) {
        // The space that opens a continuation counts towards its 75 bytes, which leaves 74 for
        // content: a line of 160 ASCII bytes goes out as 75, 74 and 11.
        qsizetype len = std::min<qsizetype>(first ? 75 : 74, bytes.size() - start);
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to where that
        // character starts. If a two-byte character begins at offset 74, the first piece ends
        // after 74 bytes and the character moves whole to the next line.
        while (start + len < bytes.size() && (uchar(bytes.at(start + len)) & 0xC0) == 0x80)
            --len;
        if (!first)
            out += ' ';
        out += bytes.mid(start, len);
        out += "\r\n";
        start += len;
        first = false;
    }
    if (bytes.isEmpty())
        out += "\r\n";
}

QString paramsOf(int identifier, const QString& entryLabel)
{
    QString params = QStringLiteral(";X-ID=%1").arg(identifier);
    if (entryLabel.isEmpty())
        return params;
    // A label from the table is written as its types, which other readers know too: identifier 3
    // with the work fax label gives ";X-ID=3;TYPE=work,fax".
    for (const auto& [label, types] : labelTypes())
        if (label == entryLabel)
            return params + QStringLiteral(";TYPE=") + types.join(QLatin1Char(','));
    // Any other label is quoted, so that a colon in it, as in "Desk: 2", is not taken for the
    // start of the value. Quotes of its own are removed, as they would end the quoted text early.
    QString own = entryLabel;
    own.remove(QLatin1Char('"'));
    return params + QStringLiteral(";X-LABEL=\"") + own + QLatin1Char('"');
}

QString paramsOf(const AddressBookEntry& entry) { return paramsOf(entry.identifier, entry.label); }

} // namespace

// `current` holds the open card and `problem` the first reason to reject it. BEGIN and END are
// looked at before `problem`, so a rejected card still closes properly and does not spoil the one
// after it.
VCard::ParseResult VCard::parse(const QByteArray& text)
{
    ParseResult result;
    std::optional<AddressBookPerson> current;
    QString problem;
    int cardNumber = 0;
    for (const QString& raw : unfold(text)) {
        if (raw.trimmed().isEmpty())
            continue;
        const auto line = splitLine(raw);
        // Empty for a line that could not be split, so the tests for BEGIN and END fail before
        // they reach line->value.
        const QString name = line ? line->name : QString();
        if (name == QLatin1String("BEGIN")
            && line->value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            ++cardNumber;
            // The count has already moved on to the new card, hence the minus one. The unfinished
            // card is dropped: people are added at END alone.
            if (current)
                result.errors.append(QStringLiteral("card %1: no END before the next card").arg(cardNumber - 1));
            current = AddressBookPerson();
            problem.clear();
            continue;
        }
        if (!current) {
            result.errors.append(QStringLiteral("line outside a card: %1").arg(raw.left(40)));
            continue;
        }
        if (name == QLatin1String("END")
            && line->value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            if (problem.isEmpty()) {
                numberEntries(*current);
                result.people.append(*current);
            } else {
                result.errors.append(QStringLiteral("card %1 skipped: %2").arg(cardNumber).arg(problem));
            }
            current.reset();
            continue;
        }
        // After the first problem the rest of the card is skipped, so it yields one error and not
        // one per line.
        if (!problem.isEmpty())
            continue;
        if (!line)
            problem = QStringLiteral("a line without a value: %1").arg(raw.left(40));
        else if (name == QLatin1String("VERSION") && line->value.trimmed() != QLatin1String("3.0"))
            problem = QStringLiteral("version %1, not 3.0").arg(line->value.trimmed().left(10));
        else
            take(*current, *line, &problem);
    }
    if (current)
        result.errors.append(QStringLiteral("card %1: no END").arg(cardNumber));
    return result;
}

QByteArray VCard::write(const AddressBookPerson& person)
{
    QByteArray out;
    writeLine(out, QStringLiteral("BEGIN:VCARD"));
    writeLine(out, QStringLiteral("VERSION:3.0"));
    // Both names are put in by one arg() call, so a "%2" inside a name is not taken for a
    // placeholder. Last name "Smith" and first name "Jo" give "N:Smith;Jo;;;".
    writeLine(out, QStringLiteral("N:%1;%2;;;").arg(escape(person.lastName), escape(person.firstName)));
    // Trimmed because the join leaves a space at one end when either name is empty.
    const QString full = QStringList{person.firstName, person.lastName}.join(QLatin1Char(' ')).trimmed();
    writeLine(out, QStringLiteral("FN:") + escape(full));
    if (!person.organization.isEmpty())
        writeLine(out, QStringLiteral("ORG:") + escape(person.organization));
    for (const AddressBookEntry& e : person.phones)
        writeLine(out, QStringLiteral("TEL") + paramsOf(e) + QLatin1Char(':') + escape(e.value));
    for (const AddressBookEntry& e : person.emails)
        writeLine(out, QStringLiteral("EMAIL") + paramsOf(e) + QLatin1Char(':') + escape(e.value));
    for (const AddressBookEntry& e : person.urls)
        writeLine(out, QStringLiteral("URL") + paramsOf(e) + QLatin1Char(':') + escape(e.value));
    for (const AddressBookAddress& a : person.addresses) {
        // The same order as addressOf() reads. Each part is escaped before the join, so a ";" in a
        // street does not shift the parts after it.
        const QStringList parts{a.poBox, a.extended, a.street, a.city, a.region, a.postalCode, a.country};
        QStringList escaped;
        for (const QString& part : parts)
            escaped.append(escape(part));
        writeLine(out,
                  QStringLiteral("ADR") + paramsOf(a.identifier, a.label) + QLatin1Char(':')
                      + escaped.join(QLatin1Char(';')));
    }
    // The colon between service and value is written bare; take() cuts at the first one, so the
    // value may hold colons of its own.
    for (const AddressBookEntry& e : person.instantMessages)
        writeLine(out,
                  QStringLiteral("IMPP") + paramsOf(e) + QLatin1Char(':') + escape(e.service) + QLatin1Char(':')
                      + escape(e.value));
    for (const AddressBookEntry& e : person.socialProfiles) {
        QString service = e.service;
        service.remove(QLatin1Char('"'));
        writeLine(out,
                  QStringLiteral("X-SOCIALPROFILE") + paramsOf(e) + QStringLiteral(";X-SERVICE=\"") + service
                      + QStringLiteral("\":") + escape(e.value));
    }
    for (int id : person.linked)
        writeLine(out, QStringLiteral("X-LINKED:%1").arg(id));
    // The base64 text becomes one long content line, which writeLine() folds and unfold() joins
    // again before it is decoded.
    if (!person.image.isEmpty())
        writeLine(out, QStringLiteral("PHOTO;ENCODING=b:") + QString::fromLatin1(person.image.toBase64()));
    writeLine(out, QStringLiteral("END:VCARD"));
    return out;
}

} // namespace platform
