#pragma once
#include "platform/LocalNotification.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <functional>

namespace platform {

// Shows local notifications on the desktop (org.freedesktop.Notifications on the session bus),
// with the application's icon and desktop entry; without a session bus they are only logged.
// Calls do not wait for the notification service: a slow one must not stall the window.
class DesktopNotifier : public QObject {
public:
    DesktopNotifier();
    bool available() const { return busAvailable; }
    using Unanswered = std::function<void(const LocalNotification&)>;
    // `unanswered` hears of it (on this object's thread) when no service showed it: none on the
    // bus, or the service answered with an error.
    void show(const LocalNotification& notification, const QString& appName, Unanswered unanswered = {});
    void closeAll();
    // The notification shown for this identifier, also when the service has not answered yet.
    void close(const QString& identifier);

    // For a start that ends at once (a data root it cannot use): waits up to a second for the
    // service, since the process will not be there to hear its answer.
    static void showBeforeExit(const QString& summary, const QString& body);

private:
    bool busAvailable = false;
    QList<uint> shownIds;
    QHash<QString, uint> idsByName;
    QSet<QString> closeOnceShown;
};

} // namespace platform
