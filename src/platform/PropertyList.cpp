/*
 * Converts between QVariant trees and XML property lists, and guards stores against damaged files.
 * Reading descends recursively and reports trouble through the XML reader's own error state, which
 * stops further reading and is turned into one message at the top. readStore builds on this: a
 * file it cannot use is renamed out of the way, and a listener is told. Such events wait in a
 * registry shared by the process until a listener is set.
 */
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <mutex>
#include <vector>

namespace platform {

namespace {

// The Z is plain text here and converts nothing, so writeValue turns the time into UTC first.
// Fractions of a second are not written.
const QString kDateFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ssZ");

// A damaged file can nest arrays without end; real ones stay within a handful of levels, and
// the reader's recursion must not run out of stack.
constexpr int kMaxDepth = 256;

QVariant readValue(QXmlStreamReader& xml, int depth);

QVariant readArray(QXmlStreamReader& xml, int depth)
{
    QVariantList list;
    // Ends at the array's closing tag, but also on a parse error. The list returned then is
    // partial, and fromXml discards it because the reader's error stays set.
    while (xml.readNextStartElement()) {
        QVariant v = readValue(xml, depth + 1);
        if (xml.hasError())
            return {};
        list << v;
    }
    return list;
}

QVariant readDict(QXmlStreamReader& xml, int depth)
{
    QVariantMap map;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key")) {
            // Once raised, the error makes later reads fail, so the callers up the recursion stop
            // as well.
            xml.raiseError(QStringLiteral("expected <key> in <dict>, found <%1>").arg(xml.name()));
            return {};
        }
        const QString key = xml.readElementText();
        // False here means the dictionary closed right after a key, or the XML broke off.
        if (!xml.readNextStartElement()) {
            xml.raiseError(QStringLiteral("key \"%1\" has no value").arg(key));
            return {};
        }
        QVariant v = readValue(xml, depth + 1);
        if (xml.hasError())
            return {};
        // When a key occurs twice, the later value wins.
        map.insert(key, v);
    }
    return map;
}

// Reads the element the reader stands on, leaving the reader at its end.
QVariant readValue(QXmlStreamReader& xml, int depth)
{
    // The top value has depth 1, so 256 levels are read and the 257th is refused.
    if (depth > kMaxDepth) {
        xml.raiseError(QStringLiteral("values nested deeper than %1 levels").arg(kMaxDepth));
        return {};
    }
    const auto name = xml.name();
    if (name == QLatin1String("dict"))
        return readDict(xml, depth);
    if (name == QLatin1String("array"))
        return readArray(xml, depth);
    if (name == QLatin1String("string"))
        return xml.readElementText();
    if (name == QLatin1String("integer")) {
        const QString text = xml.readElementText().trimmed();
        bool ok = false;
        // Signed is tried first, which covers negative numbers. A value above its range, such as
        // 18446744073709551615, fails there and comes back as an unsigned one; what fits neither
        // is an error.
        qlonglong v = text.toLongLong(&ok);
        if (!ok) {
            qulonglong u = text.toULongLong(&ok);
            if (ok)
                return u;
            xml.raiseError(QStringLiteral("bad integer \"%1\"").arg(text));
            return {};
        }
        return v;
    }
    if (name == QLatin1String("real")) {
        const QString text = xml.readElementText().trimmed();
        bool ok = false;
        double v = text.toDouble(&ok);
        if (!ok) {
            xml.raiseError(QStringLiteral("bad real \"%1\"").arg(text));
            return {};
        }
        return v;
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        // Decided before the reader moves on, because name is only a view of the reader's data.
        const bool v = name == QLatin1String("true");
        // Moves to the closing tag; otherwise the caller's loop would take this element's end for
        // the end of its own container.
        xml.skipCurrentElement();
        return v;
    }
    // The decoder skips characters outside the Base64 alphabet, so line breaks and indentation in
    // the text do no harm.
    if (name == QLatin1String("data"))
        return QByteArray::fromBase64(xml.readElementText().toLatin1());
    if (name == QLatin1String("date")) {
        const QString text = xml.readElementText().trimmed();
        QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
        if (!dt.isValid()) {
            xml.raiseError(QStringLiteral("bad date \"%1\"").arg(text));
            return {};
        }
        return dt;
    }
    xml.raiseError(QStringLiteral("unknown element <%1>").arg(name));
    return {};
}

void writeValue(QXmlStreamWriter& xml, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        xml.writeStartElement(QStringLiteral("dict"));
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            xml.writeTextElement(QStringLiteral("key"), it.key());
            writeValue(xml, it.value());
        }
        xml.writeEndElement();
        return;
    }
    case QMetaType::QVariantHash: {
        // A hash has no fixed order; going through a map sorts the keys, so equal content gives
        // equal text.
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        writeValue(xml, map);
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        xml.writeStartElement(QStringLiteral("array"));
        for (const QVariant& v : value.toList())
            writeValue(xml, v);
        xml.writeEndElement();
        return;
    }
    case QMetaType::Bool:
        xml.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar: xml.writeTextElement(QStringLiteral("integer"), QString::number(value.toLongLong())); return;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        xml.writeTextElement(QStringLiteral("integer"), QString::number(value.toULongLong()));
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits bring back exactly the same double; 0.1 is written as
        // 0.10000000000000001.
        xml.writeTextElement(QStringLiteral("real"), QString::number(value.toDouble(), 'g', 17));
        return;
    case QMetaType::QByteArray:
        xml.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
        return;
    case QMetaType::QDateTime:
        xml.writeTextElement(QStringLiteral("date"), value.toDateTime().toUTC().toString(kDateFormat));
        return;
    // Types without a case above are written as text and come back as strings, so their type is
    // lost. An invalid variant becomes an empty string.
    default: xml.writeTextElement(QStringLiteral("string"), value.toString()); return;
    }
}

} // namespace

QVariant PropertyList::fromXml(const QByteArray& data, QString* error)
{
    QXmlStreamReader xml(data);
    QVariant result;
    // The checks of hasError keep the parser's own message: the general ones are raised only where
    // the XML was sound but held no element.
    if (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("plist")) {
            if (xml.readNextStartElement())
                result = readValue(xml, 1);
            else if (!xml.hasError())
                xml.raiseError(QStringLiteral("empty property list"));
        } else {
            xml.raiseError(QStringLiteral("root element is <%1>, not <plist>").arg(xml.name()));
        }
    } else if (!xml.hasError()) {
        xml.raiseError(QStringLiteral("no root element"));
    }
    if (xml.hasError()) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
        return {};
    }
    return result;
}

QByteArray PropertyList::toXml(const QVariant& value)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    // A negative indent means tabs, here one for each level.
    xml.setAutoFormattingIndent(-1);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeValue(xml, value);
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QVariant PropertyList::read(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    // An empty or unreadable document is reported by fromXml, with a line number; only a failure
    // to open gives the file's own error.
    return fromXml(file.readAll(), error);
}

bool PropertyList::write(const QString& path, const QVariant& value, QString* error, AtomicFile::Options options)
{
    // Not QSaveFile: it takes a short write on a full disk for a whole one and commits it.
    return AtomicFile::write(path, toXml(value), error, options);
}

namespace {

// One damaged file: where it was, where it went and why.
struct SetAside {
    QString path, aside, reason;
};

// The mutex covers both the listener and the events that came before there was one.
struct SetAsideRegistry {
    std::mutex mutex;
    PropertyList::SetAsideListener listener;
    std::vector<SetAside> pending;
};

SetAsideRegistry& setAsideRegistry()
{
    // Never deleted, so a file can still be set aside while static objects are being destroyed.
    static SetAsideRegistry* registry = new SetAsideRegistry;
    return *registry;
}

void announce(const SetAside& event)
{
    auto& registry = setAsideRegistry();
    PropertyList::SetAsideListener listener;
    {
        std::lock_guard lock(registry.mutex);
        if (!registry.listener) {
            registry.pending.push_back(event);
            return;
        }
        // Copied so that the call happens outside the lock. std::mutex is not recursive, and a
        // listener that sets another file aside or replaces itself would otherwise block for ever.
        listener = registry.listener;
    }
    listener(event.path, event.aside, event.reason);
}

QString asideName(const QString& path)
{
    // The stamp goes down to the second. If that name is taken, "-1" is added, then "-2", until
    // one is free.
    const QString stem = path + QStringLiteral(".corrupt-") + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss");
    QString name = stem;
    for (int n = 1; QFileInfo::exists(name); ++n)
        name = stem + QLatin1Char('-') + QString::number(n);
    return name;
}

} // namespace

// A missing file is a new, empty store. A damaged one is moved aside and also gives an empty map,
// with the reason in `error`. No value means the file is still in its place but could not be used,
// so the caller must not save over it.
std::optional<QVariantMap> PropertyList::readStore(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.exists())
        return QVariantMap();
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    QString reason;
    const QVariant top = fromXml(file.readAll(), &reason);
    // Closed before setAside renames it, since some systems refuse to rename an open file.
    file.close();
    if (top.typeId() == QMetaType::QVariantMap)
        return top.toMap();
    // No reason means the XML was read well but its top value was, say, an array.
    if (reason.isEmpty())
        reason = QStringLiteral("the top value is no dictionary");
    // Left in place, it would be overwritten by the next save: better no store at all.
    if (!setAside(path, reason, error))
        return std::nullopt;
    return QVariantMap();
}

std::optional<QString> PropertyList::setAside(const QString& path, const QString& reason, QString* error)
{
    QFile file(path);
    const QString aside = asideName(path);
    // QFile::rename does not overwrite, so a file that took the name since asideName looked makes
    // this fail rather than be lost.
    if (!file.rename(aside)) {
        if (error)
            *error = QStringLiteral("%1; cannot move it aside: %2").arg(reason, file.errorString());
        return std::nullopt;
    }
    // Filled on success too, so the return value, not this text, tells whether the move worked.
    if (error)
        *error = reason;
    announce({path, aside, reason});
    return aside;
}

void PropertyList::setSetAsideListener(SetAsideListener listener)
{
    auto& registry = setAsideRegistry();
    std::vector<SetAside> pending;
    {
        std::lock_guard lock(registry.mutex);
        registry.listener = listener;
        // Without a listener the events stay for the next one. The swap hands each waiting event
        // over once, and as `pending` stays empty otherwise, the loop below never calls an empty
        // function.
        if (listener)
            pending.swap(registry.pending);
    }
    // Runs on the calling thread with the lock released, oldest event first.
    for (const SetAside& event : pending)
        listener(event.path, event.aside, event.reason);
}

} // namespace platform
