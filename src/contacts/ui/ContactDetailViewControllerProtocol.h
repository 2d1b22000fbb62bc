#pragma once
// What the contacts list hands every detail screen it opens.
#include "contacts/ContactsViewDelegate.h"

namespace contacts_ui {

class ContactDetailViewControllerProtocol {
public:
    virtual ~ContactDetailViewControllerProtocol() = default;
    virtual contacts::ContactRef contact() const = 0;
    virtual void setContact(const contacts::ContactRef& contact) = 0;
    virtual contacts::ContactsViewDelegate* contactDelegate() const = 0;
    virtual void setContactDelegate(contacts::ContactsViewDelegate* delegate) = 0;
    // A detail screen with a table model of its own answers true and takes a new one.
    virtual bool wantsContactDataSource() const { return false; }
};

} // namespace contacts_ui
