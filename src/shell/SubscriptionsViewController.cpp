/*
 * Shows the watchers of the selected account in a table and passes the user's decisions to the
 * watchers source. rebuildList() reads the allowed and denied lists into rows_, sorts them and
 * lets reloadData() redraw the table; row indexes in taps and Delete buttons refer to rows_. A tap
 * only sends the new decision, and a change reported by the source comes back through
 * onPresenceSubscriptionChange(), which queues a rebuild. Edit mode decides whether the Delete
 * column shows and which bar button is visible.
 */
#include "shell/SubscriptionsViewController.h"

#include "calling/Keys.h"
#include "core/Askable.h"
#include "core/GuiThread.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ShellImages.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

namespace shell {

namespace {
constexpr int BarHeight = 44;
// The values are the table's column indexes, so their number must match the column count given to
// the QTableWidget.
enum Column { NameColumn, StateColumn, DeleteColumn };

// Asked anew at each use, so that a list or a decision goes with the account selected at that
// moment.
QVariant selectedAccount() { return core::Askable::askForObject(core::kProfileSelectedAccount); }

// Buttons start hidden; setRightButton() decides which one is seen.
QPushButton* barButton(const QString& title, QWidget* parent, bool bold)
{
    auto* button = new QPushButton(title, parent);
    QFont font = button->font();
    font.setBold(bold);
    button->setFont(font);
    button->hide();
    return button;
}
} // namespace

SubscriptionsViewController::SubscriptionsViewController(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(widgets::localized("Watchers"));
    resize(320, 480);
    source_ = WatchersSource::fromRegistry();
    // The source is given a pointer to this object, so the destructor has to take it back. The
    // shared pointer keeps the source alive until then.
    source_->addListener(this);

    titleLabel_ = new QLabel(windowTitle(), this);
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: bold; }"));
    editButton_ = barButton(widgets::localized("Edit"), this, true);
    doneButton_ = barButton(widgets::localized("Done"), this, false);
    connect(editButton_, &QPushButton::clicked, this, &SubscriptionsViewController::turnOnEditing);
    connect(doneButton_, &QPushButton::clicked, this, &SubscriptionsViewController::turnOffEditing);

    table_ = new QTableWidget(0, 3, this);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setShowGrid(false);
    table_->setStyleSheet(QStringLiteral("QTableWidget { background: transparent; color: white; }"));
    table_->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(StateColumn, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(DeleteColumn, QHeaderView::ResizeToContents);
    table_->setColumnHidden(DeleteColumn, true);
    // The Delete column is left out so that a click there cannot also flip the watcher's decision.
    // A click on the "No subscriptions" row does reach didSelectRow(), which rejects it because
    // rows_ is empty.
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column != DeleteColumn)
            didSelectRow(row);
    });

    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, QBrush(widgets::ShellImages::named(QStringLiteral("linen_bg"))));
    setPalette(palette);
    setAutoFillBackground(true);

    const int width = 320;
    // Positions are fixed for a width of 320: the title takes 70 to 250 and the button 250 to 312.
    // Edit and Done share one place, since at most one of them is visible.
    titleLabel_->setGeometry(70, 0, width - 140, BarHeight);
    editButton_->setGeometry(width - 70, 7, 62, 30);
    doneButton_->setGeometry(width - 70, 7, 62, 30);
    table_->setGeometry(0, BarHeight, width, 480 - BarHeight);
    // Comes last because it touches the table and both buttons.
    rebuildList();
}

SubscriptionsViewController::~SubscriptionsViewController() { source_->removeListener(this); }

int SubscriptionsViewController::rowHeight() { return widgets::Environment::isTablet() ? 92 : 60; }

QString SubscriptionsViewController::displayNameOf(const core::ObjectRef& contact)
{
    return contact ? contact->property("displayName").toString() : QString();
}

// Comparison is by case, so "Zoe" comes before "adam". The stable sort keeps rows with equal keys
// in the order they were added, which puts allowed ones before denied ones.
void SubscriptionsViewController::sortRows(QList<Row>& rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (bool(a.contact) != bool(b.contact))
            return bool(a.contact);
        if (a.contact)
            return displayNameOf(a.contact).compare(displayNameOf(b.contact), Qt::CaseSensitive) < 0;
        return a.url.compare(b.url, Qt::CaseSensitive) < 0;
    });
}

void SubscriptionsViewController::rebuildList()
{
    // Widgets are changed below, so callers on other threads must queue the call, as
    // onPresenceSubscriptionChange() does.
    core::assertGuiThread("SubscriptionsViewController::rebuildList");
    const QVariant account = selectedAccount();
    if (core::isEmptyValue(account)) {
        reloadData();
        return;
    }
    const QVariantMap lists = source_->subscriptionsFor(account);
    rows_.clear();
    const auto add = [this](const QVariant& list, bool allowed) {
        for (const QVariant& address : list.toList()) {
            Row row;
            row.url = address.toString();
            // An address with no matching contact leaves this null; the row then shows the address
            // and sorts after those with a contact.
            row.contact = core::objectOf(core::Transform::transform(row.url, calling::kCtxCoreContactInexact));
            row.allowed = allowed;
            rows_.append(row);
        }
    };
    // A missing key gives an empty list and so adds no rows.
    add(lists.value(QStringLiteral("allowed")), true);
    add(lists.value(QStringLiteral("denied")), false);
    sortRows(rows_);
    // An empty list cannot be edited, so edit mode ends and the button goes. If rows remain during
    // editing, neither branch runs and Done stays in place.
    if (rows_.isEmpty()) {
        setRightButton(nullptr);
        editing_ = false;
    } else if (!editing_) {
        setRightButton(editButton_);
    }
    reloadData();
}

QPushButton* SubscriptionsViewController::rightButton() const { return rightButton_; }

// Null hides both buttons, as it equals neither of them.
void SubscriptionsViewController::setRightButton(QPushButton* button)
{
    rightButton_ = button;
    editButton_->setVisible(button == editButton_);
    doneButton_->setVisible(button == doneButton_);
}

void SubscriptionsViewController::reloadData()
{
    table_->setColumnHidden(DeleteColumn, !editing_ || rows_.isEmpty());
    // An empty list still gets one row, to hold the "No subscriptions" text.
    const int count = rows_.isEmpty() ? 1 : int(rows_.size());
    table_->clearContents();
    table_->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        table_->setRowHeight(i, rowHeight());
        if (rows_.isEmpty()) {
            table_->setItem(i, NameColumn, new QTableWidgetItem(widgets::localized("No subscriptions")));
            table_->setItem(i, StateColumn, new QTableWidgetItem(QString()));
            continue;
        }
        const Row& row = rows_.at(i);
        const QString name = row.contact ? displayNameOf(row.contact) : row.url;
        table_->setItem(i, NameColumn, new QTableWidgetItem(name));
        table_->setItem(i, StateColumn,
                        new QTableWidgetItem(row.allowed ? widgets::localized("Yes") : widgets::localized("No")));
        auto* remove = new QPushButton(widgets::localized("Delete"));
        // The captured index stays right because rows_ is changed only in rebuildList(), which
        // ends by making the table's rows and buttons anew.
        connect(remove, &QPushButton::clicked, this, [this, i] { commitDeleteRow(i); });
        table_->setCellWidget(i, DeleteColumn, remove);
    }
}

void SubscriptionsViewController::turnOnEditing()
{
    if (rows_.isEmpty())
        return;
    editing_ = true;
    setRightButton(doneButton_);
    reloadData();
}

// Also used after the last row has gone, when no button is shown at all.
void SubscriptionsViewController::turnOffEditing()
{
    editing_ = false;
    setRightButton(rows_.isEmpty() ? nullptr : editButton_);
    reloadData();
}

void SubscriptionsViewController::didSelectRow(int index)
{
    if (index < 0 || index >= rows_.size())
        return;
    // A reference into rows_, still in use when the source is called. A change reported during
    // that call does not disturb it, because the listener only queues its rebuild.
    const Row& row = rows_.at(index);
    const QVariant account = selectedAccount();
    if (row.allowed) {
        LOGI("Block subscription URL %@", row.url);
        source_->denyMyStatusFor(row.url, account);
    } else {
        LOGI("Allow subscription URL %@", row.url);
        source_->allowMyStatusFor(row.url, account);
    }
}

void SubscriptionsViewController::commitDeleteRow(int index)
{
    if (!editing_ || index < 0 || index >= rows_.size())
        return;
    // The source is updated first; the rebuild then reads the shortened list from it, without
    // waiting for a change report.
    source_->removeSubscriptionInfo(rows_.at(index).url, selectedAccount());
    rebuildList();
    if (rows_.isEmpty())
        turnOffEditing();
}

// The arguments are ignored and the whole list is read again. Queuing moves the work to the
// widget's own thread and out of the source's call, so rows_ cannot be replaced while
// didSelectRow() or commitDeleteRow() is still using a row.
void SubscriptionsViewController::onPresenceSubscriptionChange(const QString&, bool, const QVariant&)
{
    QPointer<SubscriptionsViewController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->rebuildList();
        },
        Qt::QueuedConnection);
}

} // namespace shell
