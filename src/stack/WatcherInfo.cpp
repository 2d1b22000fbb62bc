/*
 * Reads the list of watchers out of a presence body. readWatcherInfoBody() finds the XML by
 * content type, either as the whole body or as a multipart part, and parseWatcherInfo() turns it
 * into a WatcherList. Failures give nullopt, with a reason when the caller passed an error string.
 */
#include "stack/WatcherInfo.h"

#include "core/SafeXml.h"
#include "stack/PresenceDocument.h"

namespace stack {

namespace {

constexpr qsizetype kMaxDocument = 256 * 1024;
constexpr int kMaxDepth = 16;

// The name without its namespace prefix.
QStringView localName(const QString& name)
{
    // "wi:watcher" gives "watcher". The result is a view into name, which has to outlive it.
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? QStringView(name) : QStringView(name).mid(colon + 1);
}

} // namespace

WatcherStatus watcherStatusOf(const QString& attribute)
{
    if (attribute == QLatin1String("pending"))
        return WatcherStatus::Pending;
    if (attribute == QLatin1String("active"))
        return WatcherStatus::Active;
    if (attribute == QLatin1String("waiting"))
        return WatcherStatus::Waiting;
    // The match is case-sensitive, and an unknown or missing status keeps the watcher in the list
    // as Other.
    return WatcherStatus::Other;
}

std::optional<WatcherList> parseWatcherInfo(const QByteArray& document, QString* error)
{
    const auto root = core::SafeXml::parse(document, {kMaxDocument, kMaxDepth, false}, error);
    if (!root)
        return std::nullopt;
    // Matching the end of the name lets a prefixed root such as "wi:watcherinfo" through.
    if (!root->name.endsWith(QLatin1String("watcherinfo"), Qt::CaseInsensitive)) {
        if (error)
            *error = QStringLiteral("No presence watcher info in the server subscription");
        return std::nullopt;
    }
    WatcherList list;
    for (const core::XmlElement& child : root->children) {
        if (localName(child.name).compare(QLatin1String("watcher-list"), Qt::CaseInsensitive) != 0)
            continue;
        for (const core::XmlElement& watcher : child.children) {
            // Watchers beyond the limit are dropped without an error.
            if (list.watchers.size() >= WatcherList::maxWatchers)
                break;
            if (localName(watcher.name) != QLatin1String("watcher"))
                continue;
            list.watchers.append({watcher.attribute(QLatin1String("id")), watcher.text,
                                  watcherStatusOf(watcher.attribute(QLatin1String("status")))});
        }
        // Only the first watcher-list counts; a document without one gives an empty list, not a
        // failure.
        break;
    }
    return list;
}

std::optional<WatcherList> readWatcherInfoBody(const QString& contentType, const QByteArray& body, QString* error)
{
    if (isType(contentType, QLatin1String("application/watcherinfo+xml")))
        return parseWatcherInfo(body, error);
    if (contentType.startsWith(QLatin1String("multipart"), Qt::CaseInsensitive)) {
        // The first part of the right type decides, even when it does not parse.
        for (const BodyPart& part : multipartParts(contentType, body))
            if (isType(part.contentType, QLatin1String("application/watcherinfo+xml")))
                return parseWatcherInfo(part.body, error);
        if (error)
            *error = QStringLiteral("no watcher information in the multipart body");
        return std::nullopt;
    }
    if (error)
        *error = QStringLiteral("Bad Content-Type for presence");
    return std::nullopt;
}

} // namespace stack
