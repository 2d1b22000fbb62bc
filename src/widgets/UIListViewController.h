#pragma once
// A menu screen showing its items as a table of rows with badges; the total of the item badges
// goes to the screen's tab-bar item.
#include "widgets/ListItem.h"
#include "widgets/TabBarBadges.h"
#include "widgets/UIItemsViewListProtocol.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QTableWidget;

namespace widgets {

class UIListViewController : public QWidget, public UIItemsViewListProtocol {
    Q_OBJECT
public:
    explicit UIListViewController(QWidget* parent = nullptr);

    void addItem(const QString& title, const QImage& image) override;
    void addItem(const QString& title, const QImage& image, QObject* target, const char* action) override;
    int badgeForText(const QString& title) const override;
    void setBadgeForText(const QString& title, int value) override;
    int allBadges() const override { return allBadges_; }
    int topFree() const override { return topFree_; }
    void setTopFree(int topFree) override;

    QTableWidget* tableView() const { return tableView_; }
    void isBadgesVisible();
    void reloadData();
    const QList<ListItem>& listItems() const { return listItems_; }
    // The row's accessory (its badge), or null.
    QWidget* accessoryView(int row) const;
    void setTabBarBadges(TabBarBadges* badges) { tabBarBadges_ = badges; }
    void didSelectRow(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<ListItem> listItems_;
    int allBadges_ = 0;
    int topFree_ = 0;
    QTableWidget* tableView_ = nullptr;
    QPointer<TabBarBadges> tabBarBadges_;
};

} // namespace widgets
