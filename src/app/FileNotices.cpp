/*
 * Tells the user about damaged and unsaved files and other data notices. Listeners on the platform
 * classes turn each report into a local notification, posted from the GUI thread. If that goes
 * unanswered, the handler set up in install() puts the same text in a queue of alerts. The queue
 * holds everything back until windowReady() is called, then shows one alert after another.
 */
#include "app/FileNotices.h"

#include "core/Log.h"
#include "platform/AtomicFile.h"
#include "platform/DataNotices.h"
#include "platform/PlatformApplication.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "widgets/ScreenSupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>

namespace app {

namespace {

// Marks a notification as one of these notices; unanswered ones without the mark are left alone.
// The title travels beside it under its own key, because the handler rebuilds the alert from the
// notification alone.
const QString kInWindow = QStringLiteral("files.inWindow");
const QString kTitle = QStringLiteral("files.title");

struct Notice {
    QString title, text;
};

// One notice at a time, the next when the user has closed the one showing: alerts shown together
// would cover each other.
class NoticeQueue : public widgets::SquareAlertViewDelegate {
public:
    void add(const Notice& notice)
    {
        waiting << notice;
        pump();
    }
    void windowReady()
    {
        ready = true;
        pump();
    }
    // A pressed button and a dismissal both count as the end of the alert.
    void squareAlertView(widgets::SquareAlertView*, qint64) override { closed(); }
    void squareAlertViewDissmised(widgets::SquareAlertView*) override { closed(); }

private:
    void closed()
    {
        // The flag falls at once but the next alert waits for the event loop, so it does not open
        // inside the callback of the one just closing.
        showing = false;
        // After the alert's own handling of the click has ended.
        QMetaObject::invokeMethod(
            qApp, [this] { pump(); }, Qt::QueuedConnection);
    }
    void pump()
    {
        if (showing || !ready || waiting.isEmpty())
            return;
        // A notice leaves the queue only once its alert is up; if none could be shown, it stays
        // first for the next pump(). With A and B added before the window is ready, windowReady()
        // shows A, and B follows after A is closed.
        if (widgets::showOkAlert(waiting.first().title, waiting.first().text, this)) {
            waiting.removeFirst();
            showing = true;
        }
    }

    bool ready = false;
    bool showing = false;
    QList<Notice> waiting;
};

NoticeQueue& notices()
{
    // Never deleted, so the pointer given to alerts as their delegate, and the one in a queued
    // pump(), stays valid until the process ends.
    static NoticeQueue* queue = new NoticeQueue;
    return *queue;
}

// What the user knows the file as.
QString whatIsIn(const QString& path)
{
    // The settings are recognised by their full path, the passwords by file name in whatever
    // folder. Anything else is named plainly: "/data/notes.plist" becomes "The file notes.plist".
    const QString name = QFileInfo(path).fileName();
    if (path == platform::UserDefaults::standard().path())
        return QStringLiteral("Your settings");
    if (name == QLatin1String("keychain.plist"))
        return QStringLiteral("Your saved passwords");
    return QStringLiteral("The file %1").arg(name);
}

// On the GUI thread.
void tell(const QString& title, const QString& text)
{
    platform::LocalNotification notification;
    notification.alertBody = text;
    notification.userInfo.insert(kInWindow, true);
    notification.userInfo.insert(kTitle, title);
    platform::PlatformApplication::instance().presentLocalNotificationNow(notification);
}

void tellFromAnyThread(const QString& title, const QString& text)
{
    // Queued even when already on the GUI thread, so the file operation that reports the trouble
    // is not interrupted by a notification. The strings are captured by value because the caller's
    // references may be gone when this runs.
    QMetaObject::invokeMethod(
        qApp, [title, text] { tell(title, text); }, Qt::QueuedConnection);
}

} // namespace

void FileNotices::install()
{
    // With qApp as the context object, the handler runs in the GUI thread.
    QObject::connect(&platform::PlatformApplication::instance(), &platform::PlatformApplication::notificationUnanswered,
                     qApp, [](const platform::LocalNotification& notification) {
                         if (notification.userInfo.value(kInWindow).toBool())
                             notices().add({notification.userInfo.value(kTitle).toString(), notification.alertBody});
                     });
    platform::PropertyList::setSetAsideListener([](const QString& path, const QString& aside, const QString& reason) {
        // The log gets the full paths, the user only the file names.
        LOGW("%@ could not be read (%@); kept as %@, starting without it", path, reason, aside);
        tellFromAnyThread(QStringLiteral("Damaged file"),
                          QStringLiteral("%1 was damaged and has been kept as %2; starting without it.")
                              .arg(QFileInfo(path).fileName(), QFileInfo(aside).fileName()));
    });
    platform::DataNotices::setListener(
        [](const QString& title, const QString& text) { tellFromAnyThread(title, text); });
    platform::AtomicFile::setFailureListener([](const QString& path, const QString& cause) {
        LOGE("Cannot save %@: %@", path, cause);
        tellFromAnyThread(QStringLiteral("Not saved"),
                          QStringLiteral("%1 could not be saved: %2. The earlier copy is kept; free some disk space "
                                         "and change it again.")
                              .arg(whatIsIn(path), cause));
    });
}

void FileNotices::windowReady() { notices().windowReady(); }

} // namespace app
