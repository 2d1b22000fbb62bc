#pragma once
// How settings screens reach the navigation shell: sub-screens and full-screen popups go to the
// presenter asked as "dorvoViews.instance"; without one, a small stack of our own shows each
// new page over the page that opened it (in the same host widget, or as its own window).
#include <QList>
#include <QPointer>
#include <QWidget>

namespace settings_ui {

class SettingsNavigation {
public:
    SettingsNavigation() = delete;

    // `from` is the page the new one covers (its host and size are reused by the fallback).
    static void push(QWidget* page, QWidget* from);
    // Takes the top page off (it is hidden, and deleted when it asked for Qt::WA_DeleteOnClose).
    static void pop();

    // The pages of the fallback stack, bottom first (empty while a presenter is registered).
    static QList<QWidget*> fallbackStack();
    static void resetFallback();
};

} // namespace settings_ui
