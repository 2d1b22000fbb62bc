#pragma once
// Reading and tapping the alerts that the shell's own screens put on the test presenter, and
// clearing the user defaults those screens read.
#include "core/Utils.h"
#include "platform/UserDefaults.h"
#include "widgets/OverlayPresenter.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/SquareAlertView.h"
#include "widgets/UnderlayedStripe.h"

#include <QStringList>

namespace shell_testing {

inline widgets::SquareAlertView* topAlert(const widgets::OverlayPresenter& presenter)
{
    QWidget* top = presenter.top();
    if (!top)
        return nullptr;
    if (auto* alert = qobject_cast<widgets::SquareAlertView*>(top))
        return alert;
    return top->findChild<widgets::SquareAlertView*>();
}

// 0 the main button, i + 1 the other button i.
inline void tapAlert(widgets::SquareAlertView* alert, int index) { alert->viewTapped(alert->stripeAt(index)); }

inline void clearDefaults(const QStringList& keys)
{
    for (const QString& key : keys)
        platform::UserDefaults::standard().removeObject(key);
}

inline void setDefault(const QString& keyPath, const QVariant& value)
{
    core::Utils::setObjectFromUserDefaultsForPath(keyPath, value);
}

} // namespace shell_testing
