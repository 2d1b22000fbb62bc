#include "app/FileNotices.h"

#include "core/Log.h"
#include "platform/AtomicFile.h"
#include "platform/PlatformApplication.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "widgets/ScreenSupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>

namespace app {

namespace {

const QString kInWindow = QStringLiteral("files.inWindow");
const QString kTitle = QStringLiteral("files.title");

struct Notice {
    QString title, text;
};

bool windowIsReady = false;
QList<Notice> waiting;

void showInWindow(const Notice& notice)
{
    if (!windowIsReady || !widgets::showOkAlert(notice.title, notice.text))
        waiting << notice;
}

// What the user knows the file as.
QString whatIsIn(const QString& path)
{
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
    QMetaObject::invokeMethod(
        qApp, [title, text] { tell(title, text); }, Qt::QueuedConnection);
}

} // namespace

void FileNotices::install()
{
    QObject::connect(&platform::PlatformApplication::instance(), &platform::PlatformApplication::notificationUnanswered,
                     qApp, [](const platform::LocalNotification& notification) {
                         if (notification.userInfo.value(kInWindow).toBool())
                             showInWindow({notification.userInfo.value(kTitle).toString(), notification.alertBody});
                     });
    platform::PropertyList::setSetAsideListener([](const QString& path, const QString& aside, const QString& reason) {
        LOGW("%@ could not be read (%@); kept as %@, starting without it", path, reason, aside);
        tellFromAnyThread(QStringLiteral("Damaged file"),
                          QStringLiteral("%1 was damaged and has been kept as %2; starting without it.")
                              .arg(QFileInfo(path).fileName(), QFileInfo(aside).fileName()));
    });
    platform::AtomicFile::setFailureListener([](const QString& path, const QString& cause) {
        LOGE("Cannot save %@: %@", path, cause);
        tellFromAnyThread(QStringLiteral("Not saved"),
                          QStringLiteral("%1 could not be saved: %2. The earlier copy is kept; free some disk space "
                                         "and change it again.")
                              .arg(whatIsIn(path), cause));
    });
}

void FileNotices::windowReady()
{
    windowIsReady = true;
    const QList<Notice> now = std::exchange(waiting, {});
    for (const Notice& notice : now)
        showInWindow(notice);
}

} // namespace app
