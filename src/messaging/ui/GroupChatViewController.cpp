/*
 * Shows one group's conversation and keeps it current. A Link object stands between the manager
 * and the screen: viewWillAppear registers it, viewWillDisappear and the destructor remove it, and
 * its calls are posted to the screen's handlers, which drop what belongs to another group and then
 * refresh. The group itself is owner_; with just groupChatId_ set the screen waits, and
 * adoptGroupFor fetches the group when a new row with that id arrives. Title, settings button and
 * message bar follow the group's state and are worked out again on each appearance and on each
 * update of the group.
 */
#include "messaging/ui/GroupChatViewController.h"

#include "core/Askable.h"
#include "core/GuiThread.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "messaging/Keys.h"
#include "messaging/SmsLIDMapper.h"
#include "messaging/SmsUIData.h"
#include "messaging/ui/GroupChatAvatarChanges.h"
#include "messaging/ui/GroupScreensSupport.h"
#include "messaging/ui/MessagingImages.h"
#include "widgets/ConversationTableView.h"
#include "widgets/GUICustomizer.h"
#include "widgets/Keys.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenSupport.h"
#include "widgets/TopBarControl.h"

#include <QApplication>
#include <QPointer>
#include <atomic>
#include <limits>

namespace messaging {

namespace {

// Looked up at each use instead of being kept; null is possible, and both callers check for it.
std::shared_ptr<widgets::TopBarControl> topBar() { return core::Askable::askFor(widgets::kDorvoViewsTopBar); }

} // namespace

// What the manager and the attachment modules hold of the screen. The manager calls on the
// thread of the event: a received row of the screen's chat is confirmed right there, so that it
// never counts as unread, and everything else goes on on the GUI thread.
class GroupChatViewController::Link : public GroupChatMessageListenerProtocol, public AttachmentDelegate {
public:
    explicit Link(GroupChatViewController* screen)
        : screen(screen)
    {
    }

    void onNewGroupChatContact(const GroupChatContactRef&) override {}
    void onUpdateGroupChatContact(const GroupChatContactRef& group) override
    {
        // The group is captured by value, so the reference holds until the posted work has run.
        post([group](GroupChatViewController* s) { s->onUpdateGroupChatContact(group); });
    }
    void onNewGroupChatMessage(const GroupChatMessageRef& row) override
    {
        confirm(row);
        post([row](GroupChatViewController* s) { s->onNewGroupChatMessage(row); });
    }
    void onUpdateGroupChatMessage(const GroupChatMessageRef& row) override
    {
        confirm(row);
        post([row](GroupChatViewController* s) { s->onUpdateGroupChatMessage(row); });
    }
    void attachmentTransferDone(qint64 transfer) override { refreshRowOf(transfer); }
    void attachmentTransferFailed(qint64 transfer) override { refreshRowOf(transfer); }
    void attachmentTransfer(qint64 transfer, float) override { refreshRowOf(transfer); }

    void confirm(const GroupChatMessageRef& row)
    {
        // Until a group or an id is set, chatId is the smallest qint64, which no ordinary row
        // carries. The confirmed() test also ends the matter if the change reported below comes
        // back as an update of the same row.
        if (!row || row->chatId() != chatId.load() || row->state() != gcmsReceived || row->confirmed())
            return;
        // The lock keeps the manager alive through the calls below. Without a manager the row is
        // left unconfirmed, since nobody could be told of the change.
        const auto groups = manager.lock();
        if (!groups)
            return;
        // The flag goes first, so that the manager gets the row already confirmed, and the badge
        // is brought up to date last.
        row->setConfirmed(true);
        groups->groupChatMessageChanged(row);
        groups->notifyBadgeProvider();
    }
    void refreshRowOf(qint64 transfer)
    {
        // The row is looked up inside the posted work, where owner_ may be read; a transfer of
        // another chat gives null and refreshes nothing.
        post([transfer](GroupChatViewController* s) {
            if (const GroupChatMessageRef row = s->groupMessageForTransfer(transfer))
                s->refreshAttachemnt(row);
        });
    }
    void post(std::function<void(GroupChatViewController*)> work) { core::postToScreen(screen, std::move(work)); }

    QPointer<GroupChatViewController> screen;
    std::weak_ptr<GroupChatManager> manager;
    // The chat the screen shows or waits for; read on the manager's threads.
    std::atomic<qint64> chatId{std::numeric_limits<qint64>::min()};
};

GroupChatViewController::GroupChatViewController(QWidget* parent)
    : ConversationVC(parent)
    , groupLink_(std::make_shared<Link>(this))
{
    setObjectName(QStringLiteral("GroupChatViewController"));
    // Held weakly, so the link does not keep the manager alive. viewWillAppear stores it again
    // from a fresh lookup.
    groupLink_->manager = manager();
    if (!manager())
        LOGE("No group chat manager: the group screen can neither show nor send");
}

GroupChatViewController::~GroupChatViewController()
{
    // transferObserver hands the link out as a shared pointer, so it can outlive the screen; with
    // the pointer cleared it has no screen to post to. The listener is removed here too, in case
    // the screen goes without viewWillDisappear.
    groupLink_->screen = nullptr;
    if (const auto groups = manager())
        groups->removeListener(groupLink_);
}

std::shared_ptr<GroupChatManager> GroupChatViewController::manager() const
{
    return core::Askable::askFor(messaging::kGroupChatMgr);
}

void GroupChatViewController::setGroupChatOwner(const GroupChatContactRef& group)
{
    // Null is ignored, so a group once taken is not lost through a failed lookup.
    if (!group)
        return;
    owner_ = group;
    groupChatId_ = group->chatId();
    groupLink_->chatId = groupChatId_;
    setGroupConversation(group);
    updateTopBar();
    updateMessageBar();
}

void GroupChatViewController::setGroupChatId(qint64 chatId)
{
    groupChatId_ = chatId;
    // While the screen has a group, the link goes on confirming that group's rows; the new id
    // reaches it just when there is none.
    if (!owner_)
        groupLink_->chatId = chatId;
}

void GroupChatViewController::setGroupChat(qint64 chatId)
{
    const auto groups = manager();
    if (const GroupChatContactRef group = groups ? groups->findOwner(chatId) : nullptr)
        setGroupChatOwner(group);
    else
        setGroupChatId(chatId);
}

QString GroupChatViewController::prepareChatName() const
{
    if (!owner_)
        return {};
    const QString name = owner_->chatName();
    // A subject not received yet stays empty; an empty subject is the new group's.
    if (name.isNull())
        return {};
    return name.isEmpty() ? widgets::localized("group_chat_new_group_chat") : name;
}

void GroupChatViewController::post(std::function<void()> work)
{
    core::postToScreen<GroupChatViewController>(this, [work = std::move(work)](GroupChatViewController*) { work(); });
}

void GroupChatViewController::configureTopBar()
{
    if (const auto bar = topBar())
        bar->setMode(1);
}

void GroupChatViewController::updateTopBar()
{
    post([this] {
        // The state is read when the posted work runs, not when it was posted. The flag is set
        // even if the bar is missing or the screen is not showing, but the bar, which does not
        // belong to this screen, is touched by a showing screen alone.
        settingsButtonShown_ = owner_ && owner_->state() == gcsActive;
        const auto bar = topBar();
        if (!bar || !appeared())
            return;
        bar->setAuxLabelText(prepareChatName());
        if (settingsButtonShown_)
            bar->setRightButtonAction(
                this, QStringLiteral("goToGroupChatSettings"), [this] { goToGroupChatSettings(); },
                MessagingImages::named(QStringLiteral("details_icon")));
        else
            bar->setRightButtonAction(nullptr, QString(), {}, {});
    });
}

void GroupChatViewController::updateMessageBar()
{
    if (owner_ && owner_->state() == gcsActive)
        return;
    post([this] { setViewsForClosedChat(); });
}

void GroupChatViewController::goToGroupChatSettings()
{
    // The button set in updateTopBar calls this virtually, so the concrete screen decides;
    // reaching the base version is a programming error.
    core::ProgrammingError::raise(QStringLiteral("please implement this method in child class"));
}

void GroupChatViewController::openSettingsScreen(const QString& screenName)
{
    if (!owner_)
        return;
    if (QWidget* screen = makeGroupScreen(screenName, owner_->chatId()))
        pushScreen(screen);
}

// Also run again from onUpdateGroupChatContact for a screen already showing whose group was
// closed, so the steps here must bear being repeated without a viewWillDisappear between them.
void GroupChatViewController::viewWillAppear()
{
    if (const auto customizer = widgets::GUICustomizer::fromRegistry()) {
        customizer->customizeAppBackground(this);
        customizer->customizeTable(messagesTableView());
    }
    messageComposerView()->setContentViewRect();
    configureTopBar();
    // The check keeps a repeated call from watching twice; viewWillDisappear resets the watch and
    // so lets the next appearance start one.
    if (!avatarWatch_) {
        QPointer<GroupChatViewController> self = this;
        avatarWatch_ = GroupChatAvatarChanges::watch(this, [self](const QUrl& uid) {
            if (self)
                self->avatarChanged(uid);
        });
    }
    updateTopBar();
    updateMessageBar();
    // The badge is notified after the rows are marked, so that it counts without them.
    if (const auto groups = manager(); groups && owner_ && groups->countOfUnreadMessages() > 0) {
        owner_->markAllMessagesAsRead();
        groups->notifyBadgeProvider();
    }
    if (const auto groups = manager()) {
        // The link gets the manager before it is registered: a row may arrive on another thread at
        // once, and confirm() needs the manager then.
        groupLink_->manager = groups;
        groups->addListener(groupLink_);
    }
    post([this] { refreshViewAndScrollToEnd(true, true); });
}

void GroupChatViewController::viewWillDisappear()
{
    // From here on the link confirms nothing, so rows that arrive while the screen is away stay
    // unread.
    if (const auto groups = manager())
        groups->removeListener(groupLink_);
    avatarWatch_.reset();
}

void GroupChatViewController::sendButtonPressed()
{
    const QString text = messageComposerView()->getMessageText();
    if (!owner_ || text.isEmpty())
        return;
    const auto groups = manager();
    // Returning before the composer is cleared leaves the user's text in place.
    if (!groups) {
        LOGE("No group chat manager: the message to group %ld is not sent", owner_->chatId());
        return;
    }
    auto row = std::make_shared<GroupChatMessage>();
    row->setText(text);
    row->setChatId(owner_->chatId());
    groups->sendGroupChatMessage(row);
    messageComposerView()->setMessageText(QString());
    messageComposerView()->enableSend();
    refreshView(true);
}

// The same object that listens to the manager also observes transfers, so both end at the same
// screen pointer.
std::shared_ptr<AttachmentDelegate> GroupChatViewController::transferObserver() const { return groupLink_; }

bool GroupChatViewController::belongsHere(const GroupChatMessageRef& row) const
{
    // Compared with owner_, not groupChatId_: a screen still waiting for its group accepts no row
    // until adoptGroupFor has succeeded.
    return row && owner_ && row->chatId() == owner_->chatId();
}

void GroupChatViewController::adoptGroupFor(const GroupChatMessageRef& row)
{
    if (owner_ || !row || row->chatId() != groupChatId_)
        return;
    const auto groups = manager();
    // If the manager does not know the group yet, owner_ stays null and the next new row of the
    // chat tries again.
    if (const GroupChatContactRef group = groups ? groups->findOwner(row) : nullptr)
        setGroupChatOwner(group);
}

void GroupChatViewController::onNewGroupChatMessage(const GroupChatMessageRef& row)
{
    core::assertGuiThread("GroupChatViewController::onNewGroupChatMessage");
    // Adoption must come first, because the update below drops every row while owner_ is null.
    adoptGroupFor(row);
    onUpdateGroupChatMessage(row);
}

void GroupChatViewController::onUpdateGroupChatMessage(const GroupChatMessageRef& row)
{
    core::assertGuiThread("GroupChatViewController::onUpdateGroupChatMessage");
    if (!belongsHere(row))
        return;
    post([this] { refreshViewAndScrollToEnd(true, true); });
}

void GroupChatViewController::onUpdateGroupChatContact(const GroupChatContactRef& group)
{
    core::assertGuiThread("GroupChatViewController::onUpdateGroupChatContact");
    // The id is compared as well, so an update carried by another object for the same group still
    // counts.
    if (!group || !owner_ || (group != owner_ && group->chatId() != owner_->chatId()))
        return;
    updateTopBar();
    updateMessageBar();
    if (group->state() == gcsClosed)
        post([this] {
            // Asked when the work runs, as the screen may have left in the meantime.
            if (appeared())
                viewWillAppear();
        });
}

bool GroupChatViewController::avatarChanged(const QUrl& uid)
{
    if (!owner_)
        return false;
    QString login = uid.toString();
    if (const qsizetype scheme = login.indexOf(QLatin1String("://")); scheme >= 0)
        login = login.mid(scheme + 3);
    for (const QVariant& entry : owner_->participantsArray())
        if (entry.toMap().value(QStringLiteral("l")).toString() == login) {
            refreshView(true);
            return true;
        }
    return false;
}

GroupChatMessageRef GroupChatViewController::groupMessageForTransfer(qint64 transfer) const
{
    const auto mapper = core::Askable::askFor(messaging::kMessageCenterLidMgr);
    const GroupChatMessageRef row = mapper ? mapper->groupMessageForLID(transfer) : nullptr;
    return belongsHere(row) ? row : nullptr;
}

void GroupChatViewController::refreshAttachemnt(const std::shared_ptr<QObject>& message)
{
    if (!message)
        return;
    post([this, message] {
        const auto data = SmsUIData::smsUiDataFor(message.get());
        // The stored size is zeroed before the reload, so the row does not keep the size it had
        // before the transfer changed it.
        data->cellSize = QSizeF(0, 0);
        // Index 0 refreshes the whole view without reloading a single row; any other index reloads
        // just that row.
        if (data->rowInTable == 0)
            refreshViewAndScrollToEnd(false, false);
        else
            datasource()->reloadRow(data->rowInTable);
    });
}

void GroupChatOwnerViewController::goToGroupChatSettings()
{
    // This name, like the member screen's below, must match the one GroupSettingsScenes::install
    // registers, else makeGroupScreen returns null and no screen is pushed.
    openSettingsScreen(QStringLiteral("GroupChatSettingsOwnerViewController"));
}

void GroupChatMemberViewController::goToGroupChatSettings()
{
    openSettingsScreen(QStringLiteral("GroupChatSettingsMemberViewController"));
}

} // namespace messaging
