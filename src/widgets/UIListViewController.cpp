/*
 * Shows a list of items as table rows, where row n is item n of listItems_. Changes to items,
 * badges or the top band end in reloadData(), which rebuilds the rows from that list. A badge
 * change also recounts the total and passes it to the tab bar. Clicks and keyboard choices meet in
 * didSelectRow(), which calls the hook, then the item's action.
 */
#include "widgets/UIListViewController.h"

#include "widgets/ApplicationHooks.h"
#include "widgets/ItemBadge.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/TabBarBadges.h"
#include "widgets/UIItemsViewListProtocol.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMetaObject>
#include <QTableWidget>

namespace widgets {

namespace {
const int RowHeight = 45;
const int AccessoryWidth = 44;
} // namespace

UIListViewController::UIListViewController(QWidget* parent)
    : QWidget(parent)
{
    tableView_ = new QTableWidget(this);
    tableView_->setColumnCount(2);
    tableView_->setShowGrid(false);
    tableView_->verticalHeader()->hide();
    tableView_->verticalHeader()->setDefaultSectionSize(RowHeight);
    tableView_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tableView_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    tableView_->horizontalHeader()->resizeSection(1, AccessoryWidth);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(tableView_, &QTableWidget::cellClicked, this, [this](int row, int) { didSelectRow(row); });
    chooseRowsFromKeyboard(tableView_, [this](int row) { didSelectRow(row); });
    nameControl(tableView_, QCoreApplication::translate("Localizable", "Menu"));
    // Hides the header and does the first reload, so it needs the table set up above.
    setTopFree(0);
}

void UIListViewController::resizeEvent(QResizeEvent*) { tableView_->setGeometry(0, 0, width(), height()); }

void UIListViewController::addItem(const QString& title, const QImage& image)
{
    addItem(title, image, nullptr, nullptr);
}

void UIListViewController::addItem(const QString& title, const QImage& image, QObject* target, const char* action)
{
    ListItem item;
    item.text = title;
    item.image = image;
    item.target = target;
    // QByteArray copies the name, so the caller's string need not outlive this call.
    item.action = action ? QByteArray(action) : QByteArray();
    listItems_.append(item);
    reloadData();
}

int UIListViewController::badgeForText(const QString& title) const
{
    // With duplicate titles the first item answers, although setBadgeForText() writes to every
    // match.
    for (const ListItem& item : listItems_)
        if (item.text == title)
            return item.badgesCount;
    return 0;
}

void UIListViewController::setBadgeForText(const QString& title, int value)
{
    // The total is rebuilt from all items, not adjusted by a difference. Two items titled alike
    // and set to 3 add 6; an unknown title leaves the total as it was.
    allBadges_ = 0;
    for (ListItem& item : listItems_) {
        if (item.text == title)
            item.badgesCount = value;
        allBadges_ += item.badgesCount;
    }
    isBadgesVisible();
    reloadData();
}

void UIListViewController::setTopFree(int topFree)
{
    // A negative value is stored as given, but the header is then hidden with height 0.
    topFree_ = topFree;
    // The single section's header is the free band.
    tableView_->horizontalHeader()->setVisible(topFree_ > 0);
    tableView_->horizontalHeader()->setFixedHeight(qMax(0, topFree_));
    // Empty labels replace the column numbers the table would otherwise show in the band.
    tableView_->setHorizontalHeaderLabels({QString(), QString()});
    reloadData();
}

void UIListViewController::isBadgesVisible()
{
    // The pointer clears itself when the badges object is destroyed. Badges set later get the
    // total at the next call of this method, as the setter sends nothing.
    if (tabBarBadges_)
        tabBarBadges_->setTotal(this, allBadges_);
}

void UIListViewController::reloadData()
{
    tableView_->clearContents();
    tableView_->setRowCount(int(listItems_.size()));
    for (int row = 0; row < listItems_.size(); ++row) {
        const ListItem& item = listItems_[row];
        auto* cell = new QTableWidgetItem(QIcon(QPixmap::fromImage(item.image)), item.text);
        cell->setBackground(Qt::transparent);
        cell->setData(Qt::AccessibleTextRole, item.text);
        if (item.badgesCount != 0)
            cell->setData(Qt::AccessibleDescriptionRole, ItemBadge::textForCount(item.badgesCount));
        // The table takes ownership of the cell here, and of the badge widget below.
        tableView_->setItem(row, 0, cell);
        if (item.badgesCount != 0)
            tableView_->setCellWidget(row, 1, new ItemBadge(ItemBadge::textForCount(item.badgesCount)));
        // Runs last, so the hook finds the cell already in its row with text, badge and
        // accessibility data set.
        ApplicationHooks::customizeTableViewCell(cell, tableView_, row);
    }
}

QWidget* UIListViewController::accessoryView(int row) const { return tableView_->cellWidget(row, 1); }

void UIListViewController::didSelectRow(int row)
{
    if (row < 0 || row >= listItems_.size())
        return;
    // A copy, because the hook or the action may add items and so move the list's storage.
    const ListItem item = listItems_[row];
    if (auto* hook = dynamic_cast<UIItemsViewListItemHook*>(this))
        hook->onActionForItemWithText(item.text);
    // The method is looked up by name at run time, so it must be a slot or invokable taking one
    // QString.
    if (item.target && !item.action.isEmpty())
        QMetaObject::invokeMethod(item.target, item.action.constData(), Q_ARG(QString, item.text));
    tableView_->clearSelection();
}

} // namespace widgets
