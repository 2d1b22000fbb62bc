#pragma once
// A menu screen showing its items as a grid of plate buttons that grows as items come; the total
// of the item badges goes to the screen's tab-bar item.
#include "widgets/TabBarBadges.h"
#include "widgets/UIItemsViewListProtocol.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace widgets {

class UITilesItem;

class UITilesViewController : public QWidget, public UIItemsViewListProtocol {
    Q_OBJECT
public:
    explicit UITilesViewController(QWidget* parent = nullptr);

    void addItem(const QString& title, const QImage& image) override;
    void addItem(const QString& title, const QImage& image, QObject* target, const char* action) override;
    int badgeForText(const QString& title) const override;
    void setBadgeForText(const QString& title, int value) override;
    int allBadges() const override { return allBadges_; }
    int topFree() const override { return topFree_; }
    void setTopFree(int topFree) override { topFree_ = topFree; }

    int inRow() const { return inRow_; }
    void setInRow(int inRow) { inRow_ = qMax(1, inRow); }
    int inColumn() const { return inColumn_; }
    void setInColumn(int inColumn) { inColumn_ = qMax(1, inColumn); }
    void recalculateTilesPositions();
    void isBadgesVisible();
    // Where the tile at that index goes in the current grid.
    QRectF tileFrame(int index) const;
    const QList<UITilesItem*>& listItems() const { return listItems_; }

    // The tab bar the screen sits in; not owned.
    void setTabBarBadges(TabBarBadges* badges) { tabBarBadges_ = badges; }

    // A tile's tap: the item hook first, then the item's action with its title.
    void itemTapped(const QString& title, QObject* target, const QByteArray& action);

private:
    QList<UITilesItem*> listItems_;
    int allBadges_ = 0;
    int inRow_ = 2;
    int inColumn_ = 2;
    int topFree_ = 0;
    QPointer<TabBarBadges> tabBarBadges_;
};

} // namespace widgets
