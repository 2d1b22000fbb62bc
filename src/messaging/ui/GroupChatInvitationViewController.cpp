/*
 * Ties one group's invitation to the manager's news and to the user's answer. Changes of the group
 * or its rows end in updateInvitationScreen, which queues one applyUpdate to write the text and
 * the join button. The listener is on the manager only from show to hide, so a hidden screen hears
 * nothing. Join sets joining and sends the request. After that a failed row clears joining for
 * another try, while an active group hands the member screen over.
 */
#include "messaging/ui/GroupChatInvitationViewController.h"

#include "core/Format.h"
#include "core/Log.h"
#include "messaging/ui/GroupScreensSupport.h"
#include "widgets/PlainLabel.h"
#include "widgets/ScreenSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QVBoxLayout>

namespace messaging {

GroupChatInvitationViewController::GroupChatInvitationViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("GroupChatInvitationViewController"));
    setAutoFillBackground(true);
    // The callbacks hold a bare this, so the listener must be off the manager before the screen is
    // gone; hideEvent and the destructor both see to that.
    listener = std::make_shared<GroupChatListenerBridge>(this);
    listener->updatedGroup = [this](const GroupChatContactRef& group) { groupUpdated(group); };
    listener->newRow = [this](const GroupChatMessageRef& row) { newRow(row); };

    auto* column = new QVBoxLayout(this);
    title_ = widgets::plainLabel(widgets::localized("group_chat_invitation"), this);
    title_->setAlignment(Qt::AlignCenter);
    QFont font = title_->font();
    font.setBold(true);
    font.setPointSize(18);
    title_->setFont(font);
    information_ = widgets::plainLabel({}, this);
    information_->setWordWrap(true);
    information_->setAlignment(Qt::AlignCenter);
    auto* buttons = new QHBoxLayout;
    decline_ = new QPushButton(widgets::localized("group_chat_decline"), this);
    decline_->setObjectName(QStringLiteral("buttonDecline"));
    setButtonColor(decline_, kGroupRed);
    join_ = new QPushButton(widgets::localized("group_chat_join"), this);
    join_->setObjectName(QStringLiteral("buttonJoin"));
    setButtonColor(join_, kGroupOrange);
    join_->setEnabled(false);
    buttons->addWidget(decline_);
    buttons->addWidget(join_);
    column->addWidget(title_);
    column->addWidget(information_, 1);
    column->addLayout(buttons);
    connect(decline_, &QPushButton::clicked, this, [this] { decline(); });
    connect(join_, &QPushButton::clicked, this, [this] { join(); });
    // Runs from the event loop, after the constructor, so a group set right after creation is
    // already in the first text.
    updateInvitationScreen();
}

// Deleting a visible screen does not reach the hideEvent below, because this class's part is gone
// when QWidget's destructor hides the widget. The listener is therefore removed here as well.
GroupChatInvitationViewController::~GroupChatInvitationViewController()
{
    if (const auto manager = groupChatManager())
        manager->removeListener(listener);
}

void GroupChatInvitationViewController::setGroupChatOwner(const GroupChatContactRef& group)
{
    // A null group clears the contact but leaves the known id, by which newRow can find the group
    // again.
    group_ = group;
    if (group)
        groupChatId_ = group->chatId();
    updateInvitationScreen();
}

void GroupChatInvitationViewController::setGroupChatId(qint64 chatId)
{
    groupChatId_ = chatId;
    // The lookup may find nothing before the group's first row has come; newRow then repeats it
    // with the id kept here.
    if (!group_)
        if (const auto manager = groupChatManager())
            group_ = manager->findOwner(chatId);
    updateInvitationScreen();
}

void GroupChatInvitationViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Read on show, not in the constructor, because a property can only be set once the screen
    // exists.
    if (!group_ && !groupChatId_)
        if (const qint64 id = groupChatIdProperty(this))
            setGroupChatId(id);
    if (const auto manager = groupChatManager())
        manager->addListener(listener);
}

void GroupChatInvitationViewController::hideEvent(QHideEvent* event)
{
    if (const auto manager = groupChatManager())
        manager->removeListener(listener);
    QWidget::hideEvent(event);
}

GroupChatInvitationProtocol* GroupChatInvitationViewController::delegate() const
{
    if (delegate_)
        return delegate_;
    // The protocol is no QObject, so this casts sideways from the QObject that implements both; an
    // unset property gives null.
    return dynamic_cast<GroupChatInvitationProtocol*>(property(kInvitationDelegateProperty).value<QObject*>());
}

void GroupChatInvitationViewController::decline()
{
    if (auto* answer = delegate())
        answer->groupChatInvitationDeclined();
    emit invitationDeclined();
}

void GroupChatInvitationViewController::join()
{
    // One request until the service answers: a refusal enables the button again.
    if (!group_ || joining)
        return;
    // Set before the request, so that an update arriving during the call does not enable the
    // button again.
    joining = true;
    join_->setEnabled(false);
    if (const auto manager = groupChatManager())
        manager->joinGroupChat(group_->chatId());
}

void GroupChatInvitationViewController::updateInvitationScreen()
{
    if (updateQueued)
        return;
    updateQueued = true;
    // With this as the context, Qt drops the queued call if the screen is deleted first.
    QMetaObject::invokeMethod(
        this, [this] { applyUpdate(); }, Qt::QueuedConnection);
}

void GroupChatInvitationViewController::applyUpdate()
{
    // Cleared first, so a request made while the texts are written queues another pass.
    updateQueued = false;
    if (!group_) {
        information_->clear();
        join_->setEnabled(false);
        return;
    }
    const QString subject = group_->chatName();
    // A subject Trip becomes "Trip" with its quotes; an empty one leaves no empty pair of quotes
    // in the sentence.
    const QString subjectPart = subject.isEmpty() ? QString() : QStringLiteral("\"%1\"").arg(subject);
    const QString inviter = group_->getDisplayNameForLogin(group_->ownerLogin());
    information_->setText(core::format(widgets::localized("group_chat_invitation_info"), inviter, subjectPart,
                                       quint64(group_->participantsArray().size())));
    join_->setEnabled(!joining && !handedOver);
}

void GroupChatInvitationViewController::groupUpdated(const GroupChatContactRef& group)
{
    // The refs are compared, not the chat ids.
    if (!group || group != group_)
        return;
    updateInvitationScreen();
    // The details fetched after a join update the group again: the member screen goes once.
    if (group->state() != gcsActive || handedOver)
        return;
    // Set before the member screen is made, so a nested update cannot make a second one. The
    // active state alone leads here, even without a press on join.
    handedOver = true;
    joining = false;
    QWidget* member = makeGroupScreen(QStringLiteral("GroupChatMemberViewController"), group->chatId());
    if (!member)
        return;
    // Exactly one side gets the member screen: the delegate, else a connected receiver. With
    // neither it is deleted here, as an emit that nobody hears would leak it.
    if (auto* answer = delegate()) {
        answer->groupChatInvitationAccepted(member);
    } else if (isSignalConnected(QMetaMethod::fromSignal(&GroupChatInvitationViewController::invitationAccepted))) {
        emit invitationAccepted(member);
    } else {
        LOGW("No one takes the member screen of group %ld", group->chatId());
        delete member;
    }
}

void GroupChatInvitationViewController::newRow(const GroupChatMessageRef& row)
{
    if (!row)
        return;
    // With only an id at hand, the first row of that chat brings the contact; rows of other chats
    // fall out at the next test.
    if (!group_ && groupChatId_ && row->chatId() == groupChatId_)
        if (const auto manager = groupChatManager())
            group_ = manager->findOwner(row);
    if (!group_ || row->chatId() != group_->chatId())
        return;
    // The service's refusal arrives as a failed row; the update below then enables the button
    // again.
    if (row->state() == gcmsFailed)
        joining = false;
    updateInvitationScreen();
    if (row->state() == gcmsReceived) {
        // The invitation seen here no longer counts as unread.
        row->setConfirmed(true);
        if (const auto manager = groupChatManager()) {
            manager->groupChatMessageChanged(row);
            manager->notifyBadgeProvider();
        }
    }
}

} // namespace messaging
