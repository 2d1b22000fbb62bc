#pragma once
// The calling screens pick a transfer target or callback number in the contacts list: this joins
// calling's picker interface to the contacts page registered as "ContactsPicker", shown full
// screen without its control buttons and picking numbers.
#include "calling/ContactsPicking.h"
#include "contacts/ContactsViewDelegate.h"

#include <QPointer>
#include <QWidget>

namespace app {

class ContactsPickerAdapter : public calling::ContactsPicker, public contacts::ContactsViewDelegate {
public:
    // Installs one adapter as calling's picker.
    static void install();

    void present(calling::ContactsPickerDelegate* delegate) override;
    void dismiss() override;

    bool contactsViewControllerShouldContinueAfterSelectingContact(QWidget* screen,
                                                                   const contacts::ContactRef& contact) override;
    bool offersSubaccountSelection() const override { return true; }
    bool contactViewControllerShouldContinueAfterSelectingContact(QWidget* screen, const contacts::ContactRef& contact,
                                                                  const contacts::SubaccountRef& subaccount) override;
    bool offersCancel() const override { return true; }
    void contactsViewControllerDidCancel(QWidget* screen) override;

private:
    calling::ContactsPickerDelegate* client = nullptr;
    QPointer<QWidget> shown;
};

} // namespace app
