#pragma once
#include <QDateTime>
#include <QString>
#include <QVariantMap>

namespace platform {

// A notification the application shows to the user outside its own screens.
struct LocalNotification {
    QString alertBody;
    QString alertAction;
    QString soundName;
    QString launchImage;
    QVariantMap userInfo;
    QDateTime fireDate; // empty: now
    QString identifier; // names it for a later cancel; empty: not cancellable alone
};

} // namespace platform
