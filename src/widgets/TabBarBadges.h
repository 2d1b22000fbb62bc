#pragma once
// The badges of the tab bar the menu screens sit in, until the navigation shell gives its own:
// a screen with its own tab shows its total there; the totals of screens under "More" are
// summed on the More item, each screen counted once.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

namespace widgets {

class TabBarBadges : public QObject {
    Q_OBJECT
public:
    explicit TabBarBadges(QObject* parent = nullptr);

    void addTab(const QObject* screen);
    bool hasTab(const QObject* screen) const;
    bool hasMoreItem() const { return hasMoreItem_; }
    void setHasMoreItem(bool has) { hasMoreItem_ = has; }

    // The screen's latest total replaces what it showed before.
    void setTotal(const QObject* screen, int total);
    // A null string is no badge.
    QString tabBadge(const QObject* screen) const;
    QString moreBadge() const;

signals:
    void badgesChanged();

private:
    QSet<const QObject*> tabs_;
    QHash<const QObject*, int> tabTotals_;
    QHash<const QObject*, int> moreTotals_;
    bool hasMoreItem_ = false;
};

} // namespace widgets
