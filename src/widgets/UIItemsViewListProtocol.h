#pragma once
// What the tile and list menus share: items with a title, an image, an optional action (a method
// of a target, called by name with the title) and a badge count.
#include <QImage>
#include <QString>

class QObject;

namespace widgets {

class UIItemsViewListProtocol {
public:
    virtual ~UIItemsViewListProtocol() = default;
    virtual void addItem(const QString& title, const QImage& image) = 0;
    virtual void addItem(const QString& title, const QImage& image, QObject* target, const char* action) = 0;
    virtual int badgeForText(const QString& title) const = 0;
    virtual void setBadgeForText(const QString& title, int value) = 0;
    virtual int allBadges() const = 0;
    virtual int topFree() const = 0;
    virtual void setTopFree(int topFree) = 0;
};

// The optional item hook: a menu subclass that adopts it hears of every tap first.
class UIItemsViewListItemHook {
public:
    virtual ~UIItemsViewListItemHook() = default;
    virtual void onActionForItemWithText(const QString& title) = 0;
};

} // namespace widgets
