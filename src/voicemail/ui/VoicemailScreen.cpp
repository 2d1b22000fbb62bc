/*
 * Shows the account's voicemail as two panels, new and old, above a call button. With type 1 the
 * panels carry counts; with type 2 they open lists. Records flow from the manager through
 * divideMessages(), which splits them by status and remembers their positions, to reloadTable(),
 * which makes the cells. A click takes the way back: row to position to manager call, followed by
 * a rebuild, since positions change with the list. Manager and account events arrive through two
 * delegate objects, and the widgets are touched on the GUI thread only.
 */
#include "voicemail/ui/VoicemailScreen.h"

#include "voicemail/VoicemailMWINotify.h"
#include "voicemail/VoicemailManager.h"
#include "voicemail/ui/VoicemailCellExp.h"
#include "voicemail/ui/VoicemailImages.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "calling/Keys.h"
#include "calling/ValidationCenter.h"
#include "contacts/ContactV2.h"
#include "core/Askable.h"
#include "core/GuiThread.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "voicemail/Keys.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ImageView.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/Keys.h"
#include "widgets/PageNavigation.h"
#include "widgets/PlainLabel.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenSupport.h"
#include "widgets/TopBarControl.h"
#include "widgets/UnderlayedStripe.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace voicemail_ui {

namespace {

// These serve both as the tag of a list page and as message status; didSelectRow() passes a
// literal 2 when it moves a heard message to the old ones.
constexpr int kNewList = 1;
constexpr int kOldList = 2;

// Passes the manager's events on to the screen. It is a shared object of its own, so it can
// outlive the widget; the QPointer is null by then and a late event does nothing.
class Observer : public voicemail::VoicemailManagerDelegate {
public:
    explicit Observer(VoicemailScreen* screen)
        : screen(screen)
    {
    }
    void receivedNewVoicemailMessage() override
    {
        core::assertGuiThread("VoicemailScreen::receivedNewVoicemailMessage");
        if (screen)
            screen->rebuildView();
    }
    void voicemailTypeChanged() override
    {
        core::assertGuiThread("VoicemailScreen::voicemailTypeChanged");
        if (screen)
            screen->rebuildView();
    }

private:
    QPointer<VoicemailScreen> screen;
};

// Does the same for account events. run() holds the thread check and the test for a vanished
// screen in one place, so a new event needs only its one-line forward.
class AccountsFollower : public accounts::MembersManagerDelegateProtocol {
public:
    explicit AccountsFollower(VoicemailScreen* screen)
        : screen(screen)
    {
    }
    void addAccount(const std::shared_ptr<accounts::Member>& account) override
    {
        run([account](VoicemailScreen& s) { s.addAccount(account); });
    }
    void removeAccountWithUID(int uid) override
    {
        run([uid](VoicemailScreen& s) { s.removeAccountWithUID(uid); });
    }
    void accountReloadedWithUID(int uid) override
    {
        run([uid](VoicemailScreen& s) { s.accountReloadedWithUID(uid); });
    }
    void setDefaultAccount(const std::shared_ptr<accounts::Member>& account) override
    {
        run([account](VoicemailScreen& s) { s.setDefaultAccount(account); });
    }

private:
    // The screen and the accounts manager belong to the GUI thread.
    void run(std::function<void(VoicemailScreen&)> work)
    {
        core::assertGuiThread("VoicemailScreen accounts follower");
        if (screen)
            work(*screen);
    }
    QPointer<VoicemailScreen> screen;
};

// Looks the caller up by an inexact number match. The picture of the whole contact is preferred to
// that of the single matched entry. With no match the null image makes the cell fall back to its
// own avatar.
QImage pictureOf(const QString& number)
{
    const auto item
        = core::as<contacts::ContactV2Subaccount>(core::Transform::transform(number, calling::kCtxCoreContactInexact));
    if (!item)
        return {};
    const auto contact = item->parentContact();
    return contact ? contact->avatarButNoDefault() : item->avatarButNoDefault();
}

QLabel* label(const QString& text, QWidget* parent, int pixels, bool bold = false)
{
    auto* l = widgets::plainLabel(text, parent);
    QFont font = l->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    l->setFont(font);
    return l;
}

} // namespace

VoicemailScreen::VoicemailScreen(QWidget* parent)
    : VoicemailScreen(core::Askable::askFor(voicemail::kVoicemailMgrInstance),
                      core::Askable::askFor(accounts::kAccountsMgrInstance), parent)
{
}

// The widgets must exist before the delegates are registered, because an event leads to
// rebuildView(), which shows and hides them. Either service may be null: without accounts nothing
// is followed, and without a manager the type counts as 0 and the two message panels stay hidden.
VoicemailScreen::VoicemailScreen(std::shared_ptr<voicemail::VoicemailManager> managerIn,
                                 std::shared_ptr<accounts::MembersManager> accountsIn, QWidget* parent)
    : QWidget(parent)
    , manager(std::move(managerIn))
    , accountsManager(std::move(accountsIn))
{
    setObjectName(QStringLiteral("VoicemailScreen"));
    setupView();
    accountsFollower = std::make_shared<AccountsFollower>(this);
    if (accountsManager)
        accountsManager->addDelegate(accountsFollower);
    observer = std::make_shared<Observer>(this);
    if (manager)
        manager->addVoicemailObserver(observer);
    else
        LOGW("No voicemail service: the voicemail page stays empty");
    // The type is settled before the first rebuild, which chooses the layout by it. setVoicemail()
    // does nothing without an account, so the rebuild after it is needed for that case.
    setVoicemail();
    rebuildView();
}

VoicemailScreen::~VoicemailScreen()
{
    if (accountsManager)
        accountsManager->removeDelegate(accountsFollower);
}

QString VoicemailScreen::badgeKey() const { return voicemail::kVoicemailBadgeKey; }

qint64 VoicemailScreen::currentBadgeValue()
{
    // The service counts; the page only names the key for its button.
    return manager ? manager->newVoiceMessages() : noValue;
}

QListWidget* VoicemailScreen::tableView() const { return tableView_; }

QLabel* VoicemailScreen::headerLabel() const { return headerLabel_; }

void VoicemailScreen::registerScreen()
{
    widgets::ScreenRegistry::registerScreen(QStringLiteral("VoicemailScreen"), [] { return new VoicemailScreen(); });
}

// Makes one 300 by 50 panel and hands its parts back through the pointers; `number` may be null
// for a panel without a count. The button is created last and so lies over the labels, which makes
// the whole panel clickable. The result is really an ImageView, and showEvent() casts it back on
// that promise.
QWidget* VoicemailScreen::panel(const QString& text, QLabel** title, QLabel** number, QPushButton** button, int y)
{
    auto* view = new widgets::ImageView(this);
    view->setGeometry(10, y, 300, 50);
    *title = label(text, view, 17, true);
    (*title)->setStyleSheet(QStringLiteral("color: white;"));
    (*title)->setGeometry(14, 12, 200, 26);
    if (number) {
        *number = label(QStringLiteral("0"), view, 20, true);
        (*number)->setStyleSheet(QStringLiteral("color: white;"));
        (*number)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        (*number)->setGeometry(200, 10, 86, 30);
    }
    *button = new QPushButton(view);
    (*button)->setFlat(true);
    (*button)->setAccessibleName(text);
    (*button)->setGeometry(0, 0, 300, 50);
    (*button)->setIcon(QIcon(QPixmap::fromImage(VoicemailImages::named(QStringLiteral("details_icon")))));
    (*button)->setStyleSheet(QStringLiteral("QPushButton { text-align: right; padding-right: 12px; border: none; }"));
    return view;
}

void VoicemailScreen::setupView()
{
    // Positions are fixed for a page of 320 by 436, without a layout. The message panels at y = 56
    // and 116 are 50 high, which leaves 10 between them.
    resize(320, 436);
    stripe_ = widgets::UnderlayedStripe::withDefaultStyle(this);
    stripe_->setGeometry(0, 0, 320, 40);
    stripe_->setLeftBackgroundImage(VoicemailImages::named(QStringLiteral("title_gradient")));
    stripe_->setRightBackgroundImage(VoicemailImages::named(QStringLiteral("title_tag")));
    stripe_->setSeamImage(VoicemailImages::named(QStringLiteral("title_seam")));
    stripe_->setLeftImage(VoicemailImages::named(QStringLiteral("voicemail_small")));
    stripe_->setRightText(widgets::localized("voicemail"));
    unreadRoundedView_ = panel(widgets::localized("New/Unheard"), &unreadLabel_, &unheardVoicemailsNumber_,
                               &unheardVoicemailsButton_, 56);
    oldRoundedView_ = panel(widgets::localized("Old"), &oldLabel_, &oldVoicemailsNumber_, &oldVoicemailsButton_, 116);
    // A count alone says nothing to a screen reader.
    unheardVoicemailsNumber_->setAccessibleName(widgets::localized("New/Unheard messages"));
    oldVoicemailsNumber_->setAccessibleName(widgets::localized("Old messages"));
    showCounts();
    QWidget* callView = panel(widgets::localized("Call"), &callLabel_, nullptr, &callButton_, 186);
    callButton_->setIcon(QIcon());
    callButton_->setObjectName(QStringLiteral("callVoicemailButton"));
    callView->setObjectName(QStringLiteral("callRoundedView"));
    connect(unheardVoicemailsButton_, &QPushButton::clicked, this, [this] { unreadButtonPressed(); });
    connect(oldVoicemailsButton_, &QPushButton::clicked, this, [this] { oldButtonPressed(); });
    connect(callButton_, &QPushButton::clicked, this, [this] { callVoicemailButtonPressed(); });
}

void VoicemailScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming back to this page re-arms toggleTableWithType(), which opens no second list until
    // then.
    isToggled_ = false;
    if (const auto customizer = widgets::GUICustomizer::fromRegistry()) {
        customizer->customizeAppBackground(this);
        for (QWidget* view : {unreadRoundedView_, oldRoundedView_, callButton_->parentWidget()})
            customizer->customizeSquareView(static_cast<widgets::ImageView*>(view));
    }
    // The texts are set again so that a language changed while the page was hidden takes effect.
    unreadLabel_->setText(widgets::localized("New/Unheard"));
    oldLabel_->setText(widgets::localized("Old"));
    callLabel_->setText(widgets::localized("Call"));
    // The old list puts its delete action on this shared bar, so it is taken off again when the
    // panels return.
    if (const auto bar = core::Askable::askFor(widgets::kDorvoViewsTopBar))
        bar->setRightButtonAction(nullptr, QString(), nullptr, QImage());
    // Without a default account there is nothing to count or list. The panels come back through
    // rebuildViewOnMainThread() once the type is no longer 0.
    if (!calling::ValidationCenter::defaultAccountExists()) {
        unreadRoundedView_->hide();
        oldRoundedView_->hide();
        return;
    }
    showCounts();
}

// Reads the counts stored as values on the account, not the message list, so they also serve a
// type 1 account. A missing account or value shows 0.
void VoicemailScreen::showCounts()
{
    const auto account = manager ? manager->environment().member(-1) : nullptr;
    widgets::showNamedLabelText(
        unheardVoicemailsNumber_,
        QString::number(account ? account->valueForKey(voicemail::kMwiNewMessages).toInt() : 0));
    widgets::showNamedLabelText(
        oldVoicemailsNumber_, QString::number(account ? account->valueForKey(voicemail::kMwiOldMessages).toInt() : 0));
}

void VoicemailScreen::setVoicemail()
{
    if (!manager)
        return;
    if (const auto account = manager->environment().member(-1))
        setVoicemailForUser(account, true);
}

// Translates the account's vmType into the manager's type by adding one: 0 or a missing value
// gives type 1, 1 gives type 2. Another value leaves the manager as it is. `markAsDefault` decides
// whether the account's voicemail becomes the current one or is merely created beside it.
void VoicemailScreen::setVoicemailForUser(const std::shared_ptr<accounts::Member>& account, bool markAsDefault)
{
    if (!manager || !account)
        return;
    const QVariant vmType = account->valueForKey(QStringLiteral("vmType"));
    const int value = vmType.isValid() ? vmType.toInt() : 0;
    if (value != 0 && value != 1)
        return;
    if (markAsDefault)
        manager->setVoicemail(value + 1, account->uid());
    else
        manager->createVoicemail(value + 1, account->uid());
    rebuildView();
}

// May be called from another thread: the work is then posted to the GUI thread, so the page is not
// yet rebuilt when this returns.
void VoicemailScreen::rebuildView()
{
    if (core::isGuiThread()) {
        rebuildViewOnMainThread();
        return;
    }
    core::postToScreen<VoicemailScreen>(this, [](VoicemailScreen* screen) { screen->rebuildViewOnMainThread(); });
}

// Chooses the layout by type. Type 0 hides both message panels; type 1 shows them with counts and
// no list buttons; type 2 shows the buttons in place of the counts and refills the lists. The call
// panel is left alone in each case.
void VoicemailScreen::rebuildViewOnMainThread()
{
    core::assertGuiThread("VoicemailScreen::rebuildViewOnMainThread");
    const int type = manager ? manager->getVoicemailTypeForAccount(-1) : 0;
    if (type == 0) {
        unreadRoundedView_->hide();
        oldRoundedView_->hide();
        return;
    }
    unreadRoundedView_->show();
    oldRoundedView_->show();
    const bool list = type == 2;
    unheardVoicemailsButton_->setVisible(list);
    oldVoicemailsButton_->setVisible(list);
    unheardVoicemailsNumber_->setVisible(!list);
    oldVoicemailsNumber_->setVisible(!list);
    if (!list) {
        // A hidden page can skip this, as showEvent() reads the counts again.
        if (isVisible())
            showCounts();
        return;
    }
    divideMessages(manager->getVoicemailsForAccount(-1), manager->getVoicemailInfoForAccount(-1));
    reloadTable();
}

// Splits the manager's list into new (status 1) and old (the rest), keeping for each row its
// position in the full list. It walks backwards, so the last record becomes the first row:
// statuses 1, 2, 1 give new rows at positions 2 and 0 and an old row at position 1.
void VoicemailScreen::divideMessages(const QList<QVariantMap>& records, const QList<int>& statuses)
{
    unreadVoicemails_.clear();
    oldVoicemails_.clear();
    unreadInfo_.clear();
    oldInfo_.clear();
    // Records and statuses come from two separate calls, so their lengths may differ; a record
    // without a status is left out.
    for (qsizetype i = std::min(records.size(), statuses.size()) - 1; i >= 0; --i) {
        if (statuses.at(i) == 1) {
            unreadVoicemails_.append(records.at(i));
            unreadInfo_.append(int(i));
        } else {
            oldVoicemails_.append(records.at(i));
            oldInfo_.append(int(i));
        }
    }
}

int VoicemailScreen::countAllMessagesWithType(int type) const
{
    return int(type == kNewList ? unreadVoicemails_.size() : oldVoicemails_.size());
}

QVariantMap VoicemailScreen::getDictionaryForType(int type, int index) const
{
    const QList<QVariantMap>& list = type == kNewList ? unreadVoicemails_ : oldVoicemails_;
    return index >= 0 && index < list.size() ? list.at(index) : QVariantMap();
}

// Turns a row of one list into a position in the manager's list, or -1 for a row that does not
// exist. The position holds only until the list changes, hence the rebuild after a move or delete.
int VoicemailScreen::getInfoForType(int type, int index) const
{
    const QList<int>& list = type == kNewList ? unreadInfo_ : oldInfo_;
    return index >= 0 && index < list.size() ? list.at(index) : -1;
}

QWidget* VoicemailScreen::toggleTableWithType(int type)
{
    // A second click before the panels are shown again gets a null page, so lists do not pile up.
    if (isToggled_)
        return nullptr;
    isToggled_ = true;
    QWidget* page = makeListPage(type);
    widgets::PageNavigation::push(page, this);
    reloadTable();
    if (const auto bar = core::Askable::askFor(widgets::kDorvoViewsTopBar)) {
        bar->setAuxLabelText(widgets::localized(type == kNewList ? "New" : "Old"));
        bar->setMode(1);
        if (type == kOldList)
            bar->setRightButtonAction(
                this, QStringLiteral("deleteOldMessages"), [this] { deleteOldMessages(); },
                VoicemailImages::named(QStringLiteral("details_icon")));
    }
    return page;
}

QWidget* VoicemailScreen::makeListPage(int type)
{
    // Both are set before reloadTable() runs below: the tag picks which list fills the table, and
    // a page opens without delete buttons even if the last one was left in editing.
    editing_ = false;
    tableTag_ = type;
    auto* page = new QWidget;
    page->setObjectName(type == kNewList ? QStringLiteral("newVoicemailList") : QStringLiteral("oldVoicemailList"));
    page->resize(size());
    if (const auto customizer = widgets::GUICustomizer::fromRegistry())
        customizer->customizeAppBackground(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    headerLabel_ = label(widgets::localized("No messages"), page, 15, true);
    QPalette red = headerLabel_->palette();
    red.setColor(QPalette::WindowText, QColor(190, 0, 0));
    headerLabel_->setPalette(red);
    headerLabel_->setContentsMargins(12, 6, 12, 6);
    // headerLabel_ and tableView_ now refer to this newest page, and reloadTable() fills only that
    // one.
    tableView_ = new QListWidget(page);
    tableView_->setProperty("tag", type);
    tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setResizeMode(QListView::Adjust);
    connect(tableView_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { didSelectRow(tableView_->row(item)); });
    column->addWidget(headerLabel_);
    column->addWidget(tableView_, 1);
    widgets::PageNavigation::push(page, this);
    reloadTable();
    if (const auto bar = core::Askable::askFor(widgets::kDorvoViewsTopBar)) {
        bar->setAuxLabelText(widgets::localized(type == kNewList ? "New" : "Old"));
        bar->setMode(1);
        if (type == kOldList)
            bar->setRightButtonAction(
                this, QStringLiteral("deleteOldMessages"), [this] { deleteOldMessages(); },
                VoicemailImages::named(QStringLiteral("details_icon")));
    }
    return page;
}

// Builds the rows anew from the divided lists rather than updating them. It is harmless before a
// list page has been opened, so rebuildViewOnMainThread() can call it at will.
void VoicemailScreen::reloadTable()
{
    if (!tableView_)
        return;
    const int type = tableTag_;
    const int count = countAllMessagesWithType(type);
    if (headerLabel_)
        headerLabel_->setText(count > 0 ? QStringLiteral("%1 %2").arg(count).arg(widgets::localized("messages"))
                                        : widgets::localized("No messages"));
    tableView_->clear();
    for (int row = 0; row < count; ++row) {
        auto* item = new QListWidgetItem(tableView_);
        item->setSizeHint(QSize(1, VoicemailCellExp::kHeight));
        auto* cell = new VoicemailCellExp(pictureOf);
        cell->setVoicemailDict(getDictionaryForType(type, row));
        cell->setDeletable(editing_);
        tableView_->setItemWidget(item, cell);
        // The row is looked up at the click and not captured as a number, so it is right even if
        // rows above have gone.
        connect(cell, &VoicemailCellExp::deleteTapped, this, [this, item] { commitDeleteRow(tableView_->row(item)); });
    }
}

// Deletes nothing itself: it switches the delete buttons on or off by rebuilding the rows. The
// deletion follows in commitDeleteRow() when a row's button is clicked.
void VoicemailScreen::deleteOldMessages()
{
    editing_ = !editing_;
    reloadTable();
}

bool VoicemailScreen::callVoicemailButtonPressed()
{
    return manager && manager->callVoicemailWithParentViewController(this, -1);
}

void VoicemailScreen::didSelectRow(int row)
{
    if (!manager || !tableView_)
        return;
    // The type comes from the clicked table's own tag, so the row is looked up in the list that
    // table was made for.
    const int type = tableView_->property("tag").toInt();
    const int position = getInfoForType(type, row);
    if (position < 0)
        return;
    const bool placed = manager->callVoicemailMessageAtIndex(position, this, -1);
    // Heard only when its call went out.
    if (type == kNewList && placed) {
        // Uses the position found before the call, so it has to come before the rebuild, which
        // numbers the rows afresh. If the call failed, the message stays new and can be tried
        // again.
        manager->moveVoicemailMessageAtIndex(position, 2, -1);
        rebuildView();
    }
}

void VoicemailScreen::commitDeleteRow(int row)
{
    // Only old messages can be deleted; a request from the new list ends here.
    if (!manager || tableTag_ != kOldList)
        return;
    const int position = getInfoForType(kOldList, row);
    if (position >= 0)
        manager->deleteVoicemailAtIndex(position, -1);
    // Runs even when no position was found, which brings a stale table back in line with the
    // manager.
    rebuildView();
}

void VoicemailScreen::setDefaultAccount(const std::shared_ptr<accounts::Member>& account)
{
    if (account)
        setVoicemailForUser(account, true);
    // setVoicemailForUser() rebuilds only when it accepts the vmType; this covers a null account
    // and other values.
    rebuildView();
}

void VoicemailScreen::addAccount(const std::shared_ptr<accounts::Member>& account)
{
    // The account is added beside the current one, so the page keeps showing the default account's
    // messages.
    if (account)
        setVoicemailForUser(account, false);
}

void VoicemailScreen::removeAccountWithUID(int uid)
{
    if (manager)
        manager->deleteVoicemailForAccount(uid);
    rebuildView();
}

// Applies a changed vmType to an account that already has its voicemail: "0" switches to type 1,
// "1" to type 2. The text is compared here, so a missing value keeps the present type, whereas
// setVoicemailForUser() counts it as 0.
void VoicemailScreen::accountReloadedWithUID(int uid)
{
    if (!manager)
        return;
    const auto account = manager->environment().member(uid);
    const QString vmType = account ? account->valueForKey(QStringLiteral("vmType")).toString() : QString();
    if (vmType == QLatin1String("0"))
        manager->changeVoicemailTypeTo(1, uid);
    else if (vmType == QLatin1String("1"))
        manager->changeVoicemailTypeTo(2, uid);
    rebuildView();
}

} // namespace voicemail_ui
