#pragma once
// One fetched (or to be exported) set of contact groups, with the user's accepted flag per item,
// for the import and export screens.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace contacts {

class ContactsV2IOContainer {
public:
    // An item: {URI, display name}.
    using Item = QStringList;

    ContactsV2IOContainer(qint64 accountUID, quint64 dropHash, QStringList groupsNames, QList<QList<Item>> groupsItems,
                          QList<QList<bool>> accepted);

    qint64 accountUID() const { return account; }
    quint64 dropHash() const { return hash; }
    const QStringList& groupsNames() const { return names; }
    const QList<QList<Item>>& groupsItems() const { return items; }
    const QList<QList<bool>>& accepted() const { return flags; }
    QList<QList<bool>>& accepted() { return flags; }

    void setGroup(int group, bool accept);
    // section: the group, row: the item. False for a place outside the container.
    bool describeItem(int section, int row, QString* name, QString* uri, bool* accept) const;
    void
    enumerateUsingBlock(const std::function<void(const QString& group, const Item& item, bool accept)>& block) const;

private:
    qint64 account;
    quint64 hash;
    QStringList names;
    QList<QList<Item>> items;
    QList<QList<bool>> flags;
};

} // namespace contacts
