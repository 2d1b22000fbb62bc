/*
 * Answers questions about the device model, finds images and files, and covers a window with a
 * wait view. Model name and speed come from one table keyed by the machine string, and
 * registerAskable() offers both to other code through core::Askable. The wait view is not kept in
 * a member: showWaitView() and hideWaitView() recognise it by its tag on the window's last child.
 */
#include "shell/ResourceManager.h"

#include "core/Askable.h"
#include "core/DeviceIdentity.h"
#include "core/Log.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "sip/Keys.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ShellImages.h"
#include "widgets/ViewTags.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>

namespace shell {

namespace {

// The name points to a string literal, which lives as long as the program, so nothing has to be
// freed.
struct Model {
    const char* name;
    int speed;
};

// Built on the first call and then shared. Different machines may have the same name but another
// speed: "iPod3,1" and "iPad2,1" are both "iPhone4", with speeds 0 and 3.
const QHash<QString, Model>& models()
{
    static const QHash<QString, Model> table{
        {QStringLiteral("iPhone1,1"), {"iPhone1G", 0}},  {QStringLiteral("iPhone1,2"), {"iPhone3G", 0}},
        {QStringLiteral("iPhone2,1"), {"iPhone3GS", 0}}, {QStringLiteral("iPhone3,1"), {"iPhone4", 2}},
        {QStringLiteral("iPhone3,3"), {"iPhone4", 2}},   {QStringLiteral("iPhone5,1"), {"iPhone5", 3}},
        {QStringLiteral("iPhone5,2"), {"iPhone5", 3}},   {QStringLiteral("iPod1,1"), {"iPhone4", 0}},
        {QStringLiteral("iPod2,1"), {"iPhone4", 0}},     {QStringLiteral("iPod3,1"), {"iPhone4", 0}},
        {QStringLiteral("iPod4,1"), {"iPhone4", 2}},     {QStringLiteral("iPad1,1"), {"iPhone4", 2}},
        {QStringLiteral("iPad2,1"), {"iPhone4", 3}},     {QStringLiteral("i386"), {"Simulator", 3}},
    };
    return table;
}

// Hardware newer than the table (every desktop among it) is at least as fast as the fastest
// listed model, so it gets the best video tier.
const int UnlistedSpeed = 3;

} // namespace

ResourceManager::ResourceManager()
    : deviceGroup_(checkDeviceGroupTypeGUI())
{
}

// The lock lets several threads ask for the first time and still get one instance. Nothing here
// deletes it, which the pointer captured in registerAskable() relies on.
ResourceManager* ResourceManager::getInstance()
{
    static QMutex lock;
    static ResourceManager* instance = nullptr;
    QMutexLocker locker(&lock);
    if (!instance)
        instance = new ResourceManager;
    return instance;
}

// Each key is checked first, so calling this again, or after another source took the key, leaves
// the existing registration in place.
void ResourceManager::registerAskable()
{
    ResourceManager* manager = getInstance();
    if (!core::Askable::keyRegistered(sip::kResourceManagerCheckDeviceTypeSpeed))
        core::Askable::registerAsDirectSource(
            manager, QStringLiteral("checkDeviceTypeSpeed"), [] { return QVariant(qint64(checkDeviceTypeSpeed())); },
            sip::kResourceManagerCheckDeviceTypeSpeed);
    if (!core::Askable::keyRegistered(sip::kResourceManagerCheckDeviceType))
        core::Askable::registerAsDirectSource(
            manager, QStringLiteral("checkDeviceType"), [manager] { return QVariant(manager->checkDeviceType()); },
            sip::kResourceManagerCheckDeviceType);
}

QString ResourceManager::checkDeviceGroupTypeGUI() { return QStringLiteral("iPhone"); }

QString ResourceManager::checkDeviceGroupType() const { return QStringLiteral("iPhone"); }

QString ResourceManager::checkDeviceType() const { return deviceTypeForMachine(core::DeviceIdentity::machine()); }

int ResourceManager::checkDeviceTypeSpeed() { return speedForMachine(core::DeviceIdentity::machine()); }

// A machine missing from the table is called "iPhone4", yet speedForMachine() gives it 3 and not
// the 2 of the listed "iPhone3,1".
QString ResourceManager::deviceTypeForMachine(const QString& machine)
{
    const auto found = models().constFind(machine);
    return found == models().constEnd() ? QStringLiteral("iPhone4") : QString::fromLatin1(found->name);
}

int ResourceManager::speedForMachine(const QString& machine)
{
    const auto found = models().constFind(machine);
    return found == models().constEnd() ? UnlistedSpeed : found->speed;
}

// Gives a relative path: with the device group "iPhone", the name "a.png" in group "g" becomes
// "g/iPhone/a.png".
QString ResourceManager::imagePath(const QString& name, const QString& group) const
{
    return group + QLatin1Char('/') + deviceGroup_ + QLatin1Char('/') + name;
}

// A file in the bundle's resources comes first. If it is absent, or present but unreadable, the
// image is looked up by its bare name, without the group; only the unreadable case is logged.
QImage ResourceManager::image(const QString& name, const QString& group) const
{
    const QString file = platform::Bundle::resourcesPath() + QLatin1Char('/') + imagePath(name, group);
    if (QFile::exists(file)) {
        QImage loaded(file);
        if (!loaded.isNull())
            return loaded;
        LOGE("Image %@ could not be read", file);
    }
    return widgets::ShellImages::named(name);
}

// Only joins the path; it does not check that the file exists.
QString ResourceManager::getFullPathToFile(const QString& fileName) const
{
    return platform::Paths::library() + QLatin1Char('/') + fileName;
}

// Returns null without a window or when the window has no children. The cover takes its size from
// the key window, not from the window passed in. In a 320 x 480 frame the box starts at (60, 120),
// the spinner at (140, 160) and the text at (20, 190).
QWidget* ResourceManager::showWaitView(const QString& textKey, QWidget* window)
{
    if (!window)
        return nullptr;
    const QList<QWidget*> subviews = widgets::directSubviews(window);
    if (subviews.isEmpty())
        return nullptr;
    // A wait view already on top is returned as it is, so repeated calls do not stack covers; its
    // text is not changed to the new key.
    if (widgets::tagOf(subviews.last()) == WaitViewTag)
        return subviews.last();
    LOGI("SHOW WAIT");
    const QRect frame = widgets::Environment::keyWindowBounds();
    auto* wait = new QWidget(window);
    wait->setGeometry(frame);
    widgets::setTag(wait, WaitViewTag);
    QColor white(Qt::white);
    white.setAlphaF(0.8f);
    widgets::setBackground(wait, white);

    auto* box = new QWidget(wait);
    const int boxY = checkDeviceGroupTypeGUI() == QLatin1String("iPad") ? 400 : 120;
    box->setGeometry((frame.width() - 200) / 2, boxY, 200, 150);
    box->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 178); border-radius: 15px;"));

    // A sibling created after the box, so it is drawn above it; the white text needs that dark
    // background.
    auto* label = new QLabel(wait);
    label->setGeometry(20, frame.height() / 2 - 50, frame.width() - 40, 100);
    label->setText(QCoreApplication::translate("Localizable", textKey.toUtf8().constData()));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    widgets::setTextColor(label, QBrush(Qt::white));

    // A busy bar stands for the spinner: no range, always moving.
    auto* spinner = new QProgressBar(wait);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setGeometry(frame.width() / 2 - 20, frame.height() / 2 - 80, 40, 40);
    widgets::setTag(spinner, WaitSpinnerTag);

    wait->show();
    // Puts the cover last among the window's children, which is where hideWaitView() looks for it.
    wait->raise();
    return wait;
}

// Removes the wait view only while it is the last child; if another widget was added or raised
// above it, nothing happens and false is returned.
bool ResourceManager::hideWaitView(QWidget* window)
{
    LOGI("hide w");
    if (!window)
        return false;
    const QList<QWidget*> subviews = widgets::directSubviews(window);
    if (subviews.isEmpty() || widgets::tagOf(subviews.last()) != WaitViewTag)
        return false;
    QWidget* wait = subviews.last();
    wait->hide();
    // Deletion waits for the event loop, so the view is detached now; otherwise a showWaitView()
    // right after this would find the dying view and return it.
    wait->setParent(nullptr);
    wait->deleteLater();
    return true;
}

} // namespace shell
