/*
 * Makes group screens by their registered names and hands them their chat id, takes panels and
 * screens away again, and colours buttons.
 */
#include "messaging/ui/GroupScreensSupport.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "messaging/Keys.h"
#include "messaging/ui/GroupChatScreens.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenStack.h"
#include "widgets/ViewPresenter.h"

#include <QAbstractButton>

namespace messaging {

std::shared_ptr<GroupChatManager> groupChatManager() { return core::Askable::askFor(messaging::kGroupChatMgr); }

qint64 groupChatIdProperty(const QObject* screen)
{
    return screen ? screen->property(kGroupChatIdProperty).toLongLong() : 0;
}

QWidget* makeGroupScreen(const QString& name, qint64 chatId)
{
    QWidget* screen = widgets::ScreenRegistry::make(name);
    if (!screen) {
        LOGE("No screen %@ registered: group %ld not opened", name, chatId);
        return nullptr;
    }
    // The property is set on every screen made, and before setGroupChat, which can therefore read
    // it. A screen that is no GroupChatScreenTarget has to fetch the id through
    // groupChatIdProperty.
    screen->setProperty(kGroupChatIdProperty, chatId);
    if (auto* target = dynamic_cast<GroupChatScreenTarget*>(screen))
        target->setGroupChat(chatId);
    return screen;
}

void dismissPanelQuietly(QPointer<widgets::PopupWrappingView>& popup)
{
    if (!popup)
        return;
    // The delegate goes first, so that nothing done to the panel afterwards is reported to the
    // screen.
    popup->setDelegate(nullptr);
    popup->releaseWrappedView();
    popup = nullptr;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
}

void popToRootScreen(QWidget* screen, bool animated)
{
    widgets::ScreenStack* stack = widgets::ScreenStack::of(screen);
    if (!stack)
        return;
    // Bounded: a stack that keeps answering screens cannot hold the loop.
    for (int i = 0; i < 64 && stack->popScreen(animated); ++i) {}
}

void setButtonColor(QAbstractButton* button, const QColor& color)
{
    // Takes effect on a QPushButton alone, because of the selectors. The colour is written as hex,
    // so kGroupOrange becomes #ff953c; darker(140) divides its brightness by 1.4 for the disabled
    // state.
    button->setStyleSheet(QStringLiteral("QPushButton{background: %1; color: white; border: none; padding: 8px;}"
                                         "QPushButton:disabled{background: %2; color: rgba(255,255,255,150);}")
                              .arg(color.name(), color.darker(140).name()));
}

} // namespace messaging
