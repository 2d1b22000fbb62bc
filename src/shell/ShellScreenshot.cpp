#include "shell/ShellScreenshot.h"

#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/Log.h"
#include "shell/AppViewsDescriptor.h"
#include "shell/CustomToolBarViewController.h"
#include "shell/DorvoViews.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>

namespace shell {

namespace {

const QString InstanceKey = QStringLiteral("dorvoViews.instance");
const QString BadgesKey = QStringLiteral("BadgesManager.instance");

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

QStringList ShellScreenshot::names()
{
    QStringList result{QStringLiteral("shell"), QStringLiteral("more")};
    result += AppViewsDescriptor::loadTopBarItems().keys();
    result.sort();
    return result;
}

bool ShellScreenshot::render(const QString& name, const QString& file)
{
    if (!names().contains(name)) {
        LOGE("No screen %@ to render; known: %@", name, names().join(QStringLiteral(", ")));
        return false;
    }
    std::shared_ptr<DorvoViews> ownShell;
    std::shared_ptr<core::BadgesManager> ownBadges;
    auto shell = core::Askable::askFor<DorvoViews>(InstanceKey);
    if (!shell) {
        if (!core::Askable::keyRegistered(BadgesKey)) {
            ownBadges = std::make_shared<core::BadgesManager>();
            core::Askable::registerConstValue(ownBadges, BadgesKey);
        }
        ownShell = std::make_shared<DorvoViews>();
        core::Askable::registerConstValue(ownShell, InstanceKey);
        ownShell->bootSetup(QStringLiteral("normal"));
        ownShell->bootFinalize(QStringLiteral("normal"));
        shell = ownShell;
    }
    // The picture shows where the slides end.
    const bool animated = widgets::Environment::animationDuration() > 0;
    widgets::Environment::setAnimationsEnabled(false);
    CustomToolBarViewController* bar = shell->requestTopBar();
    bool shown = true;
    if (bar && name == QLatin1String("more"))
        bar->onLeftButtonPressed();
    else if (name != QLatin1String("shell"))
        shown = bar && bar->selectPageByName(name);
    settle();
    bool saved = false;
    if (!shown) {
        // Another page's picture under this name would mislead whoever looks at it.
        LOGE("The screen %@ does not exist in this build; nothing written to %@", name, file);
    } else {
        QDir().mkpath(QFileInfo(file).absolutePath());
        saved = shell->window()->grab().save(file);
        if (!saved)
            LOGE("Could not write the screenshot %@", file);
        else
            LOGI("Screen %@ written to %@", name, file);
    }
    if (bar && name == QLatin1String("more") && bar->underlayedMore())
        bar->onLeftButtonPressed();
    settle();
    if (ownShell) {
        core::Askable::unregisterKey(InstanceKey);
        shell.reset();
        ownShell.reset();
    }
    if (ownBadges) {
        core::Askable::unregisterKey(BadgesKey);
        ownBadges.reset();
    }
    widgets::Environment::setAnimationsEnabled(animated);
    return saved;
}

} // namespace shell
