/*
 * Shows the call history as a list in which neighbouring calls with the same pair of addresses
 * share a row, with a switch between all and missed calls, editing, call-back and a details page.
 * Calls are read from the history service into recentCalls_, and reloadRows copies them to
 * shownCalls_, from which the table is built. Row numbers are resolved against shownCalls_, so the
 * table must be rebuilt whenever that list or the switch changes. Notices from the history and the
 * contacts go through a one-second timer, or wait while the user is editing.
 */
#include "history/ui/RecentsViewController.h"

#include "history/RecentCallState.h"
#include "history/ui/RecentCallController.h"
#include "history/ui/RecentsImages.h"
#include "history/ui/RecentsTableViewCell.h"

#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/DateFormat.h"
#include "core/GuiThread.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "history/Keys.h"
#include "platform/UserDefaults.h"
#include "widgets/FixedSegmentedControl.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ImageView.h"
#include "widgets/PageNavigation.h"
#include "widgets/RowControls.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace history_ui {

namespace {

constexpr int kToolBarHeight = 44;

bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Runs on the main thread, at once when already there.
void onMain(QObject* context, std::function<void()> work)
{
    if (onMainThread()) {
        work();
        return;
    }
    // The work runs later in the thread of the context object; Qt drops it if that object is
    // destroyed first.
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

// Passes history notices on to the screen. It holds the screen by QPointer, so a listener that
// outlives the screen does nothing.
class HistoryListener : public history::RecentsManagerListener {
public:
    explicit HistoryListener(RecentsViewController* screen)
        : screen(screen)
    {
    }
    void onNewRecents(const std::optional<QList<history::Recent2Call>>&) override
    {
        QPointer<RecentsViewController> target = screen;
        if (target)
            onMain(target, [target] {
                // Checked again because queued work may run after the screen has gone.
                if (target)
                    target->onNewRecents();
            });
    }
    void onRemoveRecents(const QList<history::Recent2Call>&) override
    {
        // Only the badge is told. The screen takes the calls it deletes out of its own lists
        // itself.
        if (const auto badges = core::Askable::askFor(core::kBadgesManagerInstance))
            badges->signalChange(RecentsViewController::badgeKeyName);
    }

private:
    QPointer<RecentsViewController> screen;
};

// Treats added, changed and removed contacts alike: which contacts they were does not matter,
// since a redraw looks up the contact of each row again.
class ContactsFollower : public contacts::ContactV2Observer {
public:
    explicit ContactsFollower(RecentsViewController* screen)
        : screen(screen)
    {
    }
    void onContactsChanged(const QList<contacts::ContactRef>&) override { redraw(); }
    void onAddContacts(const QList<contacts::ContactRef>&) override { redraw(); }
    void onRemoveContacts(const QList<contacts::ContactRef>&) override { redraw(); }

private:
    void redraw()
    {
        // Called under the store's observer lock: only queue.
        QPointer<RecentsViewController> target = screen;
        // Queued even when already on the main thread, where onMain would run the work at once.
        if (target)
            QMetaObject::invokeMethod(
                target.data(),
                [target] {
                    if (target)
                        target->onContactsChanged();
                },
                Qt::QueuedConnection);
    }
    QPointer<RecentsViewController> screen;
};

// Keeps no count of its own: each request asks the registry, with 0 as the fallback.
class Badge : public core::BadgeInfoProvider {
public:
    QString badgeKey() const override { return RecentsViewController::badgeKeyName; }
    qint64 currentBadgeValue() override { return core::Askable::askForInt(history::kRecentCallsMgrUnchecked, 0); }
};

// Unanswered, busy and failed calls get the red outgoing arrow. Missed calls and any state not
// listed get the red incoming one.
QString iconName(qint32 state)
{
    switch (state) {
    case history::rcsInAswered: return QStringLiteral("incoming_icon");
    case history::rcsOutAnswered: return QStringLiteral("outgoing_icon");
    case history::rcsUnAnswered:
    case history::rcsBusy:
    case history::rcsFailed: return QStringLiteral("outgoing_failed_icon");
    default: return QStringLiteral("incoming_failed_icon");
    }
}

// A result that is not a string comes back as empty text, so callers need just one test before
// they fall back.
QString transformed(const QString& value, const char* purpose)
{
    const QVariant result = core::Transform::transform(value, QString::fromLatin1(purpose));
    return result.typeId() == QMetaType::QString ? result.toString() : QString();
}

// The contact of the address, as typed, through the dialing plan, or in national form.
contacts::SubaccountRef contactOf(const RecentsServices& services, const QString& address)
{
    if (!services.findContact)
        return nullptr;
    // The first hit wins. The exact address comes before the forms derived from it, and both of
    // those are made from the user part, not from one another.
    if (auto found = services.findContact(address))
        return found;
    const QString user = transformed(address, "sipCore.url.user");
    if (user.isEmpty())
        return nullptr;
    const QString planned = transformed(user, "dialPlan.number.transform");
    if (!planned.isEmpty())
        if (auto found = services.findContact(planned))
            return found;
    const QString national = transformed(user, "international.reverse.number.transform");
    return national.isEmpty() ? nullptr : services.findContact(national);
}

// The address after its scheme, as the raw call item shows it when no transformer is there.
QString rawCallItem(const QString& address)
{
    // A name-address ends with its URI in angle brackets; the name before it may hold any
    // character, "<" and ":" among them.
    QString uri = address;
    // Taking the last "<" skips those in the display name: "A<b: <sip:bob@host>" gives
    // "sip:bob@host" here and "bob@host" in the end.
    const qsizetype open = address.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = open >= 0 ? address.indexOf(QLatin1Char('>'), open) : -1;
    // Without a bracket pair both positions are -1, or only the closing one is, and the text stays
    // whole.
    if (close > open)
        uri = address.mid(open + 1, close - open - 1);
    const qsizetype colon = uri.indexOf(QLatin1Char(':'));
    const qsizetype at = uri.indexOf(QLatin1Char('@'));
    // A colon counts as the end of the scheme only if it comes before the "@". So
    // "sip:bob@host:5060" becomes "bob@host:5060", while "bob@host:5060", where the colon starts
    // the port, stays as it is.
    return colon >= 0 && (at < 0 || colon < at) ? uri.mid(colon + 1) : uri;
}

QToolButton* toolButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}

} // namespace

RecentsViewController::RecentsViewController(QWidget* parent)
    : RecentsViewController(RecentsServices::fromRegistry(), parent)
{
}

RecentsViewController::RecentsViewController(RecentsServices servicesIn, QWidget* parent)
    : QWidget(parent)
    , services(std::move(servicesIn))
{
    setObjectName(QStringLiteral("RecentsViewController"));
    contactsObserver = std::make_shared<ContactsFollower>(this);
    if (services.observeContacts)
        services.observeContacts(contactsObserver);
    badge = std::make_shared<Badge>();
    if (const auto badges = core::Askable::askFor(core::kBadgesManagerInstance))
        badges->registerProvider(badge, true);
    // The widgets and the timer must exist before the first fill, because segmentAction sets the
    // segment pictures and rebuilds the table.
    setupView();
    reloadArraies();
    // Chosen before the signal is connected, so the first fill comes from the direct call below
    // alone.
    segment_->setSelectedSegmentIndex(0);
    segmentAction(0);
    connect(segment_, &widgets::FixedSegmentedControl::valueChanged, this, &RecentsViewController::segmentAction);
    // Added last, so that a notice finds the screen complete.
    historyListener = std::make_shared<HistoryListener>(this);
    if (const auto manager = services.historyOrNull())
        manager->addListener(historyListener);
}

RecentsViewController::~RecentsViewController()
{
    // The service is looked up anew, not kept from the constructor, so it may be missing by now.
    if (const auto manager = services.historyOrNull())
        manager->removeListener(historyListener);
    if (const auto badges = core::Askable::askFor(core::kBadgesManagerInstance))
        badges->unregisterProvider(badge);
}

void RecentsViewController::registerScreen()
{
    widgets::ScreenRegistry::registerScreen(QStringLiteral("RecentsViewController"),
                                            [] { return new RecentsViewController(); });
}

void RecentsViewController::setupView()
{
    toolBar_ = new QWidget(this);
    toolBar_->setAutoFillBackground(true);
    QPalette bar = toolBar_->palette();
    bar.setColor(QPalette::Window, QColor(60, 64, 72));
    toolBar_->setPalette(bar);
    leftButton_ = toolButton(toolBar_);
    rightButton_ = toolButton(toolBar_);
    // The order of the segments matters: index 1 is what missedOnly takes as the missed calls.
    segment_ = new widgets::FixedSegmentedControl(QStringList{QString(), QString()}, toolBar_);
    // The segments show pictures only: a screen reader says what each one lists.
    segment_->segment(0)->setAccessibleName(widgets::localized("All calls"));
    segment_->segment(1)->setAccessibleName(widgets::localized("Missed calls"));
    tableView_ = new QListWidget(this);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setResizeMode(QListView::Adjust);
    widgets::readControlsInRows(tableView_);
    // The row is looked up at the time of the click, as an item's position is not fixed.
    connect(tableView_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { didSelectRow(tableView_->row(item)); });
    // Collects bursts of notices into one redraw; reloadTableView starts it.
    reloadRowsTimer_ = new QTimer(this);
    reloadRowsTimer_->setSingleShot(true);
    reloadRowsTimer_->setInterval(1000);
    connect(reloadRowsTimer_, &QTimer::timeout, this, &RecentsViewController::reloadRows);
    resize(320, 436);
    // Qt holds back the resize event of a hidden widget until it is shown, so the first layout is
    // done by hand.
    layoutView();
}

void RecentsViewController::layoutView()
{
    // At 320 x 436 the left button spans 4 to 68, the segments 90 to 230 and the right button 252
    // to 316, and the table gets the remaining height of 392.
    toolBar_->setGeometry(0, 0, width(), kToolBarHeight);
    leftButton_->setGeometry(4, 2, 64, 40);
    rightButton_->setGeometry(width() - 68, 2, 64, 40);
    segment_->setGeometry((width() - 140) / 2, 7, 140, 30);
    tableView_->setGeometry(0, kToolBarHeight, width(), std::max(0, height() - kToolBarHeight));
}

void RecentsViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutView();
}

// Refreshes recentCalls_ only. The table and shownCalls_ stay as they are until reloadRows, so
// taps in between still meet the rows on screen.
void RecentsViewController::reloadArraies()
{
    // A page shown without the history service stays empty rather than take the shell down.
    const auto manager = services.historyOrNull();
    if (!manager) {
        LOGE("Manager is nil in RecentsViewController");
        recentCalls_.clear();
        return;
    }
    QList<history::Recent2Call> calls = manager->listOfAllRecentCalls(kMaxCalls);
    // Stable, so calls that compare as equal keep the order the service gave them. The order
    // decides the rows, since runsOf joins only neighbours.
    std::stable_sort(calls.begin(), calls.end(), history::Recent2Call::compare);
    recentCalls_ = calls;
}

// Starts a new run whenever either address differs from the previous call's: A, A, B, A gives
// three rows, with two, one and one calls. Calls left out by the filter do not end a run, so a
// missed A, an answered B and a missed A make one row of two when only missed calls are wanted.
QList<QList<history::Recent2Call>> RecentsViewController::runsOf(const QList<history::Recent2Call>& calls,
                                                                 bool missedOnly)
{
    QList<QList<history::Recent2Call>> runs;
    QString remote, own;
    for (const history::Recent2Call& call : calls) {
        if (missedOnly && call.callState != history::rcsMissed)
            continue;
        // An absent address counts as the empty text.
        const QString callRemote = call.remoteSipUri;
        const QString callOwn = call.mySipUri;
        // Both texts start empty, so a call without any address opens a run only after one with an
        // address has come before it.
        if (callRemote != remote || callOwn != own) {
            remote = callRemote;
            own = callOwn;
            runs.append(QList<history::Recent2Call>());
        }
        if (runs.isEmpty())
            continue; // no address at the head of the list: part of no row
        runs.last().append(call);
    }
    return runs;
}

bool RecentsViewController::missedOnly() const { return segment_ && segment_->selectedSegmentIndex() == 1; }

// Computed from the same list and filter as the table, so that it agrees with the rows on screen
// after a rebuild.
int RecentsViewController::countOfRows() const { return int(runsOf(shownCalls_, missedOnly()).size()); }

QList<history::Recent2Call> RecentsViewController::callsInRow(int row) const
{
    const auto runs = runsOf(shownCalls_, missedOnly());
    // A row outside the list, such as -1 for an item that is not found, gives an empty list, which
    // the callers take as nothing to do.
    return row >= 0 && row < runs.size() ? runs.at(row) : QList<history::Recent2Call>();
}

void RecentsViewController::removeCallsInRow(int row)
{
    const QList<history::Recent2Call> calls = callsInRow(row);
    if (calls.isEmpty())
        return;
    // Asked before anything is changed, so without the service the rows stay in place.
    const auto manager = historyToChange();
    if (!manager)
        return;
    const auto taken = [&calls](const history::Recent2Call& call) { return calls.contains(call); };
    // The calls leave both lists: one left in recentCalls_ would return to the screen with the
    // next reloadRows.
    shownCalls_.removeIf(taken);
    recentCalls_.removeIf(taken);
    manager->removeRecentCalls(calls);
    rebuildTable();
}

// Without the history service nothing can be deleted: the rows stay, and the user hears why.
std::shared_ptr<history::RecentsManagerDataSource> RecentsViewController::historyToChange()
{
    if (auto manager = services.historyOrNull())
        return manager;
    LOGE("Manager is nil in RecentsViewController: no recent call deleted");
    // An earlier alert goes first, so repeated attempts do not pile alerts up.
    delete historyAlert_;
    historyAlert_ = new widgets::UIQNDAlertView(
        QString(), widgets::localized("The call history is not available: nothing was deleted."), nullptr,
        widgets::localized("OK"), {}, this);
    historyAlert_->show();
    return nullptr;
}

// Empties both lists whichever segment is chosen, so from the missed calls the user clears the
// answered ones as well.
void RecentsViewController::clearAll()
{
    const auto manager = historyToChange();
    if (!manager)
        return;
    manager->removeAllRecentsCalls();
    recentCalls_.clear();
    shownCalls_.clear();
    rebuildTable();
}

// The index is not used; the rebuild reads the chosen segment from the control itself.
void RecentsViewController::segmentAction(int)
{
    segment_->setImage(RecentsImages::named(QStringLiteral("incoming_outgoing_small")), 0);
    segment_->setImage(RecentsImages::named(QStringLiteral("missed_small")), 1);
    reloadRows();
}

void RecentsViewController::setEditBarButtonItems()
{
    // With rows present and editing on, neither branch applies, and the Done and Clear buttons set
    // by setEditing stay.
    if (countOfRows() == 0) {
        leftButtonAsNone();
        rightButtonAsNone();
    } else if (!editing_) {
        leftButtonAsEdit();
    }
}

void RecentsViewController::setEditing(bool editing)
{
    // Set first, because the rebuild and the button choice further down read it: with the old
    // value, rebuilt rows could keep their delete buttons and Edit would not come back.
    editing_ = editing;
    // Changes the cells in place, without rebuilding the table.
    for (int row = 0; row < tableView_->count(); ++row)
        if (RecentsTableViewCell* cell = cellForRow(row))
            cell->setDeletable(editing && innerEditing_);
    if (editing) {
        rightButtonAsClear();
        leftButtonAsDone();
        return;
    }
    rightButtonAsNone();
    // What arrived while editing is shown now.
    if (reloadSkipped_) {
        // The rebuild in reloadRows also sets the bar buttons, which is why this branch returns
        // without doing so again.
        reloadSkipped_ = false;
        reloadRows();
        return;
    }
    setEditBarButtonItems();
}

void RecentsViewController::onEditPressed()
{
    // Must come before setEditing, which shows the delete buttons only when both flags are set.
    innerEditing_ = true;
    setEditing(true);
}

void RecentsViewController::onDonePressed()
{
    innerEditing_ = false;
    setEditing(false);
}

void RecentsViewController::leftButtonAsEdit()
{
    // The same button serves as Edit and as Done. Without dropping the old connection one tap
    // would run both handlers, and repeated switches would add further ones.
    leftButton_->disconnect(this);
    leftButton_->setIcon(QIcon(QPixmap::fromImage(RecentsImages::named(QStringLiteral("pen_icon_white.png")))));
    leftButton_->setAccessibleName(widgets::localized("Edit"));
    connect(leftButton_, &QToolButton::clicked, this, &RecentsViewController::onEditPressed);
    leftButton_->show();
}

void RecentsViewController::leftButtonAsDone()
{
    leftButton_->disconnect(this);
    leftButton_->setIcon(QIcon(QPixmap::fromImage(RecentsImages::named(QStringLiteral("accept_icon.png")))));
    leftButton_->setAccessibleName(widgets::localized("Done"));
    connect(leftButton_, &QToolButton::clicked, this, &RecentsViewController::onDonePressed);
    leftButton_->show();
}

void RecentsViewController::leftButtonAsNone()
{
    leftButton_->disconnect(this);
    leftButton_->hide();
}

void RecentsViewController::rightButtonAsClear()
{
    // The lambda below is connected with this object as its context, so this call removes it too
    // when the button is set up again.
    rightButton_->disconnect(this);
    rightButton_->setIcon(QIcon(QPixmap::fromImage(RecentsImages::named(QStringLiteral("eraser_small")))));
    rightButton_->setAccessibleName(widgets::localized("clear_all_action_menu"));
    connect(rightButton_, &QToolButton::clicked, this, [this] { showClearAllMenu(); });
    rightButton_->show();
}

void RecentsViewController::rightButtonAsNone()
{
    rightButton_->disconnect(this);
    rightButton_->hide();
}

// Covers the page with a dimmed sheet holding two buttons. Nothing is deleted until one of them
// reports its index: 0 clears, 1 cancels.
QWidget* RecentsViewController::showClearAllMenu()
{
    // At most one sheet is kept: opening it again replaces the old one.
    delete clearSheet_;
    auto* sheet = new QWidget(this);
    sheet->setObjectName(QStringLiteral("clearAllSheet"));
    sheet->setAutoFillBackground(true);
    QPalette dim = sheet->palette();
    dim.setColor(QPalette::Window, QColor(0, 0, 0, 150));
    sheet->setPalette(dim);
    // Takes the page's size at the time of opening; the layout code does not resize the sheet
    // later.
    sheet->setGeometry(rect());
    auto* column = new QVBoxLayout(sheet);
    // The stretch above the buttons pushes them to the bottom edge.
    column->addStretch();
    auto* clear = new QPushButton(widgets::localized("clear_all_action_menu"), sheet);
    clear->setObjectName(QStringLiteral("destructiveButton"));
    clear->setStyleSheet(QStringLiteral("QPushButton { background: #d22828; color: white; padding: 10px; }"));
    auto* cancel = new QPushButton(widgets::localized("cancel_action_menu"), sheet);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setStyleSheet(QStringLiteral("QPushButton { padding: 10px; }"));
    column->addWidget(clear);
    column->addWidget(cancel);
    connect(clear, &QPushButton::clicked, this, [this] { actionSheetClickedButtonAtIndex(0); });
    connect(cancel, &QPushButton::clicked, this, [this] { actionSheetClickedButtonAtIndex(1); });
    clearSheet_ = sheet;
    sheet->show();
    sheet->raise();
    return sheet;
}

void RecentsViewController::actionSheetClickedButtonAtIndex(int index)
{
    // The click comes from a button inside the sheet, so deletion waits for the event loop; an
    // immediate delete would destroy the sender while its signal is still being handled.
    if (clearSheet_)
        clearSheet_->deleteLater();
    clearSheet_ = nullptr;
    if (index == 0)
        clearAll();
}

void RecentsViewController::didSelectRow(int row)
{
    // A tap is an action, not a choice, so the row does not stay highlighted.
    tableView_->clearSelection();
    const QList<history::Recent2Call> calls = callsInRow(row);
    if (calls.isEmpty() || !services.callBack)
        return;
    // The calls in a row share their remote address, so the first one stands for them all. The
    // parent passed on is the widget that holds this page, or the page itself if it has none.
    services.callBack(calls.first().remoteSipUri, parentWidget() ? parentWidget() : this);
}

// The details page gets copies of the row's calls and of the services, so later changes to the
// lists here do not reach it. An unknown row opens nothing and gives null.
QWidget* RecentsViewController::accessoryButtonTappedForRow(int row)
{
    const QList<history::Recent2Call> calls = callsInRow(row);
    if (calls.isEmpty())
        return nullptr;
    auto* details = new RecentCallController(calls, services);
    widgets::PageNavigation::push(details, this);
    return details;
}

void RecentsViewController::reloadTableView()
{
    // While editing, only a note is made, so rows do not move under the user's finger; setEditing
    // acts on the note when editing ends.
    if (editing_) {
        reloadSkipped_ = true;
        return;
    }
    onMain(this, [this] {
        // A running timer is not started again, so a steady stream of notices cannot put the
        // redraw off for ever. Notices at 0, 300 and 900 ms lead to one redraw, at about 1000 ms.
        if (!reloadRowsTimer_->isActive())
            reloadRowsTimer_->start();
    });
}

bool RecentsViewController::reloadPending() const { return reloadRowsTimer_->isActive(); }

void RecentsViewController::reloadRows()
{
    // A direct call does the work a pending timer was waiting to do, so the timer is stopped to
    // avoid a second rebuild.
    reloadRowsTimer_->stop();
    // The one place where freshly read calls reach the screen. The rebuild must follow at once,
    // because row numbers are resolved against this list.
    shownCalls_ = recentCalls_;
    rebuildTable();
}

void RecentsViewController::onNewRecents()
{
    core::assertGuiThread("RecentsViewController::onNewRecents");
    // The calls are read now but shown only when the timer fires, or after editing.
    reloadArraies();
    reloadTableView();
    // A new missed call changes the count the tab's badge shows; on the page itself the user sees
    // the call already.
    if (!isVisible())
        if (const auto badges = core::Askable::askFor(core::kBadgesManagerInstance))
            badges->signalChange(badgeKeyName);
}

// The calls themselves have not changed, so nothing is read again; the delayed rebuild picks up
// new names and pictures.
void RecentsViewController::onContactsChanged() { reloadTableView(); }

RecentsTableViewCell* RecentsViewController::cellForRow(int row) const
{
    QListWidgetItem* item = tableView_->item(row);
    // Null for a row that does not exist or whose widget is not a cell of this type.
    return item ? qobject_cast<RecentsTableViewCell*>(tableView_->itemWidget(item)) : nullptr;
}

void RecentsViewController::rebuildTable()
{
    // Drops the items along with their cells, so cell pointers must not be kept across a rebuild.
    tableView_->clear();
    const auto runs = runsOf(shownCalls_, missedOnly());
    const auto customizer = widgets::GUICustomizer::fromRegistry();
    // One item is added per run and in the same order, which is what lets callsInRow take a table
    // row as its index.
    for (int row = 0; row < runs.size(); ++row) {
        // Passing the list to the constructor already appends the item.
        auto* item = new QListWidgetItem(tableView_);
        item->setSizeHint(QSize(1, RecentsTableViewCell::kHeight));
        // Made without a parent, as setItemWidget below hands the cell over to the table.
        auto* cell = new RecentsTableViewCell;
        fillCell(cell, runs.at(row));
        // The row's widget shows the texts; a screen reader reads the row by them.
        item->setData(
            Qt::AccessibleTextRole,
            QStringList{cell->nameLabel()->text(), cell->statusLabel()->text(), cell->dateLabel()->text()}.join(
                QStringLiteral(", ")));
        cell->setDeletable(editing_ && innerEditing_);
        if (customizer)
            customizer->customizeHistoryCell(cell);
        tableView_->setItemWidget(item, cell);
        // The item is captured rather than the row number, and its row is looked up at the time of
        // the tap.
        connect(cell, &RecentsTableViewCell::accessoryTapped, this,
                [this, item] { accessoryButtonTappedForRow(tableView_->row(item)); });
        connect(cell, &RecentsTableViewCell::deleteTapped, this,
                [this, item] { removeCallsInRow(tableView_->row(item)); });
    }
    // Comes last because deletion or a change of segment may have left the table without rows.
    setEditBarButtonItems();
}

// The list must hold at least one call. That is true of the runs from runsOf, where a new run gets
// its first call in the same pass. The first call sets the icon, the address, the colour and the
// date; the others only add to the count.
void RecentsViewController::fillCell(RecentsTableViewCell* cell, const QList<history::Recent2Call>& calls) const
{
    const history::Recent2Call& call = calls.first();
    cell->callImageView()->setImage(RecentsImages::named(iconName(call.callState)));
    const contacts::SubaccountRef contact = contactOf(services, call.remoteSipUri);
    QImage picture;
    // The picture of the whole contact comes before that of the single entry. Both are asked for
    // without a default, so that a null image leads on to the default avatar and then to the drawn
    // one.
    if (contact)
        picture
            = contact->parentContact() ? contact->parentContact()->avatarButNoDefault() : contact->avatarButNoDefault();
    if (picture.isNull() && services.defaultAvatar)
        picture = services.defaultAvatar();
    if (picture.isNull())
        picture = RecentsImages::named(QStringLiteral("default_avatar"));
    cell->avatarImageView()->setImage(picture);

    const bool shortUrl = platform::UserDefaults::standard().boolValue(QStringLiteral("useShortURLOnScreens"));
    // The user's setting picks the short or the full form. If the transformer has no answer, the
    // address is cut by hand below.
    QString status = transformed(call.remoteSipUri, shortUrl ? "sipCore.url.user" : "contactCore.callItem.raw");
    if (status.isEmpty())
        status = rawCallItem(call.remoteSipUri);
    // The address as a person reads it: without the URI's parameters or angle brackets.
    status = sipCallItemOf(status).mid(4);
    // The count is added after the address has been cleaned up: three calls from
    // "sip:bob@host;transport=tcp" can read "bob@host (3)". A single call gets no count.
    if (calls.size() > 1)
        status += QStringLiteral(" (%1)").arg(calls.size());
    cell->statusLabel()->setText(status);

    QString name = transformed(call.remoteSipUri, "common.displayName");
    // The name comes from the transformer first, then from the contact, and last from the bare
    // address, so a caller without a contact still has a heading.
    if (name.isEmpty() && contact && contact->parentContact())
        name = contact->parentContact()->displayName();
    if (name.isEmpty())
        name = sipCallItemOf(call.remoteSipUri).mid(4);
    cell->nameLabel()->setText(name);
    QPalette palette = cell->nameLabel()->palette();
    // Red marks a missed call only; failed or busy calls keep the blue and are told apart by their
    // icon.
    palette.setColor(QPalette::WindowText,
                     call.callState == history::rcsMissed ? QColor(190, 0, 0) : QColor(18, 110, 181));
    cell->nameLabel()->setPalette(palette);
    cell->dateLabel()->setText(core::DateFormat::niceFormat(call.time));
}

qint64 RecentsViewController::currentBadgeValue() { return badge->currentBadgeValue(); }

void RecentsViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Reads the calls again on every show. They reach the table at the end of this method, once
    // the editing state has been reset.
    reloadArraies();
    if (const auto customizer = widgets::GUICustomizer::fromRegistry()) {
        customizer->customizeTable(tableView_);
        customizer->customizeViewToToolbar(toolBar_);
        customizer->customizeButtonToToolbarButton(leftButton_);
        customizer->customizeButtonToToolbarButton(rightButton_);
        customizer->customizeSegmentForToolbar(segment_);
        customizer->customizeAppBackground(this);
    }
    if (const auto manager = services.historyOrNull())
        manager->callsChecked();
    // The page is now in view, so the badge is set to 0 here; onNewRecents likewise leaves the
    // badge alone while the page is visible.
    if (const auto badges = core::Askable::askFor(core::kBadgesManagerInstance))
        badges->signalChange(badgeKeyName, 0);
    platform::UserDefaults::standard().setObject(QStringLiteral("prefMissCallUnssen"), false);
    layoutView();
    // Coming back ends editing; whether Edit was pressed stays.
    reloadSkipped_ = false;
    // Must come before reloadRows, which then rebuilds the rows without delete buttons and brings
    // back Edit if there are rows.
    editing_ = false;
    rightButtonAsNone();
    // Shows the calls at once instead of through the timer, and cancels a redraw that was still
    // pending.
    reloadRows();
}

} // namespace history_ui
