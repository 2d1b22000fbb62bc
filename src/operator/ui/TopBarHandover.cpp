/*
 * Hands the top bar back to its normal pages. afterLogIn() and toDialpad() follow the same order:
 * set the flag, find the bar, go to mode 0, fill button 1, select a page. The first takes both
 * pages from the settings, the second uses fixed ones. Without a bar the flag stays set and a
 * warning is logged.
 */
#include "operator/ui/TopBarHandover.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "core/Value.h"
#include "platform/UserDefaults.h"
#include "widgets/Keys.h"
#include "widgets/TopBarControl.h"

namespace operator_ui {

widgets::TopBarControl* TopBarHandover::topBar()
{
    const core::ObjectRef registered = core::objectOf(core::Askable::askForObject(widgets::kDorvoViewsTopBar));
    // Null both when nothing is registered and when the object is of another type.
    return dynamic_cast<widgets::TopBarControl*>(registered.get());
}

// "topBar.items" and "topBar.itemDefault" live in the settings' "topBar" dictionary.
QString TopBarHandover::firstPageAfterLogIn()
{
    const QString items = core::Utils::objectFromUserDefaultsForPath(QStringLiteral("topBar.items")).toString();
    const QStringList names = items.split(QLatin1Char(','));
    // Empty parts count, so "a,,b,c" passes as four names and gives "a", while "a,b,c" gives
    // "dialpad".
    if (items.isEmpty() || names.size() != 4)
        return QStringLiteral("dialpad");
    return names.first().trimmed();
}

int TopBarHandover::defaultPageAfterLogIn()
{
    const QVariant setting = core::Utils::objectFromUserDefaultsForPath(QStringLiteral("topBar.itemDefault"));
    // Text that is no number converts to 0 and so ends up as 4, as does 7.
    const int page = setting.isValid() ? setting.toInt() : 4;
    return page >= 1 && page <= 4 ? page : 4;
}

void TopBarHandover::markLogInDone()
{
    platform::UserDefaults::standard().setObject(QStringLiteral("loginScreenShowed"), true);
}

void TopBarHandover::afterLogIn()
{
    markLogInDone();
    widgets::TopBarControl* bar = topBar();
    if (!bar) {
        LOGW("No top bar to hand the pages back to");
        return;
    }
    bar->setMode(0);
    if (!bar->setPageItem(1, firstPageAfterLogIn()))
        bar->setPageItem(1, QStringLiteral("dialpad"));
    // Selected last, so that button 1 already has its page if the default is 1.
    bar->selectPage(defaultPageAfterLogIn(), true);
}

void TopBarHandover::toDialpad()
{
    markLogInDone();
    widgets::TopBarControl* bar = topBar();
    if (!bar) {
        LOGW("No top bar to hand the pages back to");
        return;
    }
    bar->setMode(0);
    bar->setPageBuilder(1, QStringLiteral("requestDialpadViewCtrl"), QStringLiteral("dialpad_small"),
                        QStringLiteral("dialpad_active_small"));
    bar->selectPage(4, false);
}

} // namespace operator_ui
