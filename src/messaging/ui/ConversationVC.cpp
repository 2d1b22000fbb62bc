/*
 * Runs the screen of one conversation: a composer holding a message table, fed by a datasource
 * that starts as the one-to-one list and is swapped for a group list when a group is set. Store
 * and transfer callbacks arrive on any thread at a shared Link, which posts them to the GUI
 * thread, where they end in a rebuild of the rows or a reload of one row. The Link is registered
 * with the store while the screen is shown and taken off when it hides. Drags on the table load
 * older history, reaching the bottom loads newer rows, and taps open a per-message menu or, in
 * edit mode, mark rows. A new-message screen shows an address bar instead of the table and turns
 * into the last recipient's conversation once the message is sent.
 */
#include "messaging/ui/ConversationVC.h"

#include "calling/CallMaker.h"
#include "calling/Keys.h"
#include "calling/ValidationCenter.h"
#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/GuiThread.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "messaging/AttachmentHelper.h"
#include "messaging/FromToTransformer.h"
#include "messaging/HistoryMode.h"
#include "messaging/Keys.h"
#include "messaging/OfflineHistory.h"
#include "messaging/SipSimpleMsgManager.h"
#include "messaging/SmsUIData.h"
#include "messaging/ui/ArrivalBatches.h"
#include "messaging/ui/GroupChatMessageListDatasource.h"
#include "messaging/ui/Keys.h"
#include "messaging/ui/MessagingImages.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"
#include "sip/ReachabilityService.h"
#include "widgets/AnimatedSideMenu.h"
#include "widgets/ConversationTableView.h"
#include "widgets/ImageView.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/Keys.h"
#include "widgets/MessageBar.h"
#include "widgets/ScreenStack.h"
#include "widgets/ScreenSupport.h"
#include "widgets/TopBarControl.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

namespace messaging {

namespace {

const QString kBadgeKey = QStringLiteral("bk_sipMsg");
const QString kGroupBadgeKey = QStringLiteral("bk.groupMsg");

void signalBadge(const QString& key)
{
    if (const auto badges = core::Askable::askFor(core::kBadgesManagerInstance))
        badges->signalChange(key);
}

std::shared_ptr<widgets::TopBarControl> topBar() { return core::Askable::askFor(widgets::kDorvoViewsTopBar); }

bool historyMessagesOn() { return widgets::buildSetting(QStringLiteral("offlineHistory.messages")).toBool(); }

std::shared_ptr<OfflineHistory> offlineHistory()
{
    return core::Askable::askFor<OfflineHistory>(sip::kOfflineHistoryMgrInstance);
}

// The registered reachability key wins when there is one; otherwise the SIP engine is asked. With
// neither present the answer is false, so sendButtonPressed refuses to send and keeps the text.
bool serverReachable()
{
    const QString key = QStringLiteral("sipManager.SIPReachabilityCheck");
    if (core::Askable::keyRegistered(messaging::kSipManagerSIPReachabilityCheck))
        return core::Askable::askForBool(messaging::kSipManagerSIPReachabilityCheck, false);
    const auto engine = core::Askable::askFor<sip::SIPReachabilityCheckProtocol>(sip::kSipManagerInstance);
    return engine && engine->SIPReachabilityCheck();
}

// Gives null for a null pointer and for a row of another type, such as a group chat row, so
// callers must test the result before using SMS-specific calls.
SmsRef asSms(const std::shared_ptr<QObject>& message) { return std::dynamic_pointer_cast<SipSimpleSms>(message); }

} // namespace

// What the store and the attachment modules hold of an open screen: callbacks from any thread
// reach the screen on the GUI thread, and nothing once the screen is gone.
class ConversationVC::Link : public SipSimpleMsgListenerProtocol, public AttachmentDelegate {
public:
    // Single arrivals are handed to the batcher, which calls onNewSipSimpleSmses with a list, so
    // the table is rebuilt per batch and not per message.
    explicit Link(ConversationVC* screen)
        : screen(screen)
        , arrivals(screen, &ConversationVC::onNewSipSimpleSmses)
    {
    }
    void onNewSipSimpleSms(const SmsRef& sms) override { arrivals.add(sms); }
    void onUpdateSipSimpleSms(const SmsRef& sms) override
    {
        // The lambda holds its own reference to the record, which keeps it alive until the GUI
        // thread gets to it.
        post([sms](ConversationVC* s) { s->onUpdateSipSimpleSms(sms); });
    }
    void attachmentTransferDone(qint64 id) override
    {
        post([id](ConversationVC* s) { s->attachmentTransferDone(id); });
    }
    void attachmentTransferFailed(qint64 id) override
    {
        post([id](ConversationVC* s) { s->attachmentTransferFailed(id); });
    }
    void attachmentTransfer(qint64 id, float progress) override
    {
        post([id, progress](ConversationVC* s) { s->attachmentTransfer(id, progress); });
    }

    void post(std::function<void(ConversationVC*)> work) { core::postToScreen(screen, std::move(work)); }

    // Set to null first thing in the screen's destructor. The Link is shared with the store and
    // the attachment modules and may outlive the screen, so this pointer must not be assumed
    // valid.
    QPointer<ConversationVC> screen;
    ArrivalBatches<ConversationVC> arrivals;
};

// Builds the composer first, because the table is set as its content view and the attachment
// button as its left button. The closing refresh runs on a datasource that has no conversation
// yet; setSmsContact or setGroupConversation fills it later.
ConversationVC::ConversationVC(QWidget* parent)
    : QWidget(parent)
    , datasource_(std::make_unique<SMSListDatasource>())
    , link_(std::make_shared<Link>(this))
{
    setObjectName(QStringLiteral("ConversationVC"));
    datasource_->setCellDelegate(this);
    // Without a parent the screen starts at 320 by 436; resizeEvent fits the composer to the real
    // size later.
    const QRect frame(QPoint(0, 0), parent ? parent->size() : QSize(320, 436));
    composer_ = new MessageComposerView(frame, this);
    composer_->setDelegate(this);
    connect(composer_->leftToolbarButton(), &QPushButton::clicked, this, &ConversationVC::onDelete);
    connect(composer_->rightToolbarButton(), &QPushButton::clicked, this, &ConversationVC::onForward);

    table_ = new widgets::ConversationTableView;
    table_->setObjectName(QStringLiteral("messagesTable"));
    table_->setColumnCount(1);
    table_->horizontalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    // Qt's own selection is off because marks are kept per message in SmsUIData and toggled by
    // toggleRow.
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setStyleSheet(QStringLiteral("QTableWidget{background: rgb(92, 104, 126);}"));
    table_->setToucheDelegate(this);
    // A table's mouse events go to its viewport, not to the table itself, so the filter that
    // handles taps and pulls has to sit there.
    table_->viewport()->installEventFilter(this);
    datasource_->setTable(table_);
    // A scroll that is not a drag can't arm the load of older rows; it just updates whether the
    // pull header is offered. The test for a value above 0 below keeps a list that fits without
    // scrolling from asking for newer rows.
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        scrollViewDidScroll(-value, false);
        // One page per arrival at the bottom, however many wheel turns got there.
        if (!newerQueued_ && value > 0 && value == table_->verticalScrollBar()->maximum()
            && datasource_->newerCanBeLoaded()) {
            newerQueued_ = true;
            // Queued, so that the rows are not replaced while the scroll bar is still inside its
            // own signal. The flag set above stays on until loadNewerAtBottom has run.
            QMetaObject::invokeMethod(this, &ConversationVC::loadNewerAtBottom, Qt::QueuedConnection);
        }
    });

    imageViewLoadMore_
        = new widgets::ImageView(MessagingImages::named(QStringLiteral("blackArrow.png")), table_->viewport());
    // Arrow, spinner and label are children of the viewport and wait just above its top edge: the
    // arrow starts at y -42 and is 40 high, so it ends at -2. placeHeader moves them down by the
    // length of the pull.
    imageViewLoadMore_->setGeometry(39, -42, 16, 40);
    spinner_ = new QLabel(QStringLiteral("…"), table_->viewport());
    spinner_->setGeometry(10, -34, 20, 20);
    spinner_->hide();
    labelLoadMore_ = new QLabel(widgets::localized("Pull down to load more history"), table_->viewport());
    labelLoadMore_->setAlignment(Qt::AlignCenter);
    labelLoadMore_->setWordWrap(true);
    QFont font = labelLoadMore_->font();
    font.setPixelSize(14);
    labelLoadMore_->setFont(font);
    labelLoadMore_->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    labelLoadMore_->setGeometry(0, -34, 320, 22);

    composer_->setContentView(table_);
    createEditMenu();

    attachmentButton_ = new QPushButton;
    attachmentButton_->setFixedSize(26, 26);
    attachmentButton_->setIcon(QPixmap::fromImage(MessagingImages::named(QStringLiteral("details_icon_grey"))));
    attachmentButton_->setIconSize(QSize(26, 26));
    attachmentButton_->setFlat(true);
    attachmentButton_->setEnabled(!forwarding_);
    // A picture alone says nothing to a screen reader.
    widgets::nameControl(attachmentButton_, widgets::localized("Attachment"));
    composer_->setLeftButton(attachmentButton_);
    createAttachmentMenu();
    composer_->registerKeyboardNotifications(true);
    refreshViewAndScrollToEnd(true, false);
}

// The Link loses its screen before anything else is torn down, so work already posted finds null.
// Then the store drops the Link and the composer its keyboard registration.
ConversationVC::~ConversationVC()
{
    if (link_)
        link_->screen = nullptr;
    removeAttachment();
    if (const auto manager = store())
        manager->removeListener(link_);
    composer_->registerKeyboardNotifications(false);
}

// The caller may keep this object longer than the screen lives; its calls then do nothing.
std::shared_ptr<AttachmentDelegate> ConversationVC::transferObserver() const { return link_; }

std::shared_ptr<SipSimpleMsgManager> ConversationVC::store() const
{
    return core::Askable::askFor(messaging::kMessageCenterMgr);
}

void ConversationVC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    composer_->setGeometry(rect());
    placeHeader();
    placeAttachmentMenu();
    // A hidden menu is parked just outside the right edge so that it can slide in. On a screen 320
    // wide, a menu 40 wide sits at x 280 when shown and at x 320 when hidden.
    if (editMenu_)
        editMenu_->setGeometry(editMenu_->isShown() ? width() - editMenu_->width() : width(), 10, editMenu_->width(),
                               editMenu_->height());
}

void ConversationVC::placeHeader()
{
    // The property is negative while the table is pulled down and unset or 0 otherwise. An offset
    // of -60 gives a pull of 60, which puts the label at y 26 and the arrow at y 18; an unset
    // property reads as 0 and leaves the header above the edge.
    const int pull = std::max(0, -table_->property("pullOffset").toInt());
    labelLoadMore_->setGeometry(0, pull - 34, table_->viewport()->width(), 22);
    imageViewLoadMore_->move(39, pull - 42);
    spinner_->move(10, pull - 34);
}

// Encodes number and name into the party form the store uses as its key, then asks the store for
// that party's conversation. Without a store the screen stays as it was.
void ConversationVC::setConversationFor(const QString& number, const QString& displayName)
{
    const QVariantMap recipient{{QStringLiteral("to"), number}, {QStringLiteral("displayNumber"), displayName}};
    const QString party = core::Transform::transform(recipient, messaging::kMessageCenterFromToEncodeTo).toString();
    const auto manager = store();
    if (!manager)
        return;
    const ContactRef contact = manager->requestConversationFor(party);
    setSmsContact(contact);
    if (contact)
        contact->markAllMessagesAsRead();
    // Signalled after the messages are marked read, so whoever reads the badge value in answer
    // sees the new count.
    signalBadge(kBadgeKey);
}

// Setting the same contact again changes nothing, so the scroll position and loaded pages survive.
// A null contact is stored, but the table is left alone.
void ConversationVC::setSmsContact(const ContactRef& contact)
{
    if (contact == smsContact_)
        return;
    smsContact_ = contact;
    if (!contact)
        return;
    if (loadHistory_) {
        // Arrivals while the conversation was closed grew its window: it opens on the newest page.
        const auto rows = contact->messages();
        if (rows->count() > SMSList::kPageSize)
            rows->unloadAll();
        // With history loading off the rows are not bound here; setLoadHistory binds them when it
        // is turned on.
        datasource_->setSmsList(rows);
    }
    const SmsRef latest = contact->latestMessage();
    // Replies use the dialect of the newest message, or 0 in an empty conversation.
    // handleSendAsNewMessage relies on setting its own value after this call.
    smsDialect_ = latest ? latest->dialect() : 0;
    refreshViewAndScrollToEnd(true, false);
}

// The group datasource gets its delegate, table and rows before it replaces the one-to-one one, so
// the screen is not left with a half-prepared source. smsContact_ is not set here, so the paths
// that need a contact, such as delete, call and older offline history, do nothing for a group.
void ConversationVC::setGroupConversation(const GroupChatContactRef& group)
{
    if (!group || group == group_)
        return;
    group_ = group;
    auto rows = std::make_unique<GroupChatMessageListDatasource>();
    rows->setCellDelegate(this);
    rows->setTable(table_);
    rows->setGroupChatList(group->messages());
    datasource_ = std::move(rows);
    refreshViewAndScrollToEnd(true, false);
    // Comes last, because it hides the composer's bars and gives the freed room to the table
    // already filled above.
    setViewsForClosedChat();
}

void ConversationVC::setViewsForClosedChat()
{
    if (!group_ || group_->state() == gcsActive)
        return;
    // The history stays readable; nothing can be written to a group that is not active.
    closedLook_ = true;
    composer_->resignFirstResponder();
    composer_->showMessageBar(false, 1);
    composer_->messageBar()->hide();
    composer_->toolbar()->hide();
    composer_->setContentViewRectWhenToolbarHidden(true);
}

// Turning history off hides the table and detaches the rows; turning it on binds the rows of the
// current contact, or nothing if there is no contact.
void ConversationVC::setLoadHistory(bool on)
{
    loadHistory_ = on;
    table_->setVisible(on);
    datasource_->setSmsList(on && smsContact_ ? smsContact_->messages() : nullptr);
}

// The address bar and the table take turns: one is shown while the other is taken out of the
// composer. The top bar is refreshed last because its title and right button depend on the mode.
void ConversationVC::setNewMessageMode(bool on)
{
    if (on == newMessageMode_)
        return;
    newMessageMode_ = on;
    composer_->setAddressBarVisible(on);
    if (on) {
        composer_->setContentView(nullptr);
        table_->hide();
    } else {
        composer_->setContentView(table_);
        table_->show();
    }
    setTopBarButtons();
}

// Lets code that knows this screen just as a QObject start a message by setting the
// "conversationFor" property to a number. The event also comes when the property is removed, but
// the value is then empty and is ignored.
bool ConversationVC::event(QEvent* event)
{
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "conversationFor") {
        const QString number = property("conversationFor").toString();
        if (!number.isEmpty() && calling::ValidationCenter::defaultAccountExists())
            newMessage(QString(), number);
    }
    return QWidget::event(event);
}

// Can be called again on a screen already in new-message mode: the layout is switched once, the
// text is replaced, and a non-empty number is added to the recipients. An empty number leaves the
// recipients alone.
void ConversationVC::newMessage(const QString& text, const QString& number)
{
    if (!newMessageMode_) {
        newMessageMode_ = true;
        composer_->setAddressBarVisible(true);
        composer_->setContentView(nullptr);
        table_->hide();
    }
    composer_->setMessageText(text);
    if (!number.isEmpty())
        composer_->addNumber(number);
}

qint64 ConversationVC::indexOfMessage(const QObject* message) const
{
    datasource_->rowsCount();
    return datasource_->indexOfMessage(message);
}

// The registered name lookup goes first; an empty result falls back to the contact's own display
// name, so a known contact is not shown as a blank title.
QString ConversationVC::title() const
{
    if (!smsContact_)
        return widgets::localized("New Message");
    if (core::Transform::hasTransformer(calling::kCommonDisplayName)) {
        const QString name = core::Transform::transform(core::ref(smsContact_), calling::kCommonDisplayName).toString();
        if (!name.isEmpty())
            return name;
    }
    return smsContact_->displayName();
}

void ConversationVC::setTopBarButtons()
{
    // The top bar is shared with the other screens, so a hidden screen must not write its title or
    // button there. viewWillAppear calls this again once the screen is shown.
    if (!visible_)
        return;
    const auto bar = topBar();
    if (!bar)
        return;
    bar->setAuxLabelText(title());
    if (newMessageMode_)
        bar->setRightButtonAction(nullptr, QString(), {}, {});
    else
        bar->setRightButtonAction(
            this, QStringLiteral("showEditMenu"), [this] { showEditMenu(); },
            MessagingImages::named(QStringLiteral("details_icon")));
}

void ConversationVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // visible_ makes appear and disappear strictly alternate, however many show events Qt sends.
    if (!visible_) {
        visible_ = true;
        viewWillAppear();
    }
}

void ConversationVC::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising the window also sends a hide event, but the widget still counts as visible then.
    // The second test keeps that from being taken for leaving the conversation.
    if (visible_ && !isVisible()) {
        visible_ = false;
        viewWillDisappear();
    }
}

void ConversationVC::viewWillAppear()
{
    visible_ = true;
    if (historyMessagesOn())
        if (const auto history = offlineHistory())
            history->setUseNowSip(true);
    if (smsContact_)
        smsContact_->markAllMessagesAsRead();
    if (const auto bar = topBar())
        bar->setMode(1);
    composer_->setContentViewRect();
    // Opened from a search, the screen goes to the found row and centres it instead of staying at
    // the end. The range test covers a row that the rebuilt table does not hold.
    if (searching_) {
        datasource_->rowsCount();
        refreshViewAndScrollToEnd(false, false);
        const qint64 row = rowToScroll_;
        if (row >= 0 && row < table_->rowCount())
            table_->scrollTo(table_->model()->index(int(row), 0), QAbstractItemView::PositionAtCenter);
    }
    // Paired with removeListener in viewWillDisappear, so the store calls this screen while it is
    // shown and not while it lies under another one.
    if (const auto manager = store())
        manager->addListener(link_);
    setTopBarButtons();
}

// Runs both when another screen covers this one and when it is closed for good, so the steps here
// must allow a return. Unread marks are cleared before the badge is signalled, since messages may
// have come in while the screen was open.
void ConversationVC::viewWillDisappear()
{
    visible_ = false;
    if (historyMessagesOn())
        if (const auto history = offlineHistory()) {
            history->setUseNowSip(false);
            if (smsContact_)
                history->alreadySeenType(QStringLiteral("m"), smsContact_->encodedFromTo());
            // The fetch can answer after the store is gone, so the callback holds it weakly and
            // then does nothing. The temporary message objects made when sending are deleted once
            // the fetch has called back, not before.
            std::weak_ptr<SipSimpleMsgManager> weakStore = store();
            history->getNewRecordsAndPerformAction([weakStore] {
                if (const auto manager = weakStore.lock())
                    manager->deleteTemporarySMSObjects();
            });
        }
    hideMenus();
    if (editMenu_)
        editMenu_->show(false, false);
    closeRingMenu();
    if (smsContact_)
        smsContact_->markAllMessagesAsRead();
    signalBadge(kBadgeKey);
    composer_->resignFirstResponder();
    // A screen still on the stack is merely covered and keeps its loaded pages, so going back
    // finds the same rows. Pages are unloaded when the screen has left its stack, except for one
    // opened from a search. A screen outside a stack keeps its rows as well.
    const widgets::ScreenStack* stack = widgets::ScreenStack::of(this);
    if (!searching_ && stack && !stack->holdsScreen(this))
        datasource_->unloadAll();
    if (const auto manager = store())
        manager->removeListener(link_);
}

// Marks read and signals the badge at once but leaves the table rebuild to the event loop, so it
// can be called from a button or cell handler whose widgets the rebuild may replace.
void ConversationVC::refreshView(bool scrollToEnd)
{
    if (smsContact_)
        smsContact_->markAllMessagesAsRead();
    signalBadge(kBadgeKey);
    QPointer<ConversationVC> self = this;
    QMetaObject::invokeMethod(
        this,
        [self, scrollToEnd] {
            if (self)
                self->refreshViewAndScrollToEnd(scrollToEnd, true);
        },
        Qt::QueuedConnection);
}

void ConversationVC::refreshViewAndScrollToEnd(bool scroll, bool animated)
{
    datasource_->rebuildCache();
    {
        // The rows are filled under the list's lock, because the list can change from another
        // thread while they are read. After clearAll there is no source, and the table is reloaded
        // without a lock.
        const auto source = datasource_->source();
        if (source) {
            std::lock_guard guard(source->lock());
            datasource_->reloadTable();
        } else {
            datasource_->reloadTable();
        }
    }
    table_->setProperty("editing", isEditing());
    // The scroll to the end is never animated.
    Q_UNUSED(animated);
    if (scroll)
        scrollToLastMessageAnimated(false);
}

void ConversationVC::scrollToLastMessageAnimated(bool)
{
    if (table_->rowCount() > 0)
        table_->scrollToBottom();
}

// Answers no for a group, which has no SMS contact, and when the build has offline messages
// switched off.
bool ConversationVC::isMoreDataFromOfflineHistory() const
{
    if (!historyMessagesOn() || !smsContact_)
        return false;
    const auto history = offlineHistory();
    return history && history->isMoreMessagesHistoryFor(smsContact_->encodedFromTo());
}

// Asks about visibility relative to the viewport, so the answer is right even while the whole
// screen is hidden.
bool ConversationVC::loadMoreHeaderShown() const { return labelLoadMore_->isVisibleTo(table_->viewport()); }

QString ConversationVC::loadMoreText() const { return labelLoadMore_->text(); }

void ConversationVC::flipArrow(bool turned)
{
    arrowTurned_ = turned;
    imageViewLoadMore_->setProperty("turned", turned);
    // Starts from the upright picture each time, so repeated calls with the same value do not turn
    // the arrow over again.
    QImage arrow = MessagingImages::named(QStringLiteral("blackArrow.png"));
    if (turned)
        arrow = arrow.mirrored(false, true);
    imageViewLoadMore_->setImage(arrow);
}

// Decides what the pull header shows and whether releasing now would load. Offsets are negative
// above the top, so a pull is long enough when the offset falls below kPullThreshold; moving back
// up before the release disarms it again. With neither local nor offline history left, the header
// disappears.
void ConversationVC::scrollViewDidScroll(double offsetY, bool dragging)
{
    // While a load runs the header must keep saying "Loading...", so scroll changes are ignored
    // until refreshAfterLoadMore ends it.
    if (isLoading_)
        return;
    spinner_->hide();
    if (datasource_->moreCanBeLoaded() || isMoreDataFromOfflineHistory()) {
        if (dragging && offsetY < kPullThreshold) {
            pushToLoad_ = true;
            labelLoadMore_->setText(widgets::localized("Release to load more history"));
            flipArrow(true);
        } else {
            pushToLoad_ = false;
            labelLoadMore_->setText(widgets::localized("Pull down to load more history"));
            flipArrow(false);
        }
        labelLoadMore_->show();
        imageViewLoadMore_->show();
    } else {
        pushToLoad_ = false;
        labelLoadMore_->hide();
        imageViewLoadMore_->hide();
    }
}

void ConversationVC::scrollViewDidEndDragging(double offsetY)
{
    if (isLoading_)
        return;
    labelLoadMore_->setText(widgets::localized("Pull down to load more history"));
    flipArrow(false);
    // Both tests are needed: the offset says the pull was long enough, and pushToLoad_ says there
    // was something to load when the header was last updated.
    if (offsetY < kPullThreshold && pushToLoad_) {
        isLoading_ = true;
        imageViewLoadMore_->hide();
        labelLoadMore_->setText(widgets::localized("Loading..."));
        spinner_->show();
        // Numbers this load. refreshAfterLoadMore raises the number again, which makes late
        // answers stale: if load 5 times out, the number becomes 6, and a reply still carrying 5
        // is dropped.
        const quint64 generation = ++loadGeneration_;
        QPointer<ConversationVC> self = this;
        const auto source = datasource_->source();
        // Rows the source can still load itself come first; the offline history is asked after
        // those have run out.
        if (!(source && source->moreCanBeLoaded())) {
            const auto history = offlineHistory();
            if (history && smsContact_) {
                history->getOlderRecordsForThreadOwner(smsContact_, [self, generation] {
                    // The history may answer on another thread and after the screen is gone, so
                    // the hop goes through the application object, and the screen is tested on the
                    // GUI thread.
                    QMetaObject::invokeMethod(
                        qApp,
                        [self, generation] {
                            if (self && self->loadGeneration_ == generation)
                                self->refreshAfterLoadMore();
                        },
                        Qt::QueuedConnection);
                });
                // A reply that never comes must not leave "Loading..." for good.
                QTimer::singleShot(kLoadTimeoutMs, this, [self, generation] {
                    // isLoading_ alone would not do: a second pull may be loading when the first
                    // one's timer fires, and the number tells the two apart.
                    if (self && self->isLoading_ && self->loadGeneration_ == generation) {
                        LOGW("Older history did not come in time");
                        self->refreshAfterLoadMore();
                    }
                });
            } else {
                // With no history or no contact there is nothing to wait for, but the load must
                // still be ended, or isLoading_ would block further pulls and the header would
                // stay at "Loading...".
                QMetaObject::invokeMethod(
                    this,
                    [self] {
                        if (self)
                            self->refreshAfterLoadMore();
                    },
                    Qt::QueuedConnection);
            }
        } else {
            // These rows are available at once; just the refresh is queued, so it runs after the
            // mouse release has been handled.
            datasource_->loadMore();
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self)
                        self->refreshAfterLoadMore();
                },
                Qt::QueuedConnection);
        }
    }
    pushToLoad_ = false;
}

void ConversationVC::refreshAfterLoadMore()
{
    // Raised first, so the timeout or a reply belonging to the load that ends here no longer
    // matches.
    ++loadGeneration_;
    refreshViewAndScrollToEnd(false, false);
    imageViewLoadMore_->show();
    spinner_->hide();
    labelLoadMore_->setText(widgets::localized("Pull down to load more history"));
    // Must be cleared before the scrollViewDidScroll call below, which returns early during a load
    // and would then not hide the header when no older rows are left.
    isLoading_ = false;
    table_->setProperty("pullOffset", 0);
    placeHeader();
    scrollViewDidScroll(0, false);
}

// Loads one page of newer rows and keeps the reader's place: the message that was last stays at
// the bottom edge, with the new rows below it.
void ConversationVC::loadNewerAtBottom()
{
    if (isLoading_ || !datasource_->newerCanBeLoaded()) {
        // Without this reset the early return would leave the flag on, and reaching the bottom
        // would not queue a load again.
        newerQueued_ = false;
        return;
    }
    const auto lastShown = datasource_->messageAtRow(datasource_->rowsCount() - 1);
    datasource_->loadNewer();
    refreshViewAndScrollToEnd(false, false);
    const qint64 row = datasource_->indexOfMessage(lastShown.get());
    if (row != SMSListDatasource::kNotFound)
        table_->scrollTo(table_->model()->index(int(row), 0), QAbstractItemView::PositionAtBottom);
    // The bottom reached while the rows refilled is not another arrival there.
    newerQueued_ = false;
}

void ConversationVC::onNewSipSimpleSms(const SmsRef& sms) { onNewSipSimpleSmses({sms}); }

// One refresh serves the whole batch. An empty batch is ignored, so it does not pull a reader who
// has scrolled up back to the end.
void ConversationVC::onNewSipSimpleSmses(const QList<SmsRef>& batch)
{
    core::assertGuiThread("ConversationVC::onNewSipSimpleSmses");
    if (!batch.isEmpty())
        refreshViewAndScrollToEnd(true, true);
}

bool ConversationVC::belongsHere(const SmsRef& sms) const
{
    if (!sms || !smsContact_)
        return false;
    // One person, whatever form of their address the message carries.
    return sms->peerKey() == smsContact_->peerKey();
}

void ConversationVC::onUpdateSipSimpleSms(const SmsRef& sms)
{
    core::assertGuiThread("ConversationVC::onUpdateSipSimpleSms");
    if (!belongsHere(sms))
        return;
    // The shown record may be another object of the same row.
    const qint64 row = datasource_->indexOfMessage(sms.get());
    // A message that is not among the rows, or that stands in row 0, gets a full rebuild that
    // keeps away from the end; any later row is reloaded alone.
    if (row == SMSListDatasource::kNotFound || row == 0) {
        refreshViewAndScrollToEnd(false, false);
        return;
    }
    if (const auto shown = asSms(datasource_->messageAtRow(row)); shown && shown != sms) {
        shown->setTransportState(sms->transportState());
        shown->setConfirmed(sms->confirmed());
    }
    datasource_->reloadRow(row);
}

// Sending.

void ConversationVC::sendButtonPressed()
{
    if (!serverReachable()) {
        // The text stays for a later try; the user hears why nothing went.
        widgets::showOkAlert(widgets::localized("Error"),
                             widgets::localized("The server cannot be reached. Check the network and try again."));
        return;
    }
    // Stays false when nothing was handed to the store, which keeps a forwarding screen open at
    // the end of this method.
    bool sent = false;
    if (newMessageMode_) {
        // Only what went out ends a forward: a refused send keeps the screen and its text.
        sent = handleSendAsNewMessage();
    } else if (smsContact_ && !composer_->getMessageText().isEmpty()) {
        auto sms = std::make_shared<SipSimpleSms>();
        sms->setToWho(smsContact_->encodedFromTo());
        sms->setText(composer_->getMessageText());
        sms->setDialect(smsDialect_);
        // Marks the record as one of the temporary objects that are deleted through the store
        // after this screen is left and the history has been fetched.
        sms->setTemporaryObject(true);
        if (const auto manager = store()) {
            manager->sendSMS(sms);
            sent = true;
        }
        composer_->setMessageText(QString());
        const auto history = offlineHistory();
        if (!(historyMessagesOn() && history && !history->useNowSip()))
            refreshView(true);
    }
    composer_->setUploadType(3);
    composer_->enableSend();
    if (forwarding_ && sent)
        closeScreen();
}

// Sends one message per recipient and then turns this screen into the conversation of the last
// one: sent to A, B and C, it shows C. The result tells whether the last send gave a contact, and
// sendButtonPressed uses it to decide about closing a forward.
bool ConversationVC::handleSendAsNewMessage()
{
    const QList<QVariantMap> recipients = composer_->getAdresses();
    // Nothing to send to: the text stays for when a recipient is added.
    if (recipients.isEmpty())
        return false;
    const bool withAttachment = composer_->uploadUrl().isValid();
    if (withAttachment) {
        // Checked for the whole list before the first send, so a mixed list is refused as one and
        // nobody receives a part of it.
        for (const QVariantMap& recipient : recipients)
            if (!recipient.value(QStringLiteral("SipUser")).toBool()) {
                widgets::showOkAlert(QString(),
                                     widgets::localized("Some contacts are not SIP!\nYou are able to send "
                                                        "attachments to SIP members only."));
                return false;
            }
        // An attachment goes without accompanying text, so the loop below sends an empty message.
        // That send is still needed, because it returns the contact the file is then sent to.
        composer_->setMessageText(QString());
    }
    const auto manager = store();
    if (!manager)
        return false;
    ContactRef last;
    int lastDialect = 0;
    QVariantMap lastRecipient;
    // Taken by value on purpose: the entry is changed below before it is encoded.
    for (QVariantMap recipient : recipients) {
        recipient.remove(QStringLiteral("Label"));
        const QString to = recipient.value(QStringLiteral("to")).toString();
        if (core::Transform::hasTransformer(messaging::kSipCoreUrlShort)) {
            const QString shortForm = core::Transform::transform(to, messaging::kSipCoreUrlShort).toString();
            // An empty short form means the address could not be shortened, and the original one
            // is kept.
            if (!shortForm.isEmpty())
                recipient.insert(QStringLiteral("to"), shortForm);
        }
        auto sms = std::make_shared<SipSimpleSms>();
        sms->setToWho(core::Transform::transform(recipient, messaging::kMessageCenterFromToEncodeTo).toString());
        sms->setText(composer_->getMessageText());
        // SIP members get dialect 1 and everyone else 0. The last value is kept for the replies
        // written on this screen.
        const int dialect = recipient.value(QStringLiteral("SipUser")).toBool() ? 1 : 0;
        sms->setDialect(dialect);
        sms->setTemporaryObject(true);
        last = manager->sendSMS(sms);
        lastDialect = dialect;
        lastRecipient = recipient;
        if (withAttachment && last)
            sendAttachmentToContact(last, composer_->uploadUrl(), composer_->uploadType());
    }
    if (last) {
        if (!editMenu_)
            createEditMenu();
        setSmsContact(last);
        // Has to follow setSmsContact, which sets the dialect from the newest message and would
        // overwrite this one.
        smsDialect_ = lastDialect;
        setNewMessageMode(false);
        composer_->setAddressBarVisible(false);
        // Attachments go to SIP members alone, so the button is taken away for any other party.
        if (!lastRecipient.value(QStringLiteral("SipUser")).toBool())
            composer_->setLeftButton(nullptr);
        if (const auto bar = topBar(); bar && visible_)
            bar->setAuxLabelText(lastRecipient.value(QStringLiteral("displayNumber")).toString());
        refreshView(true);
    }
    // The file of a sent attachment now belongs to its transfer: only the notice goes.
    composer_->setUploadUrl(QUrl());
    // Undoes the lock that forwardButtonTapped puts on the text field when it forwards an
    // attachment.
    blockTextView(false);
    attachmentButton_->setEnabled(attachmentsOffered());
    return last != nullptr;
}

// A failed attachment starts a new transfer from its file, while a text message is resent as the
// same record. If the attachment manager is not registered, an attachment message takes the text
// path too.
void ConversationVC::retryButtonTapped(const std::shared_ptr<QObject>& message)
{
    const SmsRef sms = asSms(message);
    if (!sms)
        return;
    const auto manager = store();
    if (AttachmentHelper::isThisAttachment(sms->text())
        && core::Askable::keyRegistered(messaging::kAttachmentsMgrInstance)) {
        const QUrl file = AttachmentHelper::filePath(sms->text(), true).toUrl();
        if (!file.isValid() || file.isEmpty()) {
            LOGE("The attachment of a failed message has no file to send again");
            return;
        }
        if (smsContact_)
            sendAttachmentToContact(smsContact_, file, AttachmentHelper::attachmentType(sms->text()));
    } else if (manager) {
        manager->resendSMS(sms);
    }
    refreshView(true);
}

bool ConversationVC::tableViewIsEditing() const { return isEditing(); }

// Queued because a cell reports its new size from within its own code, and the rebuild may replace
// that very cell.
void ConversationVC::cellSizeChanged(const std::shared_ptr<QObject>&)
{
    QPointer<ConversationVC> self = this;
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->refreshViewAndScrollToEnd(false, false);
        },
        Qt::QueuedConnection);
}

// The ring menu.

QList<ConversationVC::MessageAction> ConversationVC::ringMenuActions(bool isAttachment, bool fileOnDevice,
                                                                     bool outgoing, int transportState)
{
    // The choice depends on kind, direction and state. An outgoing text that failed gets Copy,
    // Retry and Delete but no Forward, which needs a sent state; a received attachment whose file
    // is on the device gets Forward and Delete.
    QList<MessageAction> actions;
    if (!isAttachment)
        actions << MessageAction::Copy;
    if (fileOnDevice || (!isAttachment && (!outgoing || transportState == ssstrSent)))
        actions << MessageAction::Forward;
    if (outgoing && transportState == ssstrFailed)
        actions << MessageAction::Retry;
    actions << MessageAction::Delete;
    return actions;
}

QList<ConversationVC::MessageAction> ConversationVC::ringMenuActionsFor(const std::shared_ptr<QObject>& message) const
{
    if (!message)
        return {};
    // Text and state are read as object properties instead of through the SMS type, so rows of a
    // group work here as well.
    const QString text = message->property("text").toString();
    const bool attachment = AttachmentHelper::isThisAttachment(text);
    const bool onDevice = attachment && !AttachmentHelper::filePath(text, false).toString().isEmpty();
    return ringMenuActions(attachment, onDevice, ConversationViewCell::isOutgoing(message.get()),
                           message->property("transportState").toInt());
}

// May run from an action of the menu itself, so the menu is deleted later and not on the spot. It
// also forgets the tapped row, which is why runMessageAction fetches the message before calling
// it.
void ConversationVC::closeRingMenu()
{
    if (ringMenu_) {
        ringMenu_->close();
        ringMenu_->deleteLater();
    }
    ringMenu_ = nullptr;
    longTapRow_ = -1;
}

// Also reached by a plain click, through eventFilter. A second tap on the row whose menu is open
// closes that menu, and day rows have none.
void ConversationVC::handleLongPress(QPoint point)
{
    if (isEditing())
        return;
    const QModelIndex index = table_->indexAt(point);
    if (!index.isValid())
        return;
    const qint64 row = index.row();
    if (ringMenu_ && row == longTapRow_) {
        closeRingMenu();
        return;
    }
    hideMenus();
    if (editMenu_)
        editMenu_->show(false);
    closeRingMenu();
    if (datasource_->isDayRow(row))
        return;
    const auto message = datasource_->messageAtRow(row);
    if (!message)
        return;
    longTapRow_ = row;
    ringMenu_ = new QMenu(this);
    ringMenu_->setObjectName(QStringLiteral("ringMenu"));
    for (MessageAction action : ringMenuActionsFor(message)) {
        // Both arrays are indexed by the value of MessageAction, so they must keep its order:
        // Copy, Forward, Retry, Delete. A new action needs an entry in each.
        static const char* names[] = {"Copy", "Forward", "Retry", "Delete"};
        static const char* images[] = {"messages_small", "right_icon_white", "messages_small", "decline_icon"};
        QAction* item
            = ringMenu_->addAction(QPixmap::fromImage(MessagingImages::named(QString::fromLatin1(images[int(action)]))),
                                   widgets::localized(names[int(action)]));
        item->setData(int(action));
        connect(item, &QAction::triggered, this, [this, action] { runMessageAction(action); });
    }
    // A menu hides before its chosen action fires, so closing it right here would reset the row
    // that the action still needs. The queued step also checks visibility, because another menu
    // may have been opened by then.
    connect(ringMenu_, &QMenu::aboutToHide, this, [this] {
        QPointer<ConversationVC> self = this;
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->ringMenu_ && !self->ringMenu_->isVisible())
                    self->closeRingMenu();
            },
            Qt::QueuedConnection);
    });
    ringMenu_->popup(table_->viewport()->mapToGlobal(point));
}

void ConversationVC::runMessageAction(MessageAction action)
{
    // Fetched before closeRingMenu sets the row to -1. The shared pointer keeps the message alive
    // while the action runs.
    const auto message = datasource_->messageAtRow(longTapRow_);
    closeRingMenu();
    if (!message)
        return;
    const QString text = message->property("text").toString();
    switch (action) {
    case MessageAction::Copy:
        // The text of an attachment is an internal tag starting with "~[ATT ", which is of no use
        // on the clipboard.
        if (!text.isEmpty() && !text.startsWith(QLatin1String("~[ATT ")))
            QApplication::clipboard()->setText(text);
        break;
    case MessageAction::Forward: forwardButtonTapped(message); break;
    case MessageAction::Retry: retryButtonTapped(message); break;
    case MessageAction::Delete:
        if (!smsContact_)
            return;
        // Marked read before the removal, so the badge does not go on counting a message that is
        // about to disappear.
        smsContact_->markAllMessagesAsRead();
        signalBadge(kBadgeKey);
        if (const SmsRef sms = asSms(message))
            smsContact_->removeMessage(sms);
        afterRemoval();
        break;
    }
}

// An empty list may mean just that the loaded window is empty, so one older page is fetched before
// giving up. If a message is there afterwards the screen stays; if not, the conversation is
// removed from the store and the screen closes.
void ConversationVC::afterRemoval()
{
    datasource_->rebuildCache();
    if (smsContact_ && smsContact_->messages()->count() == 0 && datasource_->moreCanBeLoaded()) {
        datasource_->loadMore();
        refreshViewAndScrollToEnd(false, false);
    }
    if (smsContact_ && smsContact_->messages()->count() > 0) {
        refreshViewAndScrollToEnd(false, false);
        return;
    }
    if (const auto manager = store(); manager && smsContact_)
        manager->removeConversation(smsContact_);
    // Detached before the refresh, so the table is not filled from the conversation just removed.
    datasource_->setSource(nullptr);
    refreshViewAndScrollToEnd(false, false);
    closeScreen();
}

// Opens a new-message screen holding the text or the file and leaves the choice of recipient to
// the user. A message with no text at all is not forwarded.
void ConversationVC::forwardButtonTapped(const std::shared_ptr<QObject>& message)
{
    if (!message)
        return;
    const QString text = message->property("text").toString();
    if (text.isEmpty())
        return;
    auto* next = new ConversationVC;
    if (AttachmentHelper::isThisAttachment(text)) {
        const QString file = AttachmentHelper::filePath(text, false).toString();
        if (file.isEmpty()) {
            // The new screen has no parent yet, so nothing else would free it.
            delete next;
            return;
        }
        // The forward gets its own copy of the file, so the two messages do not depend on one
        // file.
        const QString copy = AttachmentHelper::generateFilePathInAttachmentStore(file);
        if (!copy.isEmpty() && QFile::copy(file, copy)) {
            next->messageComposerView()->setUploadUrl(QUrl::fromLocalFile(copy));
            next->messageComposerView()->setUploadType(AttachmentHelper::attachmentType(text));
        }
        next->newMessage(QString(), QString());
        // A file is sent without text, so typing is blocked; handleSendAsNewMessage lifts the
        // block.
        next->blockTextView(true);
    } else {
        next->newMessage(text, QString());
    }
    // Set before the screen is shown; it makes that screen close itself once its message has gone
    // out.
    next->setForwarding(true);
    pushScreen(next);
}

// Edit mode and the edit menu.

void ConversationVC::createEditMenu()
{
    // Can be called again safely: the constructor builds the menu, and a screen that becomes a
    // conversation after sending asks for it once more.
    if (editMenu_)
        return;
    editMenu_ = new widgets::AnimatedSideMenu(QRect(width(), 10, 10, 40), 5, 0, 5, 32, this);
    editMenu_->setObjectName(QStringLiteral("editMenu"));
    editMenu_->setAnimationView(this);
    editMenu_->setDirection(2);
    editMenu_->setAnimationDuration(0.3);
    editMenu_->setLeftBackgroundColor(QColor::fromRgbF(0.9f, 0.9f, 1.0f, 1.0f));
    editMenu_->setRightBackgroundColor(QColor::fromRgbF(0.9f, 0.9f, 1.0f, 1.0f));
    const struct {
        const char* image;
        const char* name;
        void (ConversationVC::*action)();
    } entries[] = {{"pen_icon", "Edit", &ConversationVC::enterEditMode},
                   {"phone_icon_grey", "Call", &ConversationVC::onAudioCall},
                   {"video_icon_grey", "Video call", &ConversationVC::onVideoCall},
                   {"eraser_small", "Clear All Messages", &ConversationVC::onClearAll}};
    for (const auto& entry : entries)
        addMenuButton(editMenu_, entry.image, entry.name, entry.action);
    editMenu_->hide();
}

void ConversationVC::addMenuButton(widgets::AnimatedSideMenu* menu, const char* image, const char* name,
                                   void (ConversationVC::*action)())
{
    auto* button = new QPushButton;
    button->setIcon(QPixmap::fromImage(MessagingImages::named(QString::fromLatin1(image))));
    button->setIconSize(QSize(32, 32));
    button->setFlat(true);
    // The button has a picture and no caption, so the name is given for screen readers. The object
    // name is the image name, which lets the button be found by it.
    widgets::makeAccessibleButton(button, widgets::localized(name));
    button->setObjectName(QString::fromLatin1(image));
    connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    menu->addButton(button);
}

void ConversationVC::showEditMenu()
{
    closeRingMenu();
    hideMenus();
    if (!editMenu_)
        return;
    // The constructor leaves the menu hidden, so it must be made visible before showHide can slide
    // it in or out.
    editMenu_->setVisible(true);
    editMenu_->raise();
    editMenu_->showHide();
}

// The table's "editing" property is the one place that holds the edit state, so the screen has no
// second flag to keep in step; unset counts as false.
bool ConversationVC::isEditing() const { return table_->property("editing").toBool(); }

void ConversationVC::enterEditMode()
{
    if (editMenu_)
        editMenu_->show(false);
    table_->setProperty("editing", true);
    composer_->showMessageBar(false, 1);
    composer_->setContentViewRectWhenToolbarHidden(false);
    // The same top bar button that opened the edit menu now leaves edit mode; leaveEditMode puts
    // it back through setTopBarButtons.
    if (const auto bar = topBar(); bar && visible_)
        bar->setRightButtonAction(
            this, QStringLiteral("leaveEditMode"), [this] { leaveEditMode(); },
            MessagingImages::named(QStringLiteral("details_icon")));
    // Cells already on screen are switched directly, which keeps the scroll position and saves a
    // rebuild.
    for (int row = 0; row < table_->rowCount(); ++row)
        if (auto* cell = qobject_cast<ConversationViewCell*>(table_->cellWidget(row, 0)))
            cell->setEditing(true, false);
    composer_->resignFirstResponder();
}

void ConversationVC::leaveEditMode()
{
    table_->setProperty("editing", false);
    composer_->showMessageBar(true, 1);
    composer_->setContentViewRect();
    setTopBarButtons();
    // Clears the marks of the whole loaded list, not just the rows in view. onDelete and onForward
    // must therefore read the marks before they call this method. The lock guards against changes
    // from other threads.
    if (const auto source = datasource_->source()) {
        std::lock_guard guard(source->lock());
        for (qint64 i = 0; i < source->count(); ++i)
            if (const auto message = source->objectAtIndex(i))
                SmsUIData::smsUiDataFor(message.get())->selected = false;
    }
    for (int row = 0; row < table_->rowCount(); ++row)
        if (auto* cell = qobject_cast<ConversationViewCell*>(table_->cellWidget(row, 0)))
            cell->setEditing(false, false);
}

void ConversationVC::toggleRow(qint64 row)
{
    if (!isEditing())
        return;
    const auto message = datasource_->messageAtRow(row);
    if (!message)
        return;
    // The mark belongs to the message and not to its row, so it survives the rebuild below and
    // rows shifting when messages arrive.
    const auto data = SmsUIData::smsUiDataFor(message.get());
    data->selected = !data->selected;
    refreshViewAndScrollToEnd(false, false);
}

// Removes the marked messages first, then leaves edit mode, which would have wiped the marks, and
// lets afterRemoval decide whether the screen stays.
void ConversationVC::onDelete()
{
    if (!smsContact_)
        return;
    smsContact_->markAllMessagesAsRead();
    signalBadge(kBadgeKey);
    const auto list = smsContact_->messages();
    {
        std::lock_guard guard(list->lock());
        // Goes from the end to the start because a removal shifts the rows after it. With rows 1
        // and 2 marked, going upwards would remove row 1, move row 2 into its place and skip it.
        for (qint64 i = list->count() - 1; i >= 0; --i)
            if (const auto sms = list->objectAtIndex(i); sms && SmsUIData::smsUiDataFor(sms.get())->selected)
                list->removeObject(sms);
    }
    leaveEditMode();
    afterRemoval();
}

// Joins the marked texts in list order, one per line, into a single new message: "a", a file and
// "b" become "a" and "b" on two lines, and the file is left out. A file goes when no text is
// marked, and of several files just the last.
void ConversationVC::onForward()
{
    if (!smsContact_ || smsContact_->messages()->count() == 0) {
        leaveEditMode();
        return;
    }
    QStringList texts;
    SmsRef markedAttachment;
    const auto list = smsContact_->messages();
    {
        std::lock_guard guard(list->lock());
        for (qint64 i = 0; i < list->count(); ++i) {
            const auto sms = list->objectAtIndex(i);
            if (!sms)
                continue;
            const auto data = SmsUIData::smsUiDataFor(sms.get());
            if (!data->selected)
                continue;
            data->selected = false;
            if (AttachmentHelper::isThisAttachment(sms->text()))
                markedAttachment = sms;
            else
                texts << sms->text();
        }
    }
    leaveEditMode();
    const QString combined = texts.join(QLatin1Char('\n'));
    if (!combined.isEmpty()) {
        auto* next = new ConversationVC;
        next->newMessage(combined, QString());
        next->setForwarding(true);
        pushScreen(next);
        return;
    }
    // Only marked messages go: with no marked text, the last marked attachment.
    if (markedAttachment)
        forwardButtonTapped(markedAttachment);
}

void ConversationVC::onClearAll()
{
    if (editMenu_)
        editMenu_->show(false);
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("clearAllSheet"));
    box.setText(QString());
    QPushButton* clear = box.addButton(widgets::localized("Clear All Messages"), QMessageBox::DestructiveRole);
    box.addButton(widgets::localized("Cancel"), QMessageBox::RejectRole);
    // Blocks until the user answers. Closing the box with Escape counts as Cancel, so the messages
    // go after an explicit click alone.
    box.exec();
    if (box.clickedButton() == clear)
        clearAll();
}

// Empties the conversation, removes it from the store and detaches the table from it before the
// refresh, so no stale rows are drawn.
void ConversationVC::clearAll()
{
    if (smsContact_) {
        smsContact_->removeAllMessages();
        if (const auto manager = store())
            manager->removeConversation(smsContact_);
    }
    datasource_->setSource(nullptr);
    refreshViewAndScrollToEnd(false, false);
    closeScreen();
    signalBadge(kBadgeKey);
    signalBadge(kGroupBadgeKey);
}

// Account and network are checked before anything on the screen changes, so a refused call leaves
// the menu and keyboard as they were. The party is turned into a SIP URL for the call maker.
void ConversationVC::onCall(bool video)
{
    if (!calling::ValidationCenter::defaultAccountExists() || !calling::ValidationCenter::networkNeededBeforeCall(-1))
        return;
    if (editMenu_)
        editMenu_->show(false);
    composer_->resignFirstResponder();
    if (!smsContact_)
        return;
    const QString url
        = core::Transform::transform(smsContact_->encodedFromTo(), messaging::kMessageCenterFromToSipurl).toString();
    calling::CallMaker maker;
    maker.setNumber(url);
    maker.setParentViewController(parentWidget());
    if (video)
        maker.makeSipVideoCall();
    else
        maker.makeSipAudioCall();
}

void ConversationVC::hideMenus()
{
    if (auto* menu = attachmentMenu(); menu && menu->isShown())
        menu->show(false);
}

// Navigation.

void ConversationVC::pushScreen(QWidget* screen)
{
    // Emitted before the stack is looked up, so listeners learn of the new screen even when there
    // is no stack.
    emit screenPushed(screen);
    if (widgets::ScreenStack* stack = widgets::ScreenStack::of(this)) {
        stack->pushScreen(screen, true);
        return;
    }
    // Outside a page (a test, a tool) the screen is a window of its own, gone when closed.
    if (!screen->parent()) {
        screen->setParent(this, Qt::Window);
        screen->setAttribute(Qt::WA_DeleteOnClose);
    }
}

void ConversationVC::closeScreen()
{
    emit closeRequested();
    // Pops just when this screen is on top; otherwise the pop would take away a screen lying above
    // it. The signal goes out in either case.
    if (widgets::ScreenStack* stack = widgets::ScreenStack::of(this); stack && stack->topScreen() == this)
        stack->popScreen(true);
}

// Turns raw mouse events on the table into taps, row marks and pulls. A press notes where the drag
// and the scroll bar began, moves follow a pull past the top, and the release decides between a
// load and a tap.
bool ConversationVC::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            // A tap beside the open attachment menu only closes it.
            if (auto* menu = attachmentMenu(); menu && menu->isShown()) {
                menu->show(false);
                // Swallowing the press also leaves dragging_ off, so the matching release does not
                // open a message menu.
                return true;
            }
            const auto* mouse = static_cast<QMouseEvent*>(event);
            dragging_ = true;
            dragStart_ = mouse->position().toPoint();
            dragStartValue_ = table_->verticalScrollBar()->value();
            composer_->resignFirstResponder();
            if (isEditing()) {
                const QModelIndex index = table_->indexAt(dragStart_);
                if (index.isValid())
                    toggleRow(index.row());
                // The row is marked on the press. The release that follows reaches
                // handleLongPress, which returns at once in edit mode.
                return true;
            }
            break;
        }
        case QEvent::MouseMove:
            if (dragging_) {
                const int dy = static_cast<QMouseEvent*>(event)->position().toPoint().y() - dragStart_.y();
                // Dragging down gives a positive dy: from scroll value 0, a drag of 60 pixels down
                // gives an offset of -60. A drag that began further down the list does not count
                // as a pull, even if it reaches the top.
                const int offset = dragStartValue_ - dy;
                if (offset < 0 && dragStartValue_ == 0) {
                    // Pulled past the top: the header follows the finger.
                    table_->setProperty("pullOffset", offset);
                    placeHeader();
                    scrollViewDidScroll(offset, true);
                }
            }
            break;
        case QEvent::MouseButtonRelease: {
            if (!dragging_)
                break;
            dragging_ = false;
            const QPoint end = static_cast<QMouseEvent*>(event)->position().toPoint();
            const int offset = table_->property("pullOffset").toInt();
            if (offset < 0) {
                scrollViewDidEndDragging(offset);
                // If a load has begun, the header stays pulled out to show "Loading..." and
                // refreshAfterLoadMore puts it back; otherwise it returns at once.
                if (!isLoading_) {
                    table_->setProperty("pullOffset", 0);
                    placeHeader();
                }
            } else if ((end - dragStart_).manhattanLength() < 6) {
                // Less than 6 pixels of movement, across plus down, is a tap: 3 across and 2 down
                // makes 5 and opens the menu, 3 and 3 makes 6 and does not.
                handleLongPress(end);
            }
            break;
        }
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace messaging
