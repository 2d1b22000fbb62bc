#pragma once
// What fills the contacts list for its selected segment; TolvContactsDatasourceHelper is the one
// used everywhere: all contacts, contacts with a SIP address, or the favourites.
#include "contacts/ContactsSortedByNameDataSource.h"

#include <QPointer>
#include <memory>

namespace contacts_ui {

class ContactsViewController;

class ContactsDatasourceHelper {
public:
    virtual ~ContactsDatasourceHelper() = default;
    virtual void controllerWillAppear() = 0;
    virtual void updateDataSource() = 0;
    virtual void setSource(const std::shared_ptr<contacts::ContactsSortedByNameDataSource>& source) = 0;
    virtual ContactsViewController* contactsController() const = 0;
    virtual void setContactsController(ContactsViewController* controller) = 0;
    virtual bool editing() const = 0;
    virtual void setEditing(bool editing) = 0;
};

class TolvContactsDatasourceHelper : public ContactsDatasourceHelper {
public:
    TolvContactsDatasourceHelper();

    void controllerWillAppear() override;
    void updateDataSource() override;
    void setSource(const std::shared_ptr<contacts::ContactsSortedByNameDataSource>& source) override;
    ContactsViewController* contactsController() const override { return controller; }
    void setContactsController(ContactsViewController* screen) override;
    bool editing() const override;
    void setEditing(bool editing) override;

    std::shared_ptr<contacts::ContactsSortedByNameDataSource> contactsSortedByNameDataSource() const { return source; }

    // A contact with at least one SIP call item.
    static bool contactIsSip(const contacts::ContactRef& contact);

private:
    std::shared_ptr<contacts::ContactsSortedByNameDataSource> source;
    QPointer<ContactsViewController> controller;
};

} // namespace contacts_ui
