/*
 * Lays tiles out in a grid that grows when it is full, and keeps the sum of their badge counts.
 * Positions come from tileFrame(), both for a new tile and when the existing ones are moved. A
 * badge change goes to the tiles first, then the sum is rebuilt from them and passed to the tab
 * bar.
 */
#include "widgets/UITilesViewController.h"

#include "widgets/TabBarBadges.h"
#include "widgets/UITilesItem.h"

#include <QMetaObject>
#include <cmath>

namespace widgets {

UITilesViewController::UITilesViewController(QWidget* parent)
    : QWidget(parent)
{
}

void UITilesViewController::addItem(const QString& title, const QImage& image)
{
    addItem(title, image, nullptr, nullptr);
}

void UITilesViewController::addItem(const QString& title, const QImage& image, QObject* target, const char* action)
{
    // From 2 by 2, the fifth item raises inColumn_ to 3 (six places) and the seventh raises inRow_
    // to 3 (nine places).
    if (inRow_ * inColumn_ == listItems_.size()) {
        if (inRow_ == inColumn_)
            ++inColumn_;
        else
            ++inRow_;
        // A new row or column count changes the scale, so the tiles already placed must move too.
        recalculateTilesPositions();
    }
    auto* item = new UITilesItem(title, image, this);
    item->setActionTarget(target, action);
    item->setDelegate(this);
    item->setFrame(tileFrame(int(listItems_.size())).toRect());
    listItems_.append(item);
    item->show();
}

QRectF UITilesViewController::tileFrame(int index) const
{
    const float sx = float(3.0 / inRow_);
    const float sy = float(3.0 / inColumn_);
    // With inRow_ and inColumn_ at 2 and topFree_ at 0, index 3 has c = 1 and r = 1, scale 1.5,
    // and lands at (162, 186) sized 145.5 by 165.
    const int c = index % inRow_, r = index / inRow_;
    const float x = std::trunc(sx * float(c * 100) + 12);
    const float y = std::trunc(float(topFree_) + 12 + sy * float(r * 116));
    return {x, y, sx * 97, sy * 110};
}

void UITilesViewController::recalculateTilesPositions()
{
    for (int i = 0; i < listItems_.size(); ++i)
        listItems_[i]->setFrame(tileFrame(i).toRect());
}

int UITilesViewController::badgeForText(const QString& title) const
{
    for (const UITilesItem* item : listItems_)
        if (item->text() == title)
            return item->badgesCount();
    return 0;
}

void UITilesViewController::setBadgeForText(const QString& title, int value)
{
    // There is no early exit: tiles sharing a title all take the value, while badgeForText()
    // answers from the first.
    for (UITilesItem* item : listItems_)
        if (item->text() == title)
            item->setBadgesCount(value);
    // Recomputed from the items, so no update is ever counted twice.
    allBadges_ = 0;
    for (const UITilesItem* item : listItems_)
        allBadges_ += item->badgesCount();
    isBadgesVisible();
}

void UITilesViewController::isBadgesVisible()
{
    if (tabBarBadges_)
        tabBarBadges_->setTotal(this, allBadges_);
}

void UITilesViewController::itemTapped(const QString& title, QObject* target, const QByteArray& action)
{
    // Succeeds only if the object's actual class also derives from the hook.
    if (auto* hook = dynamic_cast<UIItemsViewListItemHook*>(this))
        hook->onActionForItemWithText(title);
    // The method is found by name at run time, so action must name an invokable method that
    // accepts one QString.
    if (target && !action.isEmpty())
        QMetaObject::invokeMethod(target, action.constData(), Q_ARG(QString, title));
}

} // namespace widgets
