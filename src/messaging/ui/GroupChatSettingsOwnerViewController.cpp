/*
 * Gives the owner's settings screen its own parts: an editable subject in the header, a button
 * that opens the contact search, and two confirmations that share one panel. participantToRemove_
 * tells those confirmations apart: empty means the group is to be deleted, filled means that
 * participant is to be removed. Requests go to the group chat manager. An update for this group
 * refills the rows and the subject, and leaves the screen once the group is closed.
 */
#include "messaging/ui/GroupChatSettingsOwnerViewController.h"

#include "core/Format.h"
#include "messaging/ui/GroupScreensSupport.h"
#include "messaging/ui/SearchContactsViewController.h"
#include "widgets/ScreenStack.h"
#include "widgets/ScreenSupport.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace messaging {

// The base constructor has already built the header, the table and the bottom button, so the
// owner's parts are fitted in among them here. Their texts and colours wait for the configure
// methods, which viewDidLoad calls.
GroupChatSettingsOwnerViewController::GroupChatSettingsOwnerViewController(QWidget* parent)
    : GroupChatSettingsViewController(parent)
{
    setObjectName(QStringLiteral("GroupChatSettingsOwnerViewController"));
    // fillCell reads this to show a remove button on rows other than the owner's.
    isGroupChatOwner_ = true;
    labelGroupSubject()->hide();
    auto* place = new QWidget(subjectPlace());
    auto* column = new QVBoxLayout(place);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    subject_ = new QLineEdit(place);
    subject_->setObjectName(QStringLiteral("textFieldSetGroupSubject"));
    subject_->setFrame(false);
    subject_->setStyleSheet(QStringLiteral("background: transparent; color: white; font-size: 18px;"));
    QPalette palette = subject_->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 128));
    subject_->setPalette(palette);
    subject_->installEventFilter(this);
    underline_ = new QWidget(place);
    underline_->setFixedHeight(1);
    column->addWidget(subject_);
    column->addWidget(underline_);
    subjectPlace()->layout()->addWidget(place);
    connect(subject_, &QLineEdit::editingFinished, this, [this] { textFieldDidEndEditing(); });
    // Return gives up the focus, so the field is left just as it is after a tap beside it.
    connect(subject_, &QLineEdit::returnPressed, subject_, [this] { subject_->clearFocus(); });

    addPerson_ = new QPushButton(this);
    addPerson_->setObjectName(QStringLiteral("buttonAddNextPerson"));
    addPerson_->setMinimumHeight(40);
    connect(addPerson_, &QPushButton::clicked, this, [this] { addNextPerson(); });
    insertAboveBottomButton(addPerson_);
}

void GroupChatSettingsOwnerViewController::configureButtons()
{
    GroupChatSettingsViewController::configureButtons();
    buttonBottom()->setText(widgets::localized("group_chat_delete_and_leave"));
    addPerson_->setText(widgets::localized("group_chat_add_next_person"));
    setButtonColor(addPerson_, kGroupOrange);
    subject_->setPlaceholderText(widgets::localized("group_chat_set_group_subject"));
    updateGroupSubject();
}

void GroupChatSettingsOwnerViewController::configureColors()
{
    GroupChatSettingsViewController::configureColors();
    underline_->setStyleSheet(QStringLiteral("background: white;"));
}

bool GroupChatSettingsOwnerViewController::eventFilter(QObject* watched, QEvent* event)
{
    // While the subject is edited a tap beside it ends the editing.
    if (watched == subject_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        gestureRecognizerEnabled = true;
    return GroupChatSettingsViewController::eventFilter(watched, event);
}

// An empty name gives a left-aligned field with placeholder and underline; a name such as "Team"
// is centred without the underline. A missing group counts as an empty name.
void GroupChatSettingsOwnerViewController::updateGroupSubject()
{
    const QString name = groupChatOwner() ? groupChatOwner()->chatName() : QString();
    subject_->setText(name);
    subject_->setAlignment(name.isEmpty() ? Qt::AlignLeft : Qt::AlignHCenter);
    underline_->setVisible(name.isEmpty());
}

void GroupChatSettingsOwnerViewController::textFieldDidEndEditing()
{
    const auto group = groupChatOwner();
    if (!group)
        return;
    // An empty field is the empty subject, which deletes the group's one.
    const QString text = subject_->text().isNull() ? QString(QLatin1String("")) : subject_->text();
    // An unchanged text sends nothing, so merely entering and leaving the field makes no request.
    if (text == group->chatName())
        return;
    if (const auto manager = groupChatManager())
        manager->setGroupSubject(group->chatId(), text);
}

void GroupChatSettingsOwnerViewController::buttonBottomAction()
{
    // Empty marks the panel as the delete-group question, which decides what onInfoButtonRight
    // does.
    participantToRemove_.clear();
    showPopupWithHeader(widgets::localized("group_chat_delete_group_chat"),
                        widgets::localized("group_chat_delete_group_chat_info"),
                        widgets::localized("group_chat_cancel"), widgets::localized("group_chat_leave"));
}

void GroupChatSettingsOwnerViewController::onContactDeleteRequest(const QVariantMap& participant)
{
    if (participant.isEmpty())
        return;
    // Held until the panel is answered; a filled map turns the right button into a removal.
    participantToRemove_ = participant;
    const QString login = participant.value(QStringLiteral("l")).toString();
    // The group's display name for the login comes first; the entry's own "dn" steps in when that
    // is empty.
    QString name = groupChatOwner()->getDisplayNameForLogin(login);
    if (name.isEmpty())
        name = participant.value(QStringLiteral("dn")).toString();
    showPopupWithHeader(widgets::localized("group_chat_remove_from_group_chat"),
                        core::format(widgets::localized("group_chat_remove_from_group_chat_info"), name),
                        widgets::localized("group_chat_cancel"), widgets::localized("group_chat_remove"));
}

void GroupChatSettingsOwnerViewController::onInfoButtonLeft()
{
    participantToRemove_.clear();
    onPopupWrappingViewCloseButton(nullptr);
}

// Carries out the confirmed action. With {"l": "u2"} held, delMembers gets the list {"u2"} and
// leaveToRoot is skipped; with nothing held, closeGroupChat is called and the screen goes back to
// the root. Without a manager no request is made, but the panel still closes.
void GroupChatSettingsOwnerViewController::onInfoButtonRight()
{
    const auto manager = groupChatManager();
    const qint64 chatId = groupChatOwner()->chatId();
    // Read before the panel closes, because closing clears the map and the last step still needs
    // the answer.
    const bool removal = !participantToRemove_.isEmpty();
    if (manager) {
        if (removal)
            manager->delMembers({participantToRemove_.value(QStringLiteral("l")).toString()}, chatId);
        else
            manager->closeGroupChat(chatId);
    }
    onPopupWrappingViewCloseButton(nullptr);
    if (!removal)
        leaveToRoot();
}

// Both panel buttons end here too, so no held participant carries over into the next confirmation.
void GroupChatSettingsOwnerViewController::onPopupWrappingViewCloseButton(QWidget* popup)
{
    participantToRemove_.clear();
    GroupChatSettingsViewController::onPopupWrappingViewCloseButton(popup);
}

void GroupChatSettingsOwnerViewController::addNextPerson()
{
    auto* search = new SearchContactsViewController;
    search->setGroupChatOwner(groupChatOwner());
    // With no stack around this widget the parentless search screen has nobody to hold it, so it
    // is deleted.
    if (widgets::ScreenStack* stack = widgets::ScreenStack::of(this))
        stack->pushScreen(search, true);
    else
        delete search;
}

void GroupChatSettingsOwnerViewController::onUpdateGroupChatContact(const GroupChatContactRef& group)
{
    // Groups are compared by pointer, so news of another group neither refills the rows nor
    // rewrites the field.
    if (!group || group != groupChatOwner())
        return;
    GroupChatSettingsViewController::onUpdateGroupChatContact(group);
    updateGroupSubject();
    if (group->state() == gcsClosed)
        leaveToRoot();
}

} // namespace messaging
