#pragma once
// A row of the contacts list: the contact's avatar with its presence, its name ("No Name" in
// italics when it has neither names nor company) and its presence text.
#include "contacts/ContactV2.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace widgets {
class AvatarView;
}

namespace contacts_ui {

class ContactTableViewCell : public QWidget {
    Q_OBJECT
public:
    explicit ContactTableViewCell(QWidget* parent = nullptr);

    contacts::ContactRef contact() const { return shown; }
    void setContact(const contacts::ContactRef& contact);
    QLabel* nameLabel() const { return name; }
    QLabel* statusTextLabel() const { return status; }
    // The delete control of a row while favourites are edited.
    QPushButton* deleteButton() const { return remove; }
    void setDeletable(bool deletable);

    static inline const char* reuseIdentifier = "ContactTableViewCell";

signals:
    void deleteRequested();

private:
    contacts::ContactRef shown;
    widgets::AvatarView* avatarView = nullptr;
    QLabel* name = nullptr;
    QLabel* status = nullptr;
    QPushButton* remove = nullptr;
};

} // namespace contacts_ui
