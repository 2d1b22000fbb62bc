#pragma once
// The pages the user can reach: the "more" menu's entries in the order, visibility and titles the
// settings give ("more.items", "more.visible_%@", "more.title_%@", "more.urls"), and the top bar's
// item per page key.
#include "shell/AppViewsDescriptorItem.h"
#include "shell/TopBarItem.h"

#include <QHash>
#include <QObject>
#include <QStringList>

class QTimer;

namespace shell {

class AppViewsDescriptor : public QObject {
    Q_OBJECT
public:
    static const QString DefaultOrder;

    explicit AppViewsDescriptor(QObject* parent = nullptr);

    QHash<QString, AppViewsDescriptorItem> loadItems() const;
    static QHash<QString, TopBarItem> loadTopBarItems();
    // Rebuilds the lists from the keys of `order` (comma-separated) and re-reads the remembered
    // choice. Keys without an entry, hidden by their setting or without a builder are skipped.
    void createPropertiesWith(const QHash<QString, AppViewsDescriptorItem>& items, const QString& order);
    // Waits for "more.items" while it is empty: once a second, at most cyclicCheckLimit() times.
    void cyclicCheck();
    bool cyclicCheckRunning() const;
    int cyclicChecksDone() const { return cyclicChecksDone_; }
    int cyclicCheckLimit() const { return cyclicCheckLimit_; }
    void setCyclicCheckLimit(int limit) { cyclicCheckLimit_ = limit; }
    void setCyclicCheckInterval(int milliseconds);

    int userSelectedViewIndex() const { return userSelectedViewIndex_; }
    // Kept in the user defaults under "avdSelPage".
    void setUserSelectedViewIndex(int index);
    int demandedFirstItem() const { return demandedFirstItem_; }
    void setDemandedFirstItem(int position) { demandedFirstItem_ = position; }

    const QHash<QString, TopBarItem>& topBarItems() const { return topBarItems_; }
    void setTopBarItems(const QHash<QString, TopBarItem>& items) { topBarItems_ = items; }

    // Number of visible entries; the lists below have one element per entry in menu order.
    int count() const { return int(topBarPageKeyName.size()); }
    AppViewsDescriptorItem itemAt(int position) const;

    QStringList cellImageNames, cellTitleStrings, topBarPageKeyName, topBarSelectors, topBarNormalImageNames,
        topBarSelectedImageNames, badgesBindings, rightBackgroundImageNames, leftBackgroundImageNames, seamImageNames;

signals:
    void itemsChanged();

private:
    int demandedFirstItem_ = 0;
    int userSelectedViewIndex_ = -1;
    int cyclicChecksDone_ = 0;
    int cyclicCheckLimit_ = 60;
    QTimer* cyclicTimer_ = nullptr;
    QHash<QString, TopBarItem> topBarItems_;
};

} // namespace shell
