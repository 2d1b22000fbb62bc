#pragma once
// The client of the contacts list in its picker role: it is asked about the chosen contact, and
// the detail screens ask it about the chosen number. The optional members default to "not
// offered", so the screens can tell whether a client takes them.
#include "contacts/ContactV2.h"

class QWidget;

namespace contacts {

class ContactsViewDelegate {
public:
    virtual ~ContactsViewDelegate() = default;
    // NO: the client has handled the pick and the list opens nothing.
    virtual bool contactsViewControllerShouldContinueAfterSelectingContact(QWidget* screen, const ContactRef& contact)
        = 0;
    virtual bool offersSubaccountSelection() const { return false; }
    virtual bool contactViewControllerShouldContinueAfterSelectingContact(QWidget* screen, const ContactRef& contact,
                                                                          const SubaccountRef& subaccount)
    {
        (void)screen;
        (void)contact;
        (void)subaccount;
        return true;
    }
    virtual bool offersCancel() const { return false; }
    virtual void contactsViewControllerDidCancel(QWidget* screen) { (void)screen; }
    virtual void contactsViewControllerSelectedIndexDidChangeOnSegmentedBar(int index) { (void)index; }
};

// The contacts list as a picker, for screens that get it from the screen registry
// ("ContactsPicker"): they set themselves as its client.
class ContactsPicker {
public:
    virtual ~ContactsPicker() = default;
    // Not owned: the client stays until the pick ends.
    virtual void setContactsDelegate(ContactsViewDelegate* delegate) = 0;
    virtual void setHideControllButtons(bool hide) = 0;
    // True: a chosen contact opens the number list instead of the contact card.
    virtual void setPickNumbers(bool numbers) = 0;
};

} // namespace contacts
