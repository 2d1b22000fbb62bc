/*
 * Turns presence bodies into a PresenceInfo and writes the PIDF document for our own state.
 * readPresenceBody picks the parser by content type, first taking a multipart body apart with
 * multipartParts; parsePidf and parseXpidf each build a bounded element tree and reduce it to one
 * entity, contact, open state, activity and note. A PIDF tuple and its person are paired by equal
 * timestamps, which is why pidfDocument stamps both with the same text. No state is kept between
 * calls; failures come back as an empty optional or as Unusable, with a text in error where the
 * caller gave one.
 */
#include "stack/PresenceDocument.h"

#include "core/SafeXml.h"

#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QXmlStreamWriter>

namespace stack {

namespace {

// In bytes (262144); both parsers hand this and the depth to SafeXml with each document.
constexpr qsizetype kMaxDocument = 256 * 1024;
constexpr int kMaxDepth = 24;
// Bounds the tuples kept from a PIDF document and, in parseXpidf, the addresses read over all
// atoms together.
constexpr int kMaxTuples = 8;

using Node = core::XmlElement;

// Names are matched by containment, as presence servers prefix and vary them.
const Node* childLike(const Node& node, QLatin1StringView part)
{
    // The first match in document order wins, so "basic" finds "basic" as well as "x:basic". The
    // pointer leads into the node's own children and holds only as long as the tree does.
    for (const Node& c : node.children)
        if (c.name.contains(part))
            return &c;
    return nullptr;
}

std::optional<Node> parseTree(const QByteArray& document, QString* error)
{
    return core::SafeXml::parse(document, {kMaxDocument, kMaxDepth, true}, error);
}

// What parsePidf keeps of a tuple. The timestamp stays text, as it is only compared, never
// computed with; empty means the tuple had none.
struct Tuple {
    bool open = false;
    QString contact;
    QString timestamp;
};

// What personOf found; present stays false and the rest at its defaults when the document has no
// person.
struct Person {
    bool present = false;
    QString id;
    QString timestamp;
    PresenceActivity activity = PresenceActivity::None;
    QString note;
    int willingness = 0; // 0 none, 1 closed, 2 open
};

PresenceActivity activityOf(const Node& activities)
{
    // Only the first child that is not a note decides: with an unknown activity followed by busy,
    // the result is None.
    for (const Node& c : activities.children) {
        if (c.name.contains(QLatin1String("note")))
            continue;
        if (c.name.contains(QLatin1String("busy")))
            return PresenceActivity::Busy;
        if (c.name.contains(QLatin1String("away")))
            return PresenceActivity::Away;
        if (c.name.contains(QLatin1String("on-the-phone")))
            return PresenceActivity::OnThePhone;
        return PresenceActivity::None;
    }
    return PresenceActivity::None;
}

// Servers that aggregate several publications list a person for each: the one of the chosen
// tuple's moment belongs to it, else the first one counts.
Person personOf(const Node& root, const QString& tupleTimestamp)
{
    Person person;
    const Node* node = nullptr;
    for (const Node& c : root.children) {
        if (!c.name.contains(QLatin1String("person")))
            continue;
        // Remembers the first person as the fallback, then keeps looking for one with the tuple's
        // exact timestamp, which ends the search.
        if (!node)
            node = &c;
        const Node* ts = childLike(c, QLatin1String("timestamp"));
        if (ts && !tupleTimestamp.isEmpty() && ts->text == tupleTimestamp) {
            node = &c;
            break;
        }
    }
    if (!node)
        return person;
    person.present = true;
    person.id = node->attribute(QLatin1String("id"));
    if (const Node* ts = childLike(*node, QLatin1String("timestamp")))
        person.timestamp = ts->text;
    if (const Node* activities = childLike(*node, QLatin1String("activities")))
        person.activity = activityOf(*activities);
    if (const Node* note = childLike(*node, QLatin1String("note")))
        person.note = note->text;
    const Node* basic = nullptr;
    // Matching is by containment, so the name without its last letter finds the full spelling as
    // well as this shortened one.
    if (const Node* will = childLike(*node, QLatin1String("overriding-willingnes")))
        basic = childLike(*will, QLatin1String("basic"));
    // Without a basic inside the willingness element, one directly under the person counts. Any
    // text other than open or closed leaves willingness at 0, so the tuple's own state stands.
    if (!basic)
        basic = childLike(*node, QLatin1String("basic"));
    if (basic && basic->text == QLatin1String("open"))
        person.willingness = 2;
    else if (basic && basic->text == QLatin1String("closed"))
        person.willingness = 1;
    return person;
}

QString multipartBoundary(const QString& contentType)
{
    // The quotes are optional and the value ends at a quote or semicolon: boundary="abc";type=x
    // gives abc. Static, so the pattern is built once.
    static const QRegularExpression re(QStringLiteral("boundary=\"?([^\";]+)\"?"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto match = re.match(contentType);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

} // namespace

QList<BodyPart> multipartParts(const QString& contentType, const QByteArray& body)
{
    QList<BodyPart> parts;
    const QByteArray boundary = "--" + multipartBoundary(contentType).toUtf8();
    // Only the two dashes are left when the content type names no boundary; searching for those
    // would split the body at any "--" in it.
    if (boundary.size() <= 2)
        return parts;
    // Starting at the first delimiter leaves out whatever text precedes it.
    qsizetype at = body.indexOf(boundary);
    while (at >= 0) {
        qsizetype start = at + boundary.size();
        // A delimiter followed by two more dashes closes the multipart body; what comes after it
        // is not read.
        if (body.mid(start, 2) == "--")
            break;
        const qsizetype next = body.indexOf(boundary, start);
        // A part counts only when another delimiter follows it, so one cut off in transit is left
        // out rather than returned incomplete.
        if (next < 0)
            break;
        const QByteArray chunk = body.mid(start, next - start);
        // The first blank line parts headers from content. The chunk still begins with the line
        // break after the delimiter, so a part without headers splits at 0 and gets an empty
        // content type. Bare line feeds are tried only when no CRLF pair is found; then 2 bytes
        // are skipped, not 4. A chunk with no blank line gives no part.
        qsizetype split = chunk.indexOf("\r\n\r\n");
        qsizetype skip = 4;
        if (split < 0) {
            split = chunk.indexOf("\n\n");
            skip = 2;
        }
        if (split >= 0) {
            BodyPart part;
            for (const QByteArray& line : chunk.left(split).split('\n')) {
                const QByteArray trimmed = line.trimmed();
                // "content-type:" is 13 characters long, hence mid(13). Lowercasing is for the
                // comparison only; the value keeps its case.
                if (trimmed.toLower().startsWith("content-type:"))
                    part.contentType = QString::fromUtf8(trimmed.mid(13)).trimmed();
            }
            // The line break before the next delimiter belongs to the delimiter, so exactly one is
            // taken off; further ones are part of the content.
            QByteArray content = chunk.mid(split + skip);
            if (content.endsWith("\r\n"))
                content.chop(2);
            else if (content.endsWith('\n'))
                content.chop(1);
            part.body = content;
            parts.append(part);
        }
        at = next;
    }
    return parts;
}

bool isType(const QString& contentType, QLatin1StringView type)
{
    // Parameters are cut off and case is ignored: "Application/PIDF+XML; charset=utf-8" is of type
    // application/pidf+xml.
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed().compare(type, Qt::CaseInsensitive) == 0;
}

QByteArray pidfDocument(const QString& entity, bool open, PresenceActivity activity, const QString& note,
                        const QDateTime& when)
{
    // One UTC text for tuple and person alike: parsePidf pairs them by comparing these texts for
    // equality.
    const QString timestamp = when.toUTC().toString(Qt::ISODateWithMs);
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("presence"));
    // The namespaces and the entity must be written before the first child element, while the
    // presence start tag is still open. Declaring the prefixes here makes the writer use dm and
    // rpid below instead of making up its own.
    xml.writeDefaultNamespace(QStringLiteral("urn:ietf:params:xml:ns:pidf"));
    xml.writeNamespace(QStringLiteral("urn:ietf:params:xml:ns:pidf:data-model"), QStringLiteral("dm"));
    xml.writeNamespace(QStringLiteral("urn:ietf:params:xml:ns:pidf:rpid"), QStringLiteral("rpid"));
    xml.writeAttribute(QStringLiteral("entity"), entity);
    xml.writeStartElement(QStringLiteral("tuple"));
    // Ids of their own, so that a server does not merge the tuples of two publications.
    const QString stamp = QString::number(when.toMSecsSinceEpoch(), 36);
    // An XML id may not begin with a digit, which a base 36 number can; the letter also keeps the
    // tuple's id apart from the person's. A moment of 1000 ms gives "trs" here and "prs" below.
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("t") + stamp);
    xml.writeStartElement(QStringLiteral("status"));
    xml.writeTextElement(QStringLiteral("basic"), open ? QStringLiteral("open") : QStringLiteral("closed"));
    xml.writeEndElement();
    xml.writeTextElement(QStringLiteral("timestamp"), timestamp);
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("urn:ietf:params:xml:ns:pidf:data-model"), QStringLiteral("person"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("p") + stamp);
    if (activity != PresenceActivity::None) {
        xml.writeStartElement(QStringLiteral("urn:ietf:params:xml:ns:pidf:rpid"), QStringLiteral("activities"));
        // None is excluded above, so what is neither Away nor Busy is on the phone. These are
        // names activityOf recognises.
        const char* name = activity == PresenceActivity::Away ? "away"
            : activity == PresenceActivity::Busy              ? "busy"
                                                              : "on-the-phone";
        xml.writeEmptyElement(QStringLiteral("urn:ietf:params:xml:ns:pidf:rpid"), QString::fromLatin1(name));
        xml.writeEndElement();
    }
    if (!note.isEmpty())
        xml.writeTextElement(QStringLiteral("urn:ietf:params:xml:ns:pidf:data-model"), QStringLiteral("note"), note);
    xml.writeTextElement(QStringLiteral("urn:ietf:params:xml:ns:pidf:data-model"), QStringLiteral("timestamp"),
                         timestamp);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

std::optional<PresenceInfo> parsePidf(const QByteArray& document, QString* error)
{
    const auto root = parseTree(document, error);
    if (!root)
        return std::nullopt;
    if (root->name != QLatin1String("presence")) {
        if (error)
            *error = QStringLiteral("not a presence document");
        return std::nullopt;
    }
    QList<Tuple> tuples;
    QString tupleNote;
    for (const Node& c : root->children) {
        // Tuples past the first kMaxTuples are passed over, even if they are newer.
        if (c.name != QLatin1String("tuple") || tuples.size() >= kMaxTuples)
            continue;
        Tuple t;
        if (const Node* status = childLike(c, QLatin1String("status")))
            if (const Node* basic = childLike(*status, QLatin1String("basic")))
                t.open = basic->text.compare(QLatin1String("open"), Qt::CaseInsensitive) == 0;
        if (const Node* contact = childLike(c, QLatin1String("contact")))
            t.contact = contact->text;
        if (const Node* ts = childLike(c, QLatin1String("timestamp")))
            t.timestamp = ts->text;
        // The first tuple note that is not empty is kept, whichever tuple is chosen later; it
        // serves only when the person has no note.
        if (const Node* note = childLike(c, QLatin1String("note")); note && tupleNote.isEmpty())
            tupleNote = note->text;
        tuples.append(t);
    }
    PresenceInfo info;
    info.entity = root->attribute(QLatin1String("entity"));
    // A document without tuples is no error: chosen stays closed, with no contact, and the person
    // alone may still say more.
    Tuple chosen;
    if (!tuples.isEmpty()) {
        chosen = tuples.first();
        // The newest tuple wins. ISO timestamps of one format and offset sort as text in time
        // order (T09:00:00Z before T10:00:00Z). An empty timestamp loses to any other, and on a
        // tie the earlier tuple stays.
        for (qsizetype i = 1; i < tuples.size(); ++i)
            if (tuples[i].timestamp.toUtf8() > chosen.timestamp.toUtf8())
                chosen = tuples[i];
    }
    const Person person = personOf(*root, chosen.timestamp);
    info.contact = chosen.contact;
    info.open = chosen.open;
    const QString personNote = person.note.isEmpty() ? tupleNote : person.note;
    // Activity and note belong to the chosen tuple only when the person is of the same moment.
    if (!chosen.open || person.timestamp.isEmpty() || person.timestamp == chosen.timestamp) {
        info.activity = person.activity;
        info.note = personNote;
    }
    // The person's willingness overrides the tuple's state, but only for a person with an id. It
    // comes after the activity check, which goes by the tuple's own state.
    if (!person.id.isEmpty() && person.willingness == 2)
        info.open = true;
    else if (!person.id.isEmpty() && person.willingness == 1)
        info.open = false;
    return info;
}

namespace {

// XPIDF documents name their DTD by reference ("xpidf.dtd"), which is never fetched. Only such a
// plain reference is dropped; one with an internal subset (where entities live) stays, and the
// reader then refuses the document.
QByteArray withoutDoctypeReference(const QByteArray& document)
{
    const qsizetype start = document.indexOf("<!DOCTYPE");
    if (start < 0)
        return document;
    const qsizetype end = document.indexOf('>', start);
    const qsizetype subset = document.indexOf('[', start);
    // A '[' before the closing '>' opens an internal subset; one further on, say in a note, is
    // ordinary content and does not count.
    if (end < 0 || (subset >= 0 && subset < end))
        return document;
    // Only in the prolog: before it nothing but the XML declaration.
    QByteArray prolog = document.left(start);
    // Once the XML declaration is cut off, only white space may be left. Otherwise the match may
    // lie inside a comment or the content, and cutting there would alter the document.
    if (const qsizetype declaration = prolog.indexOf("?>"); prolog.trimmed().startsWith("<?xml") && declaration >= 0)
        prolog = prolog.mid(declaration + 2);
    if (!prolog.trimmed().isEmpty())
        return document;
    return document.left(start) + document.mid(end + 1);
}

// An XPIDF substatus as our activity: names vary between servers ("berightback", "outtolunch").
PresenceActivity xpidfActivity(const QString& substatus)
{
    const QString s = substatus.toLower();
    // The order decides when a name holds several of these words: busy goes before phone, and
    // phone before the away group. "OnThePhone" is lowercased and matches "phone"; a name with
    // none of them, such as "online", gives None.
    if (s.contains(QLatin1String("busy")))
        return PresenceActivity::Busy;
    if (s.contains(QLatin1String("phone")))
        return PresenceActivity::OnThePhone;
    if (s.contains(QLatin1String("away")) || s.contains(QLatin1String("right")) || s.contains(QLatin1String("lunch"))
        || s.contains(QLatin1String("idle")))
        return PresenceActivity::Away;
    return PresenceActivity::None;
}

} // namespace

std::optional<PresenceInfo> parseXpidf(const QByteArray& document, QString* error)
{
    // The reference has to go before parsing; for the rest the same limits apply as in parseTree.
    const auto root = core::SafeXml::parse(withoutDoctypeReference(document), {kMaxDocument, kMaxDepth, true}, error);
    if (!root)
        return std::nullopt;
    if (root->name != QLatin1String("presence")) {
        if (error)
            *error = QStringLiteral("not a presence document");
        return std::nullopt;
    }
    PresenceInfo info;
    if (const Node* presentity = childLike(*root, QLatin1String("presentity")))
        info.entity = presentity->attribute(QLatin1String("uri"));
    // The first open address counts; without one the entity is closed.
    const Node* chosen = nullptr;
    int addresses = 0;
    for (const Node& atom : root->children) {
        if (atom.name != QLatin1String("atom"))
            continue;
        for (const Node& address : atom.children) {
            // The count goes up only for address elements, as the name is tested first, and it
            // runs on across atoms.
            if (address.name != QLatin1String("address") || addresses++ >= kMaxTuples)
                continue;
            const Node* status = childLike(address, QLatin1String("status"));
            const bool open = status
                && status->attribute(QLatin1String("status")).compare(QLatin1String("open"), Qt::CaseInsensitive) == 0;
            // The first address is taken provisionally, and only an open one can replace it, once.
            // For closed, open, open the second is chosen; if all are closed, the first one still
            // supplies contact, activity and note.
            if (!chosen || (open && !info.open)) {
                chosen = &address;
                info.open = open;
            }
        }
    }
    // Unlike in parsePidf, where a document without tuples counts as closed, one without addresses
    // is an error.
    if (!chosen) {
        if (error)
            *error = QStringLiteral("no address in the presence document");
        return std::nullopt;
    }
    info.contact = chosen->attribute(QLatin1String("uri"));
    // XPIDF carries its states in attributes, so the value is read from the element's attribute of
    // the same name and not from its text.
    if (const Node* sub = childLike(*chosen, QLatin1String("substatus")))
        info.activity = xpidfActivity(sub->attribute(QLatin1String("substatus")));
    if (const Node* note = childLike(*chosen, QLatin1String("note")))
        info.note = note->text;
    return info;
}

PresenceBody readPresenceBody(const QString& contentType, const QByteArray& body, PresenceInfo* info, QString* error)
{
    // Shared by both formats. The caller's info is written only after a successful parse, so it
    // keeps its former content on failure; it may be null when only the verdict matters.
    const auto read = [&](auto parse, const QByteArray& document) {
        auto parsed = parse(document, error);
        if (!parsed)
            return PresenceBody::Unusable;
        if (info)
            *info = *parsed;
        return PresenceBody::Document;
    };
    const auto take = [&](const QByteArray& document) { return read(parsePidf, document); };
    const auto takeXpidf = [&](const QByteArray& document) { return read(parseXpidf, document); };
    if (isType(contentType, QLatin1String("application/pidf+xml")))
        return take(body);
    if (isType(contentType, QLatin1String("application/xpidf+xml")))
        return takeXpidf(body);
    if (contentType.startsWith(QLatin1String("multipart"), Qt::CaseInsensitive)) {
        bool list = false;
        const QList<BodyPart> parts = multipartParts(contentType, body);
        // A PIDF part is preferred wherever it stands, hence a loop of its own before XPIDF is
        // considered. The first part of a type is final: if it does not parse, the body is
        // Unusable and no other part is tried.
        for (const BodyPart& part : parts)
            if (isType(part.contentType, QLatin1String("application/pidf+xml")))
                return take(part.body);
        for (const BodyPart& part : parts) {
            if (isType(part.contentType, QLatin1String("application/xpidf+xml")))
                return takeXpidf(part.body);
            list = list || isType(part.contentType, QLatin1String("application/rlmi+xml"));
        }
        // A resource list without any presence document says nothing new about the state, so the
        // caller is told to keep what it has; info and error stay untouched.
        if (list)
            return PresenceBody::KeepPrevious;
    }
    // Reached for any other content type, and for a multipart body with neither a presence
    // document nor a list.
    if (error)
        *error = QStringLiteral("no presence document in %1").arg(contentType);
    return PresenceBody::Unusable;
}

} // namespace stack
