#include "messaging/ui/ConversationBuddyListVC.h"

#include "calling/ValidationCenter.h"
#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/Log.h"
#include "media/AppSounds.h"
#include "messaging/FromToTransformer.h"
#include "messaging/SipSimpleMsgManager.h"
#include "messaging/ui/BuddyViewCell.h"
#include "messaging/ui/ConversationVC.h"
#include "messaging/ui/MessagingImages.h"
#include "sip/SIP.h"
#include "widgets/ScreenStack.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/TopBarControl.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

Q_DECLARE_METATYPE(std::shared_ptr<messaging::AttachmentDelegate>)

namespace messaging {

namespace {

const QString kBadgeKey = QStringLiteral("bk_sipMsg");
const QString kBadgesKey = QStringLiteral("BadgesManager.instance");

std::shared_ptr<core::BadgesManager> badges() { return core::Askable::askFor<core::BadgesManager>(kBadgesKey); }

void signalBadge()
{
    if (const auto manager = badges())
        manager->signalChange(kBadgeKey);
}

ConversationBuddyListVC::PeopleChangeSource& peopleChanges()
{
    static ConversationBuddyListVC::PeopleChangeSource source;
    return source;
}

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

// The store's listener: its calls come on the delivering thread and go on on the GUI thread.
class ConversationBuddyListVC::Bridge : public SipSimpleMsgListenerProtocol {
public:
    explicit Bridge(ConversationBuddyListVC* screen)
        : screen(screen)
    {
    }
    void onNewSipSimpleSms(const SmsRef& sms) override
    {
        post([sms](ConversationBuddyListVC* s) { s->onNewSipSimpleSms(sms); });
    }
    void onUpdateSipSimpleSms(const SmsRef& sms) override
    {
        post([sms](ConversationBuddyListVC* s) { s->onUpdateSipSimpleSms(sms); });
    }
    void post(std::function<void(ConversationBuddyListVC*)> work)
    {
        QPointer<ConversationBuddyListVC> target = screen;
        QMetaObject::invokeMethod(
            qApp,
            [target, work = std::move(work)] {
                if (target)
                    work(target);
            },
            Qt::QueuedConnection);
    }
    QPointer<ConversationBuddyListVC> screen;
};

// "bk_sipMsg": the store's unread count, asked again until the store exists.
class ConversationBuddyListVC::Badge : public core::BadgeInfoProvider {
public:
    QString badgeKey() const override { return kBadgeKey; }
    qint64 currentBadgeValue() override
    {
        const auto store = core::Askable::askFor<SipSimpleMsgManager>(kMessageCenterKey);
        if (store)
            return store->countOfUnreadMessages();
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
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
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
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) { openRow(row, searching_); });
    toolBar_ = new QWidget(this);
    toolBar_->setStyleSheet(QStringLiteral("background: rgb(60, 66, 80);"));
    const auto makeButton = [this](const char* image, const char* name) {
        auto* button = new QPushButton(toolBar_);
        button->setIcon(QPixmap::fromImage(MessagingImages::named(QString::fromLatin1(image))));
        button->setIconSize(QSize(28, 28));
        button->setFlat(true);
        button->setToolTip(widgets::localized(name));
        return button;
    };
    toolBtnLeft_ = makeButton("pen_icon_white.png", "Edit");
    toolBtnRight_ = makeButton("chat_small.png", "New Message");
    toolBtnRight2_ = makeButton("group_chat_small.png", "New group chat");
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
    reloadRowsTimer_ = new QTimer(this);
    reloadRowsTimer_->setSingleShot(true);
    reloadRowsTimer_->setInterval(kReloadDelayMs);
    connect(reloadRowsTimer_, &QTimer::timeout, this, [this] { reloadTable(); });

    if (const auto manager = badges())
        manager->registerProvider(badge_, true);
    if (peopleChanges()) {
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
    if (const auto manager = store())
        manager->addListener(bridge_);
    resize(320, 436);
    setEditBarButtonItems();
}

ConversationBuddyListVC::~ConversationBuddyListVC()
{
    bridge_->screen = nullptr;
    if (const auto manager = store())
        manager->removeListener(bridge_);
    if (const auto manager = badges())
        manager->unregisterProvider(badge_);
}

void ConversationBuddyListVC::setPeopleChangeSource(PeopleChangeSource source) { peopleChanges() = std::move(source); }

std::shared_ptr<SipSimpleMsgManager> ConversationBuddyListVC::store() const
{
    return core::Askable::askFor<SipSimpleMsgManager>(kMessageCenterKey);
}

QString ConversationBuddyListVC::partyKey(const QString& party)
{
    // The hub and the list share one key: the address, so a renamed peer finds its screen.
    return FromToTransformer::sipUrlOf(party);
}

std::shared_ptr<AttachmentDelegate> ConversationBuddyListVC::changesListenerFor(const QString& fromWho,
                                                                                const QString& subType)
{
    if (subType != QLatin1String("AttachmentItem") && subType != QLatin1String("SipSimpleSms"))
        LOGE("Wrong subtype!");
    const QVariant entry = openConversations_.objectForKey(partyKey(fromWho));
    return entry.isValid() ? entry.value<std::shared_ptr<AttachmentDelegate>>() : nullptr;
}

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

void ConversationBuddyListVC::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    reloadRowsTimer_->stop();
}

void ConversationBuddyListVC::afterAppear()
{
    const auto manager = store();
    if (!manager) {
        LOGE("Uppss no SipSimpleMsgManager found!");
        return;
    }
    // The screen may be made before the store; listening twice is harmless.
    manager->addListener(bridge_);
    rebuildList(false);
    signalBadge();
    reloadTable();
    setEditBarButtonItems();
    setEditing(false);
    if (const auto bar = core::Askable::askFor<widgets::TopBarControl>(QStringLiteral("dorvoViews.topBar"));
        bar && isVisible())
        bar->setMode(0);
}

void ConversationBuddyListVC::rebuildList(bool sort)
{
    const auto manager = store();
    if (!manager) {
        LOGE("Uppss no SipSimpleMsgManager found!");
        return;
    }
    buddyList_ = manager->allConversations();
    if (sort)
        std::stable_sort(buddyList_.begin(), buddyList_.end(),
                         [](const ContactRef& a, const ContactRef& b) { return a->latestDate() > b->latestDate(); });
}

BuddyViewCell* ConversationBuddyListVC::cellAt(int row) const
{
    return qobject_cast<BuddyViewCell*>(table_->cellWidget(row, 0));
}

void ConversationBuddyListVC::reloadTable()
{
    ++reloadCount_;
    const QList<ContactRef>& rows = searching_ ? filteredBuddies_ : buddyList_;
    table_->clearContents();
    table_->setRowCount(int(rows.size()));
    const int height = widgets::Environment::isTablet() ? BuddyViewCell::kTabletHeight : BuddyViewCell::kPhoneHeight;
    for (int row = 0; row < rows.size(); ++row) {
        table_->setRowHeight(row, height);
        auto* cell = new BuddyViewCell;
        if (searching_)
            cell->setFilteringText(filteringText_);
        cell->setBuddy(rows[row]);
        cell->setDeletable(innerEditing_ && editing_);
        connect(cell, &BuddyViewCell::deleteRequested, this, [this](BuddyViewCell* which) {
            for (int r = 0; r < table_->rowCount(); ++r)
                if (table_->cellWidget(r, 0) == which) {
                    QMetaObject::invokeMethod(
                        this, [this, r] { deleteRow(r, searching_); }, Qt::QueuedConnection);
                    return;
                }
        });
        cell->resize(table_->viewport()->width(), height);
        table_->setCellWidget(row, 0, cell);
    }
}

void ConversationBuddyListVC::reloadRows()
{
    if (reloadRowsTimer_->isActive())
        return;
    reloadRowsTimer_->start();
}

void ConversationBuddyListVC::setEditBarButtonItems()
{
    toolBtnLeft_->setIcon(QPixmap::fromImage(MessagingImages::named(QStringLiteral("pen_icon_white.png"))));
    toolBtnLeft_->setVisible(!buddyList_.isEmpty());
    toolBtnRight2_->setVisible(widgets::buildSetting(QStringLiteral("groupChat.enabled")).toBool());
    toolBtnRight_->setIcon(QPixmap::fromImage(MessagingImages::named(QStringLiteral("chat_small.png"))));
    toolBtnRight_->setVisible(true);
}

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
}

void ConversationBuddyListVC::onEditPressed()
{
    innerEditing_ = true;
    setEditing(true);
}

void ConversationBuddyListVC::onDonePressed()
{
    innerEditing_ = false;
    setEditing(false);
}

bool ConversationBuddyListVC::peerIsShown(const SmsRef& sms) const
{
    const widgets::ScreenStack* stack = widgets::ScreenStack::of(this);
    const auto* top = stack ? qobject_cast<const ConversationVC*>(stack->topScreen()) : nullptr;
    if (!top || !top->smsContact())
        return false;
    return partyKey(top->smsContact()->encodedFromTo()) == partyKey(sms->fromWho());
}

void ConversationBuddyListVC::onNewSipSimpleSms(const SmsRef& sms)
{
    if (!sms)
        return;
    // Keeps an open screen of the peer in the cache.
    (void)openConversations_.objectForKey(partyKey(sms->type() == ssstOutcomingSMS ? sms->toWho() : sms->fromWho()));
    rebuildList(false);
    if (searching_)
        filterWith(filteringText_);
    else
        reloadTable();
    setEditBarButtonItems();
    setEditing(false);
    if (!peerIsShown(sms))
        signalBadge();
    const QString sound = sip::SIP::bundleSound(QStringLiteral("notify"));
    if (soundPlayer_)
        soundPlayer_(sound);
    else if (!sound.isEmpty())
        media::AppSounds::playShortSound(sound);
}

void ConversationBuddyListVC::onUpdateSipSimpleSms(const SmsRef&)
{
    reloadTable();
    signalBadge();
}

void ConversationBuddyListVC::push(QWidget* screen)
{
    emit screenOpened(screen);
    if (widgets::ScreenStack* stack = widgets::ScreenStack::of(this))
        stack->pushScreen(screen, true);
}

ConversationVC* ConversationBuddyListVC::openRow(int row, bool fromSearch)
{
    const QList<ContactRef>& rows = fromSearch ? filteredBuddies_ : buddyList_;
    if (row < 0 || row >= rows.size())
        return nullptr;
    const ContactRef contact = rows[row];
    auto* screen = new ConversationVC;
    screen->setSmsContact(contact);
    if (fromSearch && row < foundedMessages_.size()) {
        const qint64 index = screen->indexOfMessage(foundedMessages_[row].get());
        if (index != SMSListDatasource::kNotFound)
            screen->setRowToScroll(index);
    }
    screen->setSearching(fromSearch);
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
    auto* screen = new ConversationVC;
    screen->setNewMessageMode(true);
    push(screen);
    return screen;
}

void ConversationBuddyListVC::deleteRow(int row, bool fromSearch)
{
    const QList<ContactRef>& rows = fromSearch ? filteredBuddies_ : buddyList_;
    if (row < 0 || row >= rows.size())
        return;
    const ContactRef contact = rows[row];
    const auto manager = store();
    if (!manager) {
        LOGE("Uppss no SipSimpleMsgManager found!");
        return;
    }
    manager->removeConversation(contact);
    buddyList_.removeAll(contact);
    if (fromSearch) {
        const qsizetype at = filteredBuddies_.indexOf(contact);
        if (at >= 0) {
            filteredBuddies_.removeAt(at);
            if (at < foundedMessages_.size())
                foundedMessages_.removeAt(at);
        }
    }
    if (buddyList_.isEmpty())
        setEditing(false);
    table_->removeRow(row);
    setEditBarButtonItems();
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
    box.exec();
    if (box.clickedButton() == clear)
        clearAll();
}

void ConversationBuddyListVC::clearAll()
{
    const auto manager = store();
    if (!manager) {
        LOGE("Uppss no SipSimpleMsgManager found!");
        return;
    }
    manager->removeAllConversations();
    buddyList_.clear();
    setEditBarButtonItems();
    setEditing(false);
    reloadTable();
    if (const auto counter = badges())
        counter->signalChange(kBadgeKey, 0);
    afterAppear();
}

void ConversationBuddyListVC::searchBegins()
{
    searching_ = true;
    for (const ContactRef& contact : buddyList_)
        contact->messages()->loadAll();
}

void ConversationBuddyListVC::filterWith(const QString& text)
{
    filteringText_ = text;
    filteredBuddies_.clear();
    foundedMessages_.clear();
    for (const ContactRef& contact : buddyList_)
        if (const SmsRef found = contact->messages()->findMessageContainingText(text)) {
            foundedMessages_ << found;
            filteredBuddies_ << contact;
        }
    reloadTable();
}

void ConversationBuddyListVC::searchEnds()
{
    if (!searching_)
        return;
    searching_ = false;
    for (const ContactRef& contact : buddyList_)
        contact->messages()->unloadAll();
    filteredBuddies_.clear();
    foundedMessages_.clear();
    filteringText_.clear();
    reloadTable();
}

} // namespace messaging
