/*
 * Plays the part of the phone's system towards the application: it holds the state, tells the
 * delegate about transitions, and runs timers for background tasks, keep-alive and scheduled
 * notifications. State changes go through one setter that emits a signal only on a real change.
 * The timers and posted answers need a running Qt event loop. A scheduled notification or task
 * counts as alive while it is in its list, and a late timer that finds no entry does nothing.
 */
#include "platform/PlatformApplication.h"

#include "platform/AtomicFile.h"
#include "platform/Bundle.h"
#include "platform/DesktopNotifier.h"
#include "platform/Paths.h"
#include "platform/PlatformLog.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>

namespace platform {

PlatformApplication& PlatformApplication::instance()
{
    // Never deleted, so the object remains usable while other static objects are destroyed at
    // exit.
    static PlatformApplication* app = new PlatformApplication;
    return *app;
}

PlatformApplication::PlatformApplication()
{
    keepAliveTimer.setSingleShot(false);
    // The timer keeps running in every state; periods that end outside the background are dropped,
    // not made up for later.
    connect(&keepAliveTimer, &QTimer::timeout, this, [this] {
        if (state_ == ApplicationState::Background)
            fireKeepAlive();
    });
}

void PlatformApplication::setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }

void PlatformApplication::setState(ApplicationState state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state);
}

void PlatformApplication::becomeActive()
{
    if (state_ == ApplicationState::Active)
        return;
    // Coming from the background passes through Inactive first, so the delegate hears of the
    // foreground before it hears of becoming active.
    if (state_ == ApplicationState::Background)
        enterForeground();
    setState(ApplicationState::Active);
    if (delegate_)
        delegate_->applicationDidBecomeActive();
}

void PlatformApplication::resignActive()
{
    if (state_ != ApplicationState::Active)
        return;
    // "Will" calls come before the change and "did" calls after it: here the delegate still reads
    // Active from state().
    if (delegate_)
        delegate_->applicationWillResignActive();
    setState(ApplicationState::Inactive);
}

void PlatformApplication::enterBackground()
{
    if (state_ == ApplicationState::Background)
        return;
    // Does nothing when already inactive; from Active it gives observers the Inactive step before
    // Background.
    resignActive();
    setState(ApplicationState::Background);
    if (delegate_)
        delegate_->applicationDidEnterBackground();
}

void PlatformApplication::enterForeground()
{
    if (state_ != ApplicationState::Background)
        return;
    if (delegate_)
        delegate_->applicationWillEnterForeground();
    setState(ApplicationState::Inactive);
}

// Only tells the delegate; the state stays, and the process is not ended here.
void PlatformApplication::terminate()
{
    if (delegate_)
        delegate_->applicationWillTerminate();
}

qint64 PlatformApplication::beginBackgroundTask(const QString& name, std::function<void()> expirationHandler)
{
    const qint64 id = nextTask++;
    Task task{name, std::move(expirationHandler), new QTimer(this)};
    task.timer->setSingleShot(true);
    connect(task.timer, &QTimer::timeout, this, [this, id] {
        auto it = tasks.find(id);
        if (it == tasks.end())
            return;
        qCWarning(platformLog) << "Background task" << it->name << "ran out of time";
        // Copied because the handler may end its own task, which erases the entry that holds it.
        // The endBackgroundTask below then finds nothing and returns.
        auto expiration = it->expiration;
        if (expiration)
            expiration();
        endBackgroundTask(id);
    });
    task.timer->start(backgroundTimeAllowed);
    tasks.insert(id, std::move(task));
    return id;
}

void PlatformApplication::endBackgroundTask(qint64 id)
{
    auto it = tasks.find(id);
    if (it == tasks.end())
        return;
    // Deleted later, as this can run inside the timer's own timeout signal.
    it->timer->deleteLater();
    tasks.erase(it);
}

double PlatformApplication::backgroundTimeRemaining() const
{
    // Identifiers count upwards from 1, so the largest key is the newest task, and -1 means there
    // is none.
    qint64 newest = -1;
    for (auto it = tasks.begin(); it != tasks.end(); ++it)
        newest = std::max(newest, it.key());
    if (newest < 0)
        return backgroundTimeAllowed / 1000.0;
    // A timer that is not running reports -1, which the max turns into 0; 1500 ms left gives 1.5.
    return std::max(0, tasks.value(newest).timer->remainingTime()) / 1000.0;
}

bool PlatformApplication::setKeepAliveTimeout(int timeout, std::function<void()> handler)
{
    if (timeout < kMinimumKeepAliveTimeout || !handler) {
        qCWarning(platformLog) << "Keep-alive timeout" << timeout << "refused; the minimum is"
                               << kMinimumKeepAliveTimeout;
        return false;
    }
    keepAliveHandler = std::move(handler);
    // Seconds become milliseconds, so 600 gives 600000. Setting it again replaces the handler and
    // restarts the period.
    keepAliveTimer.start(timeout * 1000);
    return true;
}

void PlatformApplication::clearKeepAliveTimeout()
{
    keepAliveTimer.stop();
    keepAliveHandler = {};
}

void PlatformApplication::fireKeepAlive()
{
    if (keepAliveHandler)
        keepAliveHandler();
}

QByteArray PlatformApplication::deviceToken() const
{
    // Stable for the installation, like a phone's push token.
    const QString path = Paths::library() + QStringLiteral("/push-token");
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray token = file.readAll();
        // A file of any other length, such as a truncated one, is passed over and a new token
        // takes its place.
        if (token.size() == 32)
            return token;
    }
    QByteArray token(32, Qt::Uninitialized);
    // Fills the 32 bytes as eight 32-bit words; the length must stay a multiple of four.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(token.data()),
                                         reinterpret_cast<quint32*>(token.data() + token.size()));
    // Without its file the token is made again on the next start, as after a reinstall.
    AtomicFile::write(path, token, nullptr, {.mode = 0600});
    return token;
}

void PlatformApplication::registerForRemoteNotifications(int types)
{
    remoteTypes = types;
    // The answer comes later, as on the phone.
    QTimer::singleShot(0, this, [this] {
        if (delegate_)
            delegate_->didRegisterForRemoteNotifications(deviceToken());
    });
}

void PlatformApplication::deliverRemoteNotification(const QVariantMap& payload)
{
    if (delegate_)
        delegate_->didReceiveRemoteNotification(payload);
}

void PlatformApplication::presentLocalNotificationNow(const LocalNotification& notification)
{
    presented << notification;
    if (!notifier)
        notifier = new DesktopNotifier;
    notifier->show(notification, Bundle::displayName(),
                   [this](const LocalNotification& unanswered) { emit notificationUnanswered(unanswered); });
    emit notificationPresented(notification);
}

void PlatformApplication::scheduleLocalNotification(const LocalNotification& notification)
{
    scheduled << notification;
    // A missing or past date gives 0, so the notification is shown on the next turn of the event
    // loop, not within this call.
    const qint64 delay = notification.fireDate.isValid()
        ? std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(notification.fireDate))
        : 0;
    // The timer itself is not cancelled; cancelling takes the entry out of the list, and the timer
    // then finds no match. With two equal notifications each timer takes one entry, hence the
    // return after the first.
    QTimer::singleShot(delay, this, [this, notification] {
        for (qsizetype i = 0; i < scheduled.size(); ++i) {
            if (scheduled[i].alertBody == notification.alertBody && scheduled[i].fireDate == notification.fireDate) {
                scheduled.removeAt(i);
                presentLocalNotificationNow(notification);
                return;
            }
        }
    });
}

void PlatformApplication::cancelAllLocalNotifications()
{
    scheduled.clear();
    presented.clear();
    if (notifier)
        notifier->closeAll();
}

void PlatformApplication::cancelLocalNotification(const QString& identifier)
{
    // Notifications without an identifier would all match an empty one and be withdrawn together.
    if (identifier.isEmpty())
        return;
    const auto same = [&](const LocalNotification& n) { return n.identifier == identifier; };
    presented.removeIf(same);
    scheduled.removeIf(same);
    if (notifier)
        notifier->close(identifier);
}

void PlatformApplication::openLocalNotification(const LocalNotification& notification)
{
    if (delegate_)
        delegate_->didReceiveLocalNotification(notification);
}

} // namespace platform
