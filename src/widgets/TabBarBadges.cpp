/*
 * Keeps the latest total per screen and turns it into badge text on demand; screen pointers serve
 * only as lookup keys.
 */
#include "widgets/TabBarBadges.h"

namespace widgets {

TabBarBadges::TabBarBadges(QObject* parent)
    : QObject(parent)
{
}

void TabBarBadges::addTab(const QObject* screen) { tabs_.insert(screen); }

bool TabBarBadges::hasTab(const QObject* screen) const { return tabs_.contains(screen); }

void TabBarBadges::setTotal(const QObject* screen, int total)
{
    // With neither a tab nor a More item the total is dropped. Under More, zero or less removes
    // the entry, while a tab keeps its zero and shows no badge.
    if (hasTab(screen)) {
        tabTotals_.insert(screen, total);
    } else if (hasMoreItem_) {
        if (total > 0)
            moreTotals_.insert(screen, total);
        else
            moreTotals_.remove(screen);
    }
    emit badgesChanged();
}

QString TabBarBadges::tabBadge(const QObject* screen) const
{
    const int total = tabTotals_.value(screen, 0);
    return total == 0 ? QString() : QString::asprintf("%i", total);
}

QString TabBarBadges::moreBadge() const
{
    int sum = 0;
    for (int total : moreTotals_)
        sum += total;
    return sum == 0 ? QString() : QString::asprintf("%i", sum);
}

} // namespace widgets
