#pragma once
#include "platform/LocalNotification.h"

namespace platform {

// Shows local notifications on the desktop (org.freedesktop.Notifications on the session bus);
// without a session bus they are only logged.
class DesktopNotifier {
public:
    DesktopNotifier();
    bool available() const { return busAvailable; }
    void show(const LocalNotification& notification, const QString& appName);
    void closeAll();

private:
    bool busAvailable = false;
    QList<uint> shownIds;
};

} // namespace platform
