#pragma once
// Reading and tapping the alerts that the shell's own screens put on the test presenter, and
// clearing the user defaults those screens read.
#include "core/Utils.h"
#include "platform/UserDefaults.h"
#include "shell/OverlayPresenter.h"
#include "shell/PopupWrappingView.h"
#include "shell/SquareAlertView.h"
#include "shell/UnderlayedStripe.h"

#include <QStringList>

namespace shell_testing {

inline shell::SquareAlertView* topAlert(const shell::OverlayPresenter& presenter)
{
    QWidget* top = presenter.top();
    if (!top)
        return nullptr;
    if (auto* alert = qobject_cast<shell::SquareAlertView*>(top))
        return alert;
    return top->findChild<shell::SquareAlertView*>();
}

// 0 the main button, i + 1 the other button i.
inline void tapAlert(shell::SquareAlertView* alert, int index) { alert->viewTapped(alert->stripeAt(index)); }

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
