#pragma once
// The phone platform's application services on a desktop: application state and its lifecycle
// calls, background tasks and the keep-alive handler, remote notifications (a device token and
// pushed payloads) and local notifications. Tests and the launch options drive it directly.
#include "platform/ApplicationDelegate.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

namespace platform {

enum class ApplicationState { Active, Inactive, Background };

class DesktopNotifier;

class PlatformApplication : public QObject {
    Q_OBJECT
public:
    // The keep-alive handler is never run more often than this (seconds).
    static constexpr int kMinimumKeepAliveTimeout = 600;
    static constexpr qint64 kInvalidBackgroundTask = 0;

    static PlatformApplication& instance();

    void setDelegate(ApplicationDelegate* delegate);
    ApplicationDelegate* delegate() const { return delegate_; }

    ApplicationState state() const { return state_; }
    // Moves through the platform's transitions, calling the delegate as the phone would.
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    void terminate();

    // Background work: the expiration handler runs when the allowed time is over.
    qint64 beginBackgroundTask(const QString& name, std::function<void()> expirationHandler);
    void endBackgroundTask(qint64 task);
    int backgroundTaskCount() const { return int(tasks.size()); }
    void setBackgroundTimeAllowed(int msecs) { backgroundTimeAllowed = msecs; }
    // Seconds left of the newest background task, or the whole allowance when none runs.
    double backgroundTimeRemaining() const;

    // Runs the handler every `timeout` seconds (at least 600) while in the background.
    bool setKeepAliveTimeout(int timeout, std::function<void()> handler);
    void clearKeepAliveTimeout();
    bool hasKeepAliveHandler() const { return bool(keepAliveHandler); }
    // Runs the keep-alive handler now, as the platform does when its period is over.
    void fireKeepAlive();

    bool isIdleTimerDisabled() const { return idleTimerDisabled; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled = disabled; }

    // Remote notifications: registration answers with this installation's device token.
    void registerForRemoteNotifications(int types);
    int remoteNotificationTypes() const { return remoteTypes; }
    QByteArray deviceToken() const;
    // A push payload arriving while the process runs.
    void deliverRemoteNotification(const QVariantMap& payload);

    void presentLocalNotificationNow(const LocalNotification& notification);
    void scheduleLocalNotification(const LocalNotification& notification);
    void cancelAllLocalNotifications();
    // Withdraws the presented or scheduled notification with this identifier.
    void cancelLocalNotification(const QString& identifier);
    QList<LocalNotification> presentedNotifications() const { return presented; }
    QList<LocalNotification> scheduledNotifications() const { return scheduled; }
    // The user opened a notification.
    void openLocalNotification(const LocalNotification& notification);

signals:
    void stateChanged(platform::ApplicationState state);
    void notificationPresented(const platform::LocalNotification& notification);
    // No desktop notification service showed it (none on the bus, or it refused): what the user
    // must not miss is then shown in the window instead.
    void notificationUnanswered(const platform::LocalNotification& notification);

private:
    PlatformApplication();
    void setState(ApplicationState state);

    ApplicationDelegate* delegate_ = nullptr;
    ApplicationState state_ = ApplicationState::Inactive;
    struct Task {
        QString name;
        std::function<void()> expiration;
        QTimer* timer = nullptr;
    };
    QHash<qint64, Task> tasks;
    qint64 nextTask = 1;
    int backgroundTimeAllowed = 600 * 1000;
    QTimer keepAliveTimer;
    std::function<void()> keepAliveHandler;
    bool idleTimerDisabled = false;
    int remoteTypes = 0;
    QList<LocalNotification> presented;
    QList<LocalNotification> scheduled;
    DesktopNotifier* notifier = nullptr;
};

} // namespace platform
