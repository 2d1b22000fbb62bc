/*
 * Builds a fixed row of avatar, name over status, and delete button once, then lets setContact
 * refill it for one contact after another or for none. The name is worked out here, while the
 * status label gets no text in this class and is handed to the avatar view instead.
 */
#include "contacts/ui/ContactTableViewCell.h"

#include "contacts/ContactSortName.h"
#include "contacts/ui/ContactAvatarIdentity.h"
#include "widgets/AvatarView.h"
#include "widgets/PlainLabel.h"
#include "widgets/ScreenSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace contacts_ui {

ContactTableViewCell::ContactTableViewCell(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QString::fromLatin1(reuseIdentifier));
    // The 44 pixel avatar and the margins of 3 above and below add up to exactly 50, so these
    // numbers change together.
    setFixedHeight(50);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    avatarView = new widgets::AvatarView(this);
    avatarView->setFixedSize(44, 44);
    row->addWidget(avatarView);
    auto* texts = new QVBoxLayout();
    name = widgets::plainLabel({}, this);
    name->setObjectName(QStringLiteral("nameLabel"));
    status = widgets::plainLabel({}, this);
    status->setObjectName(QStringLiteral("statusTextLabel"));
    QFont small = status->font();
    small.setPixelSize(11);
    status->setFont(small);
    texts->addWidget(name);
    texts->addWidget(status);
    row->addLayout(texts, 1);
    remove = new QPushButton(widgets::localized("Delete"), this);
    remove->setObjectName(QStringLiteral("deleteButton"));
    remove->hide();
    row->addWidget(remove);
    connect(remove, &QPushButton::clicked, this, &ContactTableViewCell::deleteRequested);
}

void ContactTableViewCell::setContact(const contacts::ContactRef& contact)
{
    shown = contact;
    avatarView->setStatusLabel(status);
    avatarView->setIdentity(contact ? std::make_shared<ContactAvatarIdentity>(contact) : nullptr);
    QString text;
    // The company counts only when both names are empty, and a null contact leaves the text empty.
    if (contact)
        text = !contact->lastName().isEmpty() || !contact->firstName().isEmpty() ? contacts::shownName(*contact)
                                                                                 : contact->company();
    QFont font = name->font();
    font.setPixelSize(17);
    // Set both ways on each call, or a row reused after a nameless contact would stay italic.
    font.setItalic(text.trimmed().isEmpty());
    name->setFont(font);
    name->setText(text.trimmed().isEmpty() ? widgets::localized("No Name") : text);
}

void ContactTableViewCell::setDeletable(bool deletable) { remove->setVisible(deletable); }

} // namespace contacts_ui
