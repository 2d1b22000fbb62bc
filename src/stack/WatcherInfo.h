#pragma once
// Watcher-information documents (application/watcherinfo+xml) of the "presence.winfo" event:
// who watches the subscriber's presence. Like the presence documents, a DTD or an entity
// reference is refused and size and depth are bounded.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace stack {

enum class WatcherStatus { Pending = 0, Active = 1, Waiting = 2, Other = 3 };

struct Watcher {
    QString id; // the element's "id", empty when missing
    QString uri; // the element's text
    WatcherStatus status = WatcherStatus::Other;
};

struct WatcherList {
    static constexpr int maxWatchers = 8;
    QList<Watcher> watchers; // of the first watcher-list, in document order, at most maxWatchers
};

WatcherStatus watcherStatusOf(const QString& attribute);

// Nothing, with error set, unless the root's name ends with "watcherinfo" (any case, any prefix).
std::optional<WatcherList> parseWatcherInfo(const QByteArray& document, QString* error = nullptr);

// The watcher list of a NOTIFY body: application/watcherinfo+xml, or the first such part of a
// multipart body. Nothing (error set) when no document was read: the previous list stays.
std::optional<WatcherList> readWatcherInfoBody(const QString& contentType, const QByteArray& body,
                                               QString* error = nullptr);

} // namespace stack
