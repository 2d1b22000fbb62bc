/*
 * Brings the navigation shell to a named state and saves a picture of its window. render() uses
 * the registered shell or boots a temporary one, switches animations off, opens the page or menu,
 * lets pending events run and grabs the window. Afterwards it closes the menu, removes what it
 * registered itself and restores the animation setting.
 */
#include "shell/ShellScreenshot.h"

#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "shell/AppViewsDescriptor.h"
#include "shell/CustomToolBarViewController.h"
#include "shell/DorvoViews.h"
#include "shell/Keys.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>

namespace shell {

namespace {

// Handling one event can post further ones, hence several rounds. Objects given to deleteLater()
// are flushed separately, because processEvents() alone does not reliably delete them.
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
    // These stay null unless render() creates the object itself, so the cleanup below leaves a
    // shell or badges manager registered by others in place.
    std::shared_ptr<DorvoViews> ownShell;
    std::shared_ptr<core::BadgesManager> ownBadges;
    auto shell = core::Askable::askFor(shell::kDorvoViewsInstance);
    if (!shell) {
        if (!core::Askable::keyRegistered(core::kBadgesManagerInstance)) {
            ownBadges = std::make_shared<core::BadgesManager>();
            core::Askable::registerConstValue(ownBadges, core::kBadgesManagerInstance);
        }
        ownShell = std::make_shared<DorvoViews>();
        core::Askable::registerConstValue(ownShell, shell::kDorvoViewsInstance);
        ownShell->bootSetup(QStringLiteral("normal"));
        ownShell->bootFinalize(QStringLiteral("normal"));
        shell = ownShell;
    }
    // The picture shows where the slides end.
    const bool animated = widgets::Environment::animationDuration() > 0;
    widgets::Environment::setAnimationsEnabled(false);
    CustomToolBarViewController* bar = shell->requestTopBar();
    bool shown = true;
    // Without a bar "more" falls to the second test and, like a page name, counts as not shown.
    // "shell" needs no bar and is always shown.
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
        // save() picks the image format from the file's suffix, so it fails for a suffix it does
        // not know.
        saved = shell->window()->grab().save(file);
        if (!saved)
            LOGE("Could not write the screenshot %@", file);
        else
            LOGI("Screen %@ written to %@", name, file);
    }
    // A shell that was already running must not be left with its menu open.
    if (bar && name == QLatin1String("more") && bar->underlayedMore())
        bar->onLeftButtonPressed();
    settle();
    // The key goes first, so nobody can look up a shell that is being taken down. Both local
    // pointers must be reset to drop this function's hold on it, and the badges manager is
    // released only after the shell.
    if (ownShell) {
        core::Askable::unregisterKey(shell::kDorvoViewsInstance);
        shell.reset();
        ownShell.reset();
    }
    if (ownBadges) {
        core::Askable::unregisterKey(core::kBadgesManagerInstance);
        ownBadges.reset();
    }
    widgets::Environment::setAnimationsEnabled(animated);
    return saved;
}

} // namespace shell
