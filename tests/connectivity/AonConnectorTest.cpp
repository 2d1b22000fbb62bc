// The contact export for the push server: one entry per display name, phone numbers as their
// digits, and the address-book hash that must read the same in every run.
#include "connectivity/AonConnector.h"

#include <QDateTime>
#include <gtest/gtest.h>

using connectivity::AonConnector;

namespace {

const QDateTime kFirst = QDateTime::fromMSecsSinceEpoch(1577836800000, Qt::UTC);
const QDateTime kSecond = QDateTime::fromMSecsSinceEpoch(1600000000123, Qt::UTC);

TEST(AonConnector, OneEntryPerNameWithTheDigitsOfEachPhoneNumber)
{
    AonConnector connector;
    connector.setContactsReader([] {
        return QList<AonConnector::Item>{{"+49 30-123", "Bob"}, {"", "Sippy"},        {"0171 234", "Bob"},
                                         {"12a3", "Carol"},     {"+0044 20", "Dave"}, {"++", "Eve"}};
    });
    const QVariantList list = connector.getContactsArray();
    EXPECT_EQ(list,
              (QVariantList{QVariantMap{{"Name", "Bob"}, {"Phones", QVariantList{"4930123", "0171234"}}},
                            QVariantMap{{"Name", "Dave"}, {"Phones", QVariantList{"004420"}}}}));
    EXPECT_EQ(AonConnector::findInArray(list, "Dave"), 1);
    EXPECT_EQ(AonConnector::findInArray(list, "Nobody"), -1);
    // Built once and kept until a change handler rebuilds it.
    connector.setContactsReader([] { return QList<AonConnector::Item>{}; });
    EXPECT_EQ(connector.getContactsArray(), list);
}

TEST(AonConnector, TheHashIsTheSameInEveryRun)
{
    const auto dates = [] { return QList<QDateTime>{kFirst, QDateTime(), kSecond}; };
    AonConnector first;
    first.setDatesReader(dates);
    AonConnector second;
    second.setDatesReader(dates);
    EXPECT_EQ(first.getHash(), "-724048573");
    EXPECT_EQ(second.getHash(), first.getHash());
    EXPECT_EQ(AonConnector::dateHash(kFirst), 1583802735);
    EXPECT_EQ(AonConnector::dateHash(QDateTime()), 0);
    // An empty address book.
    AonConnector empty;
    EXPECT_EQ(empty.getHash(), "1");
}

TEST(AonConnector, ChangesMoveTheHashAndRebuildTheList)
{
    AonConnector connector;
    QList<AonConnector::Item> items{{"111", "Ann"}};
    connector.setContactsReader([&] { return items; });
    connector.setDatesReader([] { return QList<QDateTime>{kFirst}; });
    // Before any hash was asked for, only the changed records count.
    connector.onAddContacts({kSecond});
    EXPECT_EQ(connector.hashCode(), 31LL * AonConnector::dateHash(kSecond));
    EXPECT_EQ(connector.getHash(), QString::number(qint32(31LL * AonConnector::dateHash(kSecond))));
    items << AonConnector::Item{"222", "Ben"};
    connector.onRemoveContacts({kSecond});
    EXPECT_EQ(connector.hashCode(), 0);
    EXPECT_EQ(connector.getContactsArray().size(), 2);
    EXPECT_EQ(connector.getHash(), "1853244530") << "0 again: computed from the whole address book";
}

} // namespace
