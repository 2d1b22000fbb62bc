#pragma once
// The stack of the contacts page: detail screens are pushed over the list inside it, each with a
// back button, and taken off again by the screens themselves.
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

    // The stack that holds the screen, or null.
    static ContactsNavigation* of(const QWidget* screen);
    // Pops the screen when it is the top of its stack.
    static void pop(QWidget* screen);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QPointer<QWidget>> pushed;
};

} // namespace contacts_ui
