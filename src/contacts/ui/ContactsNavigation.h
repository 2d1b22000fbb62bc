#pragma once
// The stack of the contacts page: detail screens are pushed over the list inside it and taken
// off again by the screens themselves, by Esc, or by the window's top bar's Back (which asks
// the page for popPushedScreen); without a top bar each pushed screen has a back button of its
// own.
#include <QList>
#include <QPointer>
#include <QWidget>

namespace contacts_ui {

class ContactsNavigation : public QWidget {
    Q_OBJECT
public:
    explicit ContactsNavigation(QWidget* parent = nullptr);

    void pushViewController(QWidget* screen);
    // Takes the top screen off (it goes); nothing when only the list is left.
    void popViewController();
    int depth() const;
    QWidget* topViewController() const;
    // The window's top bar's Back: takes the top screen off; false when only the list is left.
    Q_INVOKABLE bool popPushedScreen();

    // The stack that holds the screen, or null.
    static ContactsNavigation* of(const QWidget* screen);
    // Pops the screen when it is the top of its stack.
    static void pop(QWidget* screen);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QPointer<QWidget>> pushed;
    // What held the keys when each screen was pushed.
    QList<QPointer<QWidget>> focusBefore;
    // The screens' own children hidden under the first pushed screen.
    QList<QPointer<QWidget>> covered;
};

} // namespace contacts_ui
