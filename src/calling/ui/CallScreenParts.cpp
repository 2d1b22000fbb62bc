/*
 * Helpers shared by the parts of the call screen: widget opacity that can be read back, and
 * lookups and counts over the two call lists.
 */
#include "calling/ui/CallScreenParts.h"

#include "calling/ui/CallViewManager.h"
#include "core/Utils.h"
#include "widgets/ShellEnvironment.h"

#include <QGraphicsOpacityEffect>
#include <algorithm>

namespace calling_ui {

// Relies on the order of the enumeration: each state up to RemoteHold counts as running, so a new
// state's position matters.
bool callRunning(CallViewState state) { return int(state) <= int(CallViewState::RemoteHold); }

void setAlpha(QWidget* widget, qreal alpha)
{
    if (!widget)
        return;
    // Stored before the early returns, so that alphaOf reads back the exact value even for a
    // hidden widget.
    widget->setProperty("alpha", alpha);
    if (alpha >= 0.999) {
        // A fully opaque widget needs no effect; Qt deletes the old one here.
        widget->setGraphicsEffect(nullptr);
        widget->show();
        return;
    }
    if (alpha <= 0.001) {
        widget->hide();
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
    widget->show();
}

qreal alphaOf(const QWidget* widget)
{
    const QVariant alpha = widget->property("alpha");
    if (alpha.isValid())
        return alpha.toReal();
    // Widgets never given an alpha count as 1 or 0 by their visibility.
    return widget->isHidden() ? 0 : 1;
}

QVariant callScreenSetting(const char* key)
{
    return core::Utils::objectFromUserDefaultsForPath(QString::fromLatin1(key));
}

calling::CallViewUIDelegateProtocol* CallScreenParts::delegate() const { return manager.delegate(); }

CallItemRef CallScreenParts::callItemForId(int callId) const
{
    // Conference calls are searched first; an unknown id gives null.
    for (const auto* list : {&conferenceCalls, &nonConferenceCalls})
        for (const auto& item : *list)
            if (item->view->callId() == callId)
                return item;
    return nullptr;
}

bool CallScreenParts::callIsActiveOrHold(const CallView* view) { return view && callRunning(view->callState()); }

int CallScreenParts::countOfNonConferenceActiveOrHold() const
{
    return int(std::count_if(nonConferenceCalls.begin(), nonConferenceCalls.end(),
                             [](const CallItemRef& item) { return callIsActiveOrHold(item->view); }));
}

int CallScreenParts::countOfTopCalls() const
{
    if (widgets::Environment::isTablet())
        return int(nonConferenceCalls.size()) - (frontCall && frontCall->inConference ? 1 : 0);
    // The front call takes no thumbnail, whichever list holds it: three and two calls leave four.
    return int(nonConferenceCalls.size() + conferenceCalls.size()) - 1;
}

} // namespace calling_ui
