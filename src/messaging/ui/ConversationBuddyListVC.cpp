/*
 * Merges the store's one-to-one conversations and the group chats into one list, buddyList_, and
 * shows it as a table of cells. Message and group changes come in through the Bridge, move to the
 * GUI thread and update the list, after which reloadTable makes the cells anew. While searching_
 * is set the table shows filteredBuddies_ instead, so a row number has to be read against the list
 * on show. Opening a conversation files its screen's transfer observer in openConversations_ under
 * the peer's address. The managers are looked up at each use, since they can be missing.
 */
#include "messaging/ui/ConversationBuddyListVC.h"

#include "calling/ValidationCenter.h"
#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/Collections.h"
#include "core/GuiThread.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "media/AppSounds.h"
#include "messaging/FromToTransformer.h"
#include "messaging/GroupChatManager.h"
#include "messaging/Keys.h"
#include "messaging/SipSimpleMsgManager.h"
#include "messaging/ui/ArrivalBatches.h"
#include "messaging/ui/BuddyViewCell.h"
#include "messaging/ui/ConversationVC.h"
#include "messaging/ui/GroupChatCell.h"
#include "messaging/ui/GroupChatViewController.h"
#include "messaging/ui/MessagingImages.h"
#include "messaging/ui/TextTransformer.h"
#include "sip/SIP.h"
#include "widgets/GUICustomizer.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/Keys.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenStack.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/TopBarControl.h"
#include "widgets/ViewPresenter.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

// Lets the shared pointer travel in a QVariant, the form in which openConversations_ keeps its
// values. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(std::shared_ptr<messaging::AttachmentDelegate>)

namespace messaging {

namespace {

const QString kBadgeKey = QStringLiteral("bk_sipMsg");

std::shared_ptr<core::BadgesManager> badges() { return core::Askable::askFor(core::kBadgesManagerInstance); }

void signalBadge()
{
    if (const auto manager = badges())
        manager->signalChange(kBadgeKey);
}

// One source shared by all list screens. The constructor reads it once, so it has to be set before
// a screen is made; a screen that already exists does not pick up a later source.
ConversationBuddyListVC::PeopleChangeSource& peopleChanges()
{
    static ConversationBuddyListVC::PeopleChangeSource source;
    return source;
}

// The limits mean that an entry can be gone while its screen is still open, so a lookup has to
// accept an empty answer, as changesListenerFor does.
core::CacheStrategy openScreensStrategy()
{
    core::CacheStrategy strategy;
    strategy.maxLifeTime = 300;
    strategy.maxObjectCount = 30;
    strategy.cleanupOrder = core::coOldestFirst;
    strategy.threadSafe = true;
    strategy.cleanupCycle = 150;
    strategy.cleanupLoadThreshod = 0.7f;
    return strategy;
}

} // namespace

// The store's and the group chat manager's listener: their calls come on the delivering thread
// and go on on the GUI thread.
class ConversationBuddyListVC::Bridge : public SipSimpleMsgListenerProtocol, public GroupChatMessageListenerProtocol {
public:
    explicit Bridge(ConversationBuddyListVC* screen)
        : screen(screen)
        , arrivals(screen, &ConversationBuddyListVC::onNewSipSimpleSmses)
    {
    }
    // New messages can come in bursts and are gathered into batches; the other calls below are
    // posted one by one. Their lambdas hold the message or group by its reference, which keeps it
    // alive until the GUI thread gets to it.
    void onNewSipSimpleSms(const SmsRef& sms) override { arrivals.add(sms); }
    void onUpdateSipSimpleSms(const SmsRef& sms) override
    {
        post([sms](ConversationBuddyListVC* s) { s->onUpdateSipSimpleSms(sms); });
    }
    void onNewGroupChatContact(const GroupChatContactRef& group) override
    {
        post([group](ConversationBuddyListVC* s) { s->onNewGroupChatContact(group); });
    }
    void onUpdateGroupChatContact(const GroupChatContactRef& group) override
    {
        post([group](ConversationBuddyListVC* s) { s->onUpdateGroupChatContact(group); });
    }
    void onNewGroupChatMessage(const GroupChatMessageRef& row) override
    {
        post([row](ConversationBuddyListVC* s) { s->onNewGroupChatMessage(row); });
    }
    // A changed row inside a group does not redraw the list; new group rows and changes of the
    // group itself do.
    void onUpdateGroupChatMessage(const GroupChatMessageRef&) override {}
    void post(std::function<void(ConversationBuddyListVC*)> work) { core::postToScreen(screen, std::move(work)); }
    QPointer<ConversationBuddyListVC> screen;
    ArrivalBatches<ConversationBuddyListVC> arrivals;
};

// A row holds either a contact or a group and leaves the other null, as rebuildList makes it. A
// row with neither gives an invalid date.
QDateTime ConversationRow::latestDate() const
{
    if (contact)
        return contact->latestDate();
    return group ? group->latestDate() : QDateTime();
}

QString ConversationRow::encodedFromTo() const
{
    if (contact)
        return contact->encodedFromTo();
    return group ? group->encodedFromTo() : QString();
}

// "bk_sipMsg": the store's unread count, asked again until the store exists.
class ConversationBuddyListVC::Badge : public core::BadgeInfoProvider {
public:
    QString badgeKey() const override { return kBadgeKey; }
    qint64 currentBadgeValue() override
    {
        const auto store = core::Askable::askFor(messaging::kMessageCenterMgr);
        if (store)
            return store->countOfUnreadMessages();
        // The timer only signals a change; the number is read when this provider is asked again.
        // Its context is qApp and the lambda captures nothing, so it can fire after the provider
        // is gone. Answering noValue instead of 0 keeps "not known yet" apart from "nothing
        // unread".
        QTimer::singleShot(kBadgeRetryMs, qApp, [] { signalBadge(); });
        return noValue;
    }
};

ConversationBuddyListVC::ConversationBuddyListVC(QWidget* parent)
    : QWidget(parent)
    , openConversations_(openScreensStrategy())
    , bridge_(std::make_shared<Bridge>(this))
    , badge_(std::make_shared<Badge>())
{
    setObjectName(QStringLiteral("ConversationBuddyListVC"));
    setWindowTitle(widgets::localized("Messages"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("messaging--ConversationBuddyListVC{background: rgb(92, 104, 126);}"));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("searchBar"));
    search_->setPlaceholderText(widgets::localized("Search"));
    widgets::nameControl(search_, widgets::localized("Search"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The first character starts the search, which loads the messages before filterWith looks
        // through them. Typing "hi" runs searchBegins and filterWith("h"), then filterWith("hi")
        // alone; emptying the field runs searchEnds.
        if (!text.isEmpty() && !searching_)
            searchBegins();
        if (text.isEmpty()) {
            searchEnds();
            return;
        }
        filterWith(text);
    });
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("conversations"));
    table_->setColumnCount(1);
    table_->horizontalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setStyleSheet(QStringLiteral("QTableWidget{background: transparent;} QLabel{color: white;}"));
    // searching_ tells openRow which of the two lists the clicked row number belongs to.
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) { openRow(row, searching_); });
    toolBar_ = new QWidget(this);
    toolBar_->setStyleSheet(QStringLiteral("background: rgb(60, 66, 80);"));
    const auto makeButton = [this](const char* image, const char* name) {
        auto* button = new QPushButton(toolBar_);
        button->setIcon(QPixmap::fromImage(MessagingImages::named(QString::fromLatin1(image))));
        button->setIconSize(QSize(28, 28));
        button->setFlat(true);
        widgets::makeAccessibleButton(button, widgets::localized(name));
        return button;
    };
    toolBtnLeft_ = makeButton("pen_icon_white.png", "Edit");
    toolBtnRight_ = makeButton("chat_small.png", "New Message");
    toolBtnRight2_ = makeButton("group_chat_small.png", "New group chat");
    // Both outer buttons change their meaning with editing_: the left one is Edit or Done, the
    // right one New Message or Clear All. setEditing swaps the icons to match.
    connect(toolBtnLeft_, &QPushButton::clicked, this, [this] {
        if (editing_)
            onDonePressed();
        else
            onEditPressed();
    });
    connect(toolBtnRight_, &QPushButton::clicked, this, [this] {
        if (editing_)
            showClearAllMenu();
        else
            newMessage();
    });
    connect(toolBtnRight2_, &QPushButton::clicked, this, [this] { createGroupChat(); });
    // Gathers requests for a reload: reloadRows starts the timer, and one reloadTable answers all
    // that came during the delay.
    reloadRowsTimer_ = new QTimer(this);
    reloadRowsTimer_->setSingleShot(true);
    reloadRowsTimer_->setInterval(kReloadDelayMs);
    connect(reloadRowsTimer_, &QTimer::timeout, this, [this] { reloadTable(); });

    if (const auto manager = badges())
        manager->registerProvider(badge_, true);
    if (peopleChanges()) {
        // The work is queued on qApp, so whichever thread reports the change, the screen is tested
        // and used on the GUI thread. The QPointer turns null if the screen goes away before the
        // queued call runs.
        QPointer<ConversationBuddyListVC> self = this;
        peopleWatch_ = peopleChanges()([self] {
            QMetaObject::invokeMethod(
                qApp,
                [self] {
                    if (self)
                        self->reloadRows();
                },
                Qt::QueuedConnection);
        });
    }
    // The store is listened to from construction until destruction, also while the screen is
    // hidden; the group manager only from a showing until the next hiding.
    if (const auto manager = store())
        manager->addListener(bridge_);
    resize(320, 436);
    setEditBarButtonItems();
}

ConversationBuddyListVC::~ConversationBuddyListVC()
{
    // A manager may hold the bridge longer than the screen lives, so the bridge loses its pointer
    // before it is removed. The group listener is removed here too, since hideEvent is not the
    // place to rely on for a screen that is being destroyed.
    bridge_->screen = nullptr;
    if (const auto manager = groups())
        manager->removeListener(bridge_);
    if (const auto manager = store())
        manager->removeListener(bridge_);
    if (const auto manager = badges())
        manager->unregisterProvider(badge_);
}

QString ConversationBuddyListVC::badgeKey() const { return kBadgeKey; }

qint64 ConversationBuddyListVC::currentBadgeValue() { return badge_->currentBadgeValue(); }

// Takes effect for screens made after this call.
void ConversationBuddyListVC::setPeopleChangeSource(PeopleChangeSource source) { peopleChanges() = std::move(source); }

std::shared_ptr<SipSimpleMsgManager> ConversationBuddyListVC::store() const
{
    return core::Askable::askFor(messaging::kMessageCenterMgr);
}

std::shared_ptr<GroupChatManager> ConversationBuddyListVC::groups()
{
    return core::Askable::askFor(messaging::kGroupChatMgr);
}

QString ConversationBuddyListVC::partyKey(const QString& party)
{
    // The hub and the list share one key: the address, so a renamed peer finds its screen.
    return FromToTransformer::sipUrlOf(party);
}

// Finds the transfer observer of the screen opened for this party, or null when none is in the
// cache. The entry is filed under partyKey, so the lookup has to go through the same function. An
// unexpected subtype is logged and the lookup still runs.
std::shared_ptr<AttachmentDelegate> ConversationBuddyListVC::changesListenerFor(const QString& fromWho,
                                                                                const QString& subType)
{
    if (subType != QLatin1String("AttachmentItem") && subType != QLatin1String("SipSimpleSms"))
        LOGE("Wrong subtype!");
    const QVariant entry = openConversations_.objectForKey(partyKey(fromWho));
    return entry.isValid() ? entry.value<std::shared_ptr<AttachmentDelegate>>() : nullptr;
}

// At 320 x 436 the table runs from y 40 for 436 - 40 - 44 = 352 pixels and ends at 392, where the
// tool bar begins. The two right buttons stand at x 276 and 232, each 40 wide with 4 pixels
// between them.
void ConversationBuddyListVC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    search_->setGeometry(4, 4, w - 8, 32);
    toolBar_->setGeometry(0, height() - 44, w, 44);
    table_->setGeometry(0, 40, w, height() - 40 - 44);
    toolBtnLeft_->setGeometry(4, 2, 40, 40);
    toolBtnRight_->setGeometry(w - 44, 2, 40, 40);
    toolBtnRight2_->setGeometry(w - 88, 2, 40, 40);
}

void ConversationBuddyListVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    afterAppear();
}

// A pending reload can be dropped because the next showing reloads the table anyway. The store's
// listener stays, so messages that arrive while another screen covers the list still update it,
// the badge and the sound.
void ConversationBuddyListVC::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    reloadRowsTimer_->stop();
    if (const auto manager = groups())
        manager->removeListener(bridge_);
}

// Brings the screen up to date at each showing, and again after clearAll. Without a store it stops
// at once and leaves the list, the badge and the tool bar as they are. The list is rebuilt before
// the table and the buttons, which both read buddyList_.
void ConversationBuddyListVC::afterAppear()
{
    const auto manager = store();
    if (!manager) {
        LOGE("Uppss no SipSimpleMsgManager found!");
        return;
    }
    // The screen may be made before the store; listening twice is harmless.
    manager->addListener(bridge_);
    const auto groupManager = groups();
    if (groupManager)
        groupManager->addListener(bridge_);
    if (const auto customizer = widgets::GUICustomizer::fromRegistry()) {
        customizer->customizeSearchBar(search_);
        customizer->customizeViewToToolbar(toolBar_);
        for (QPushButton* button : {toolBtnLeft_, toolBtnRight_, toolBtnRight2_})
            customizer->customizeButtonToToolbarButton(button);
        customizer->customizeTable(table_);
        customizer->customizeAppBackground(this);
    }
    // With a group manager two lists are joined end to end and have to be sorted into one by date;
    // without it the store's own order stands.
    rebuildList(groupManager != nullptr);
    signalBadge();
    if (groupManager)
        groupManager->notifyBadgeProvider();
    reloadTable();
    setEditBarButtonItems();
    // Comes after reloadTable so that the new cells, too, leave the editing state.
    setEditing(false);
    // clearAll calls this method as well, so the bar shared with other screens is touched only if
    // this one is visible.
    if (const auto bar = core::Askable::askFor(widgets::kDorvoViewsTopBar); bar && isVisible())
        bar->setMode(0);
}

// Changes the data alone: the table keeps its old cells until reloadTable runs, and the two must
// not drift apart, because row numbers index the list. Contacts come first, then groups, in the
// order their managers give. If the store is missing, the former list is kept.
void ConversationBuddyListVC::rebuildList(bool sort)
{
    const auto manager = store();
    if (!manager) {
        LOGE("Uppss no SipSimpleMsgManager found!");
        return;
    }
    buddyList_.clear();
    for (const ContactRef& contact : manager->allConversations())
        buddyList_ << ConversationRow{contact, nullptr};
    if (const auto groupManager = groups())
        for (const GroupChatContactRef& group : groupManager->conversations())
            buddyList_ << ConversationRow{nullptr, group};
    if (sort)
        sortByLatestDate();
}

// Null when the row holds a cell of the other kind, which is how callers tell contacts from
// groups.
BuddyViewCell* ConversationBuddyListVC::cellAt(int row) const
{
    return qobject_cast<BuddyViewCell*>(table_->cellWidget(row, 0));
}

GroupChatCell* ConversationBuddyListVC::groupCellAt(int row) const
{
    return qobject_cast<GroupChatCell*>(table_->cellWidget(row, 0));
}

// Throws away the cells and makes a new one for each row of the list on show. State kept in a cell
// is lost here, so the filtering text and the delete button are set again from the screen's own
// fields.
void ConversationBuddyListVC::reloadTable()
{
    ++reloadCount_;
    const QList<ConversationRow>& rows = searching_ ? filteredBuddies_ : buddyList_;
    table_->clearContents();
    table_->setRowCount(int(rows.size()));
    const int height = widgets::Environment::isTablet() ? BuddyViewCell::kTabletHeight : BuddyViewCell::kPhoneHeight;
    const auto customizer = widgets::GUICustomizer::fromRegistry();
    const auto deleteRequested = [this](QWidget* which) {
        // The row is looked up at the click, because a number fixed when the cell was made would
        // be wrong after a deletion: once row 1 is deleted, the former row 2 is row 1.
        for (int r = 0; r < table_->rowCount(); ++r)
            if (table_->cellWidget(r, 0) == which) {
                // Deleting the row removes the very cell whose signal is being handled. The queued
                // call lets that cell's click finish first.
                QMetaObject::invokeMethod(
                    this, [this, r] { deleteRow(r, searching_); }, Qt::QueuedConnection);
                return;
            }
    };
    for (int row = 0; row < rows.size(); ++row) {
        table_->setRowHeight(row, height);
        if (const GroupChatContactRef& group = rows[row].group) {
            auto* cell = new GroupChatCell;
            cell->resize(table_->viewport()->width(), height);
            cell->setChat(group);
            cell->setDeletable(innerEditing_ && editing_);
            if (customizer)
                customizer->customizeGroupChatCell(cell);
            connect(cell, &GroupChatCell::deleteRequested, this, deleteRequested);
            table_->setCellWidget(row, 0, cell);
            continue;
        }
        auto* cell = new BuddyViewCell;
        // Has to come before setBuddy, which at once chooses the message to show from this text.
        if (searching_)
            cell->setFilteringText(filteringText_);
        cell->setBuddy(rows[row].contact);
        if (customizer)
            customizer->customizeMessagesCell(cell);
        cell->setDeletable(innerEditing_ && editing_);
        connect(cell, &BuddyViewCell::deleteRequested, this, deleteRequested);
        cell->resize(table_->viewport()->width(), height);
        table_->setCellWidget(row, 0, cell);
        // A screen reader reads the row by its cell's name: the person; the preview describes it.
        auto* item = new QTableWidgetItem;
        item->setData(Qt::AccessibleTextRole, rows[row].contact->displayName());
        // The unread count, which the cell only draws as a badge, comes first.
        QString description;
        if (const SmsRef latest = rows[row].contact->latestMessage())
            description = TextTransformer::spokenText(latest->text());
        // Three unread messages, the latest "See you", read as "3 unread: See you"; with no text
        // to speak, the colon goes too and "3 unread" remains.
        if (rows[row].contact->hasUnreadMessages())
            description = widgets::localized("%1 unread").arg(rows[row].contact->countOfUnreadMessages())
                + (description.isEmpty() ? QString() : QStringLiteral(": ") + description);
        if (!description.isEmpty())
            item->setData(Qt::AccessibleDescriptionRole, description);
        table_->setItem(row, 0, item);
    }
}

// A request during the delay does not restart the timer, so a steady stream of changes cannot put
// the reload off for ever.
void ConversationBuddyListVC::reloadRows()
{
    if (reloadRowsTimer_->isActive())
        return;
    reloadRowsTimer_->start();
}

// Sets the buttons to their look outside editing, whatever editing_ says. A caller that wants to
// stay in editing has to call setEditing(true) afterwards, as deleteRow does. The edit button is
// hidden while there is nothing to edit.
void ConversationBuddyListVC::setEditBarButtonItems()
{
    toolBtnLeft_->setIcon(QPixmap::fromImage(MessagingImages::named(QStringLiteral("pen_icon_white.png"))));
    toolBtnLeft_->setVisible(!buddyList_.isEmpty());
    toolBtnRight2_->setVisible(widgets::buildSetting(QStringLiteral("groupChat.enabled")).toBool());
    toolBtnRight_->setIcon(QPixmap::fromImage(MessagingImages::named(QStringLiteral("chat_small.png"))));
    toolBtnRight_->setVisible(true);
}

// Sets the buttons and every cell for the mode. A cell offers its delete button only if
// innerEditing_ is set as well, and that flag changes only in onEditPressed and onDonePressed; a
// refresh that calls setEditing(false) hides the buttons through editing_ alone.
void ConversationBuddyListVC::setEditing(bool editing)
{
    editing_ = editing;
    if (editing) {
        toolBtnRight_->setIcon(QPixmap::fromImage(MessagingImages::named(QStringLiteral("eraser_small.png"))));
        toolBtnLeft_->setIcon(QPixmap::fromImage(MessagingImages::named(QStringLiteral("accept_icon.png"))));
        toolBtnRight2_->hide();
    } else {
        setEditBarButtonItems();
    }
    for (int row = 0; row < table_->rowCount(); ++row)
        if (BuddyViewCell* cell = cellAt(row))
            cell->setDeletable(innerEditing_ && editing_);
        else if (GroupChatCell* group = groupCellAt(row))
            group->setDeletable(innerEditing_ && editing_);
}

void ConversationBuddyListVC::onEditPressed()
{
    // Set before setEditing, whose loop over the cells reads it.
    innerEditing_ = true;
    setEditing(true);
}

void ConversationBuddyListVC::onDonePressed()
{
    innerEditing_ = false;
    setEditing(false);
}

// True if the topmost screen of the stack is the conversation with this message's peer. No stack,
// another kind of screen on top, or a new message that has no contact yet all count as not shown.
bool ConversationBuddyListVC::peerIsShown(const SmsRef& sms) const
{
    const widgets::ScreenStack* stack = widgets::ScreenStack::of(this);
    const auto* top = stack ? qobject_cast<const ConversationVC*>(stack->topScreen()) : nullptr;
    if (!top || !top->smsContact())
        return false;
    return top->smsContact()->peerKey() == sms->peerKey();
}

void ConversationBuddyListVC::onNewSipSimpleSms(const SmsRef& sms) { onNewSipSimpleSmses({sms}); }

// Handles a whole batch with one rebuild, at most one badge signal and one sound. With two
// messages from the peer on top and one from somebody else, elsewhere becomes true at the third,
// so the badge is signalled once.
void ConversationBuddyListVC::onNewSipSimpleSmses(const QList<SmsRef>& batch)
{
    core::assertGuiThread("ConversationBuddyListVC::onNewSipSimpleSmses");
    bool any = false;
    bool elsewhere = false;
    QSet<QString> peers;
    for (const SmsRef& sms : batch) {
        if (!sms)
            continue;
        any = true;
        // Keeps an open screen of the peer in the cache.
        const QString party = partyKey(sms->type() == ssstOutcomingSMS ? sms->toWho() : sms->fromWho());
        if (!peers.contains(party)) {
            peers.insert(party);
            (void)openConversations_.objectForKey(party);
        }
        elsewhere = elsewhere || !peerIsShown(sms);
    }
    // An empty batch, or one of null entries only, must not rebuild the list or make a sound.
    if (!any)
        return;
    rebuildList(false);
    showChangedRows();
    if (elsewhere)
        signalBadge();
    playNotifySound();
}

// A soundPlayer_ that is set takes the sound over, also when its path is empty; otherwise an empty
// path plays nothing.
void ConversationBuddyListVC::playNotifySound()
{
    const QString sound = sip::SIP::bundleSound(QStringLiteral("notify"));
    if (soundPlayer_)
        soundPlayer_(sound);
    else if (!sound.isEmpty())
        media::AppSounds::playShortSound(sound);
}

// During a search the rows on show are drawn from buddyList_ by the filter, so they have to be
// filtered again; filterWith reloads the table itself. Any refresh through here also ends editing.
void ConversationBuddyListVC::showChangedRows()
{
    if (searching_)
        filterWith(filteringText_);
    else
        reloadTable();
    setEditBarButtonItems();
    setEditing(false);
}

// Newest first. The sort is stable, so rows with equal dates keep their order and do not change
// places from one refresh to the next.
void ConversationBuddyListVC::sortByLatestDate()
{
    std::stable_sort(buddyList_.begin(), buddyList_.end(), [](const ConversationRow& a, const ConversationRow& b) {
        return a.latestDate() > b.latestDate();
    });
}

// A rebuild fetches the conversations again, which a group not yet listed needs; without it the
// rows already there are only put in order.
void ConversationBuddyListVC::refreshAfterGroupChange(bool rebuild)
{
    if (rebuild)
        rebuildList(true);
    else
        sortByLatestDate();
    showChangedRows();
}

void ConversationBuddyListVC::onNewGroupChatContact(const GroupChatContactRef&)
{
    if (!store()) {
        LOGE("Uppss no SipSimpleMsgManager found!");
        return;
    }
    refreshAfterGroupChange(true);
}

void ConversationBuddyListVC::onUpdateGroupChatContact(const GroupChatContactRef& group)
{
    core::assertGuiThread("ConversationBuddyListVC::onUpdateGroupChatContact");
    if (!store()) {
        LOGE("Uppss no SipSimpleMsgManager found!");
        return;
    }
    // Only an update to the invited state fetches the lists again; a null group or any other state
    // just sorts the rows.
    refreshAfterGroupChange(group && group->state() == gcsInvited);
}

void ConversationBuddyListVC::onNewGroupChatMessage(const GroupChatMessageRef& row)
{
    core::assertGuiThread("ConversationBuddyListVC::onNewGroupChatMessage");
    // Group rows in any state but received neither move the conversation up nor make a sound here.
    if (!row || row->state() != gcmsReceived)
        return;
    refreshAfterGroupChange(false);
    playNotifySound();
}

void ConversationBuddyListVC::onUpdateSipSimpleSms(const SmsRef&)
{
    core::assertGuiThread("ConversationBuddyListVC::onUpdateSipSimpleSms");
    // No rebuild is needed: the new cells read their contact's latest message and unread count
    // afresh.
    reloadTable();
    signalBadge();
}

void ConversationBuddyListVC::push(QWidget* screen)
{
    // Emitted before the push, and also when the list stands in no stack, in which case the signal
    // is all that happens.
    emit screenOpened(screen);
    if (widgets::ScreenStack* stack = widgets::ScreenStack::of(this))
        stack->pushScreen(screen, true);
}

// Returns the screen opened, or null for a row out of range and for a group that did not open as a
// conversation, such as an invitation.
ConversationVC* ConversationBuddyListVC::openRow(int row, bool fromSearch)
{
    const QList<ConversationRow>& rows = fromSearch ? filteredBuddies_ : buddyList_;
    if (row < 0 || row >= rows.size())
        return nullptr;
    if (const GroupChatContactRef group = rows[row].group) {
        ConversationVC* screen = showGroupChatForOwner(group);
        if (GroupChatCell* cell = groupCellAt(row))
            cell->layoutSubviewsWithMessages();
        return screen;
    }
    const ContactRef contact = rows[row].contact;
    auto* screen = new ConversationVC;
    screen->setSmsContact(contact);
    // foundedMessages_ runs parallel to filteredBuddies_, so the same row number gives the match
    // to scroll to. The contact is set before, since the index is asked of the screen's own
    // conversation. If the message is not found, no scroll target is set.
    if (fromSearch && row < foundedMessages_.size()) {
        const qint64 index = screen->indexOfMessage(foundedMessages_[row].get());
        if (index != SMSListDatasource::kNotFound)
            screen->setRowToScroll(index);
    }
    screen->setSearching(fromSearch);
    // Comes before the badge signal and the cell's new layout, so that both see the conversation
    // as read; the layout then stops the avatar's shaking and hides the count.
    contact->markAllMessagesAsRead();
    openConversations_.setObject(QVariant::fromValue(screen->transferObserver()), partyKey(contact->encodedFromTo()));
    signalBadge();
    if (BuddyViewCell* cell = cellAt(row))
        cell->layoutSubviewsWithMessages();
    push(screen);
    return screen;
}

ConversationVC* ConversationBuddyListVC::newMessage()
{
    if (!calling::ValidationCenter::defaultAccountExists())
        return nullptr;
    // No party is chosen yet, so this screen is not filed in openConversations_.
    auto* screen = new ConversationVC;
    screen->setNewMessageMode(true);
    push(screen);
    return screen;
}

// Removes the conversation from its manager first and from the lists and the table after that. If
// the manager is missing, it returns before anything is removed, so the row stays as long as its
// conversation does.
void ConversationBuddyListVC::deleteRow(int row, bool fromSearch)
{
    const QList<ConversationRow>& rows = fromSearch ? filteredBuddies_ : buddyList_;
    if (row < 0 || row >= rows.size())
        return;
    // A copy, because the removals below take the element out of the list that rows refers to,
    // while entry is still needed to find it in the other.
    const ConversationRow entry = rows[row];
    if (entry.group) {
        const auto groupManager = groups();
        if (!groupManager) {
            LOGE("No group chat manager: the group is not deleted");
            return;
        }
        groupManager->removeConversation(entry.group);
        groupManager->notifyBadgeProvider();
    } else {
        const auto manager = store();
        if (!manager) {
            LOGE("Uppss no SipSimpleMsgManager found!");
            return;
        }
        manager->removeConversation(entry.contact);
    }
    buddyList_.removeAll(entry);
    if (fromSearch) {
        const qsizetype at = filteredBuddies_.indexOf(entry);
        if (at >= 0) {
            // The match goes at the same index as its row. Were it left, each later row would open
            // at the message of the row before it.
            filteredBuddies_.removeAt(at);
            if (at < foundedMessages_.size())
                foundedMessages_.removeAt(at);
        }
    }
    // With no rows left there is nothing to edit, so the mode ends.
    if (buddyList_.isEmpty())
        setEditing(false);
    // Only this row goes; the other cells stay as they are, without a full reload.
    table_->removeRow(row);
    setEditBarButtonItems();
    // setEditBarButtonItems has just put back the normal icons, so the editing look is set again
    // and the user can go on deleting.
    if (editing_)
        setEditing(true);
    signalBadge();
}

void ConversationBuddyListVC::showClearAllMenu()
{
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("clearAllSheet"));
    QPushButton* clear = box.addButton(widgets::localized("Clear All Messages"), QMessageBox::DestructiveRole);
    box.addButton(widgets::localized("Cancel"), QMessageBox::RejectRole);
    // Blocks until the box closes. Cancel and Escape leave another button, or none, as the clicked
    // one, and nothing is cleared.
    box.exec();
    if (box.clickedButton() == clear)
        clearAll();
}

// Empties the store and, if there is one, the group manager. The table is emptied at once, then
// afterAppear fetches the lists again, so the screen ends up showing what the managers really
// hold.
void ConversationBuddyListVC::clearAll()
{
    const auto manager = store();
    if (!manager) {
        LOGE("Uppss no SipSimpleMsgManager found!");
        return;
    }
    manager->removeAllConversations();
    const auto groupManager = groups();
    if (groupManager)
        groupManager->removeAllConversations();
    buddyList_.clear();
    setEditBarButtonItems();
    setEditing(false);
    reloadTable();
    // Gives the new value 0 directly, unlike signalBadge, which names only the key.
    if (const auto counter = badges())
        counter->signalChange(kBadgeKey, 0);
    if (groupManager)
        groupManager->notifyBadgeProvider();
    afterAppear();
}

// Loads the messages of every conversation once, at the start of the search, so that filterWith
// can run at each keystroke without loading. searchEnds unloads them again. A group may have no
// message list, hence the null test.
void ConversationBuddyListVC::searchBegins()
{
    searching_ = true;
    for (const ConversationRow& entry : buddyList_)
        if (entry.contact)
            entry.contact->messages()->loadAll();
        else if (const auto rows = entry.group ? entry.group->messages() : nullptr)
            rows->loadAll();
}

// Keeps filteredBuddies_ and foundedMessages_ in step: both get an entry for a hit, neither for a
// miss. With rows A, B, C and hits in A and C they become A, C and the two matches, so table row 1
// opens C at its match. The text is stored for the cells and for showChangedRows, which filters
// again with it.
void ConversationBuddyListVC::filterWith(const QString& text)
{
    filteringText_ = text;
    filteredBuddies_.clear();
    foundedMessages_.clear();
    for (const ConversationRow& entry : buddyList_) {
        // Contacts and groups give different message types; the common base pointer holds either.
        std::shared_ptr<QObject> found;
        if (entry.contact)
            found = entry.contact->messages()->findMessageContainingText(text);
        else if (entry.group)
            found = entry.group->findMessageContainingText(text);
        if (found) {
            foundedMessages_ << found;
            filteredBuddies_ << entry;
        }
    }
    reloadTable();
}

void ConversationBuddyListVC::searchEnds()
{
    // Emptying the field can come without a search under way, and then there is nothing to unload.
    if (!searching_)
        return;
    // Cleared before reloadTable, which chooses its list by this flag.
    searching_ = false;
    for (const ConversationRow& entry : buddyList_)
        if (entry.contact)
            entry.contact->messages()->unloadAll();
        else if (const auto rows = entry.group ? entry.group->messages() : nullptr)
            rows->unloadAll();
    filteredBuddies_.clear();
    foundedMessages_.clear();
    filteringText_.clear();
    reloadTable();
}

// Group chats.

void ConversationBuddyListVC::showGroupChatForOwner(const QVariant& owner)
{
    // The value may hold the group itself or its chat number; the group is tried first.
    if (const auto group = core::as<GroupChatContact>(owner)) {
        showGroupChatForOwner(group);
        return;
    }
    bool isNumber = false;
    const qint64 chatId = owner.toLongLong(&isNumber);
    // toLongLong also converts a text such as "42", so the value has to be a number by type too.
    // An empty value is passed over silently, anything else is logged.
    if (isNumber && core::isNumberValue(owner))
        showGroupChatForChatId(chatId);
    else if (!core::isEmptyValue(owner))
        LOGW("Not a group chat to open: %@", owner);
}

ConversationVC* ConversationBuddyListVC::showGroupChatForOwner(const GroupChatContactRef& group)
{
    if (!group)
        return nullptr;
    const auto manager = groups();
    if (!manager) {
        LOGE("No group chat manager: the group chat cannot open");
        return nullptr;
    }
    // Read before the badge provider is notified, so that the count no longer includes this group.
    group->markAllMessagesAsRead();
    manager->notifyBadgeProvider();
    // An invited group has no conversation to open yet; the popup asks for an answer, and the null
    // result tells the caller that no screen was pushed.
    if (group->state() == gcsInvited) {
        showInvitation(group);
        return nullptr;
    }
    GroupChatViewController* screen = group->isOwnedByMe()
        ? static_cast<GroupChatViewController*>(new GroupChatOwnerViewController)
        : new GroupChatMemberViewController;
    screen->setGroupChatOwner(group);
    openConversations_.setObject(QVariant::fromValue(screen->transferObserver()), partyKey(group->encodedFromTo()));
    push(screen);
    return screen;
}

// Opens a group by its number. If the manager knows the group, the usual path is taken, with its
// read marks and invitation check. Otherwise the screen gets the bare number, and ownerLogin
// decides between the owner's and the member's screen.
ConversationVC* ConversationBuddyListVC::showGroupChatForChatId(qint64 chatId, const QString& ownerLogin)
{
    const auto manager = groups();
    if (!manager) {
        LOGE("No group chat manager: the group chat %ld cannot open", chatId);
        return nullptr;
    }
    if (const auto group = core::as<GroupChatContact>(manager->findOwnerByChatId(chatId)))
        return showGroupChatForOwner(group);
    GroupChatViewController* screen = GroupChatContact::isOwnLogin(ownerLogin)
        ? static_cast<GroupChatViewController*>(new GroupChatOwnerViewController)
        : new GroupChatMemberViewController;
    screen->setGroupChatId(chatId);
    openConversations_.setObject(QVariant::fromValue(screen->transferObserver()),
                                 partyKey(GroupChatContact::partyForChatId(chatId)));
    push(screen);
    return screen;
}

void ConversationBuddyListVC::showInvitation(const GroupChatContactRef& group)
{
    // Made by name through the registry, so this code needs no knowledge of the class; what the
    // screen needs is handed over as properties and, if it implements GroupChatScreenTarget, by a
    // direct call as well.
    QWidget* invitation = widgets::ScreenRegistry::make(QStringLiteral("GroupChatInvitationViewController"));
    if (!invitation) {
        LOGW("No invitation screen registered: the invitation to group %ld cannot be answered here", group->chatId());
        return;
    }
    invitation->setAttribute(Qt::WA_DeleteOnClose);
    invitation->setProperty(kGroupChatIdProperty, group->chatId());
    // Names this list as the one to answer to. The property is read as a QObject pointer, so the
    // type is given explicitly.
    invitation->setProperty(kInvitationDelegateProperty, QVariant::fromValue<QObject*>(this));
    if (auto* target = dynamic_cast<GroupChatScreenTarget*>(invitation))
        target->setGroupChat(group->chatId());
    widgets::ControlGuides guide;
    guide.offsetY = 60;
    guide.hardHeight = invitation->height();
    // On a list 320 wide the popup is 290 wide, while its height stays the screen's own.
    guide.hardWidth = width() - 30;
    guide.align = 36;
    guide.keepAspectRatio = false;
    auto* wrapper = widgets::PopupWrappingView::popupWithViewController(invitation, this, guide);
    // Kept for closePopup, which needs it when there is no presenter to dismiss the popup.
    popup_ = wrapper;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->pressentFullScreenViewController(wrapper);
}

void ConversationBuddyListVC::closePopup()
{
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
    else if (popup_)
        popup_->deleteLater();
    popup_ = nullptr;
}

void ConversationBuddyListVC::groupChatInvitationDeclined() { closePopup(); }

// Closes the popup before the new screen is pushed. A group conversation is filed in
// openConversations_ as in showGroupChatForOwner, so that changesListenerFor finds it; other
// screens are pushed without an entry, and null only closes the popup.
void ConversationBuddyListVC::groupChatInvitationAccepted(QWidget* screen)
{
    closePopup();
    if (!screen)
        return;
    if (auto* conversation = qobject_cast<ConversationVC*>(screen))
        if (const GroupChatContactRef group = conversation->groupConversation())
            openConversations_.setObject(QVariant::fromValue(conversation->transferObserver()),
                                         partyKey(group->encodedFromTo()));
    push(screen);
}

void ConversationBuddyListVC::onPopupWrappingViewCloseButton(QWidget*) { closePopup(); }

// Starts a new group with the choice of its contacts. If no such screen is registered, the button
// does nothing but log.
void ConversationBuddyListVC::createGroupChat()
{
    QWidget* search = widgets::ScreenRegistry::make(QStringLiteral("SearchContactsViewController"));
    if (!search) {
        LOGW("No contact search registered: no new group chat");
        return;
    }
    push(search);
}

} // namespace messaging
