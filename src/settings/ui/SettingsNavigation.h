#pragma once
// How settings screens reach the navigation shell. A sub-screen goes onto the page stack of the
// screen that opens it, so the top bar stays above it with its Back, Accept and Decline; without a
// page stack it goes over the window through the presenter asked as "dorvoViews.instance"; without
// either, a small stack of our own shows each new page over the page that opened it (in the same
// host widget, or as its own window). Popups (the country picker) always go over the window.
#include <QList>
#include <QPointer>
#include <QWidget>

namespace settings_ui {

class SettingsNavigation {
public:
    SettingsNavigation() = delete;

    // `from` is the page the new one covers (its stack, or its host and size for the fallback).
    static void push(QWidget* page, QWidget* from);
    // Takes `page` off again, the way it went on: back along its page stack as the top bar's Back
    // does, off the presenter's full-screen stack, or off the fallback stack. A page that is the
    // first screen of its stack stays.
    static void pop(QWidget* page);

    // A popup over the whole window, and its dismissal.
    static void presentPopup(QWidget* popup, QWidget* from);
    static void dismissPopup();

    // The pages of the fallback stack, bottom first (empty while a presenter is registered).
    static QList<QWidget*> fallbackStack();
    static void resetFallback();
};

} // namespace settings_ui
