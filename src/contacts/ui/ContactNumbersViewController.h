#pragma once
// The second step of the contact picker: the numbers and SIP addresses of the chosen contact,
// then Back; the chosen number goes to the picker's client.
#include "contacts/ui/CVCPair.h"
#include "contacts/ui/ContactDetailViewControllerProtocol.h"

#include <QWidget>

class QListWidget;

namespace contacts_ui {

class ContactNumbersViewController : public QWidget, public ContactDetailViewControllerProtocol {
    Q_OBJECT
public:
    explicit ContactNumbersViewController(QWidget* parent = nullptr);

    contacts::ContactRef contact() const override { return shown; }
    void setContact(const contacts::ContactRef& contact) override;
    contacts::ContactsViewDelegate* contactDelegate() const override { return client; }
    void setContactDelegate(contacts::ContactsViewDelegate* delegate) override { client = delegate; }

    void buildTableStructure();
    QList<CVCPair> rows() const { return records; }
    QListWidget* tableView() const { return table; }
    // Section 0: the numbers; section 1: Back.
    void didSelectRow(int section, int row);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    contacts::ContactRef shown;
    contacts::ContactsViewDelegate* client = nullptr;
    QList<CVCPair> records;
    QListWidget* table = nullptr;
};

} // namespace contacts_ui
