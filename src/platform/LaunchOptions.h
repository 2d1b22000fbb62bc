#pragma once
#include <QStringList>
#include <QVariantMap>

namespace platform {

// How the process was launched: "--push FILE.json" starts it as if a push with that payload had
// launched it.
class LaunchOptions {
public:
    static LaunchOptions fromArguments(const QStringList& arguments);

    bool launchedByPush() const { return !remoteNotification_.isEmpty(); }
    QVariantMap remoteNotification() const { return remoteNotification_; }
    // The launch options as a dictionary ("remoteNotification" holds the payload).
    QVariantMap toMap() const;
    QString error() const { return error_; }

private:
    QVariantMap remoteNotification_;
    QString error_;
};

} // namespace platform
