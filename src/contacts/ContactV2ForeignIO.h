#pragma once
// An outside place that contact lists come from or go to (an account's XCAP users list), served
// for the contacts import. Items are {URI, display name} string lists; groups map a group name
// to a QVariantList of items. Source and destination entries are {display text, id} lists, a
// destination's third element true when it takes its items grouped.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace contacts {

class ContactV2ForeignIODelegate {
public:
    virtual ~ContactV2ForeignIODelegate() = default;
    virtual void incomingGroups(const QVariantMap& groups, qint64 accountUid, quint64 dropHash) = 0;
    virtual void onSendFinished(bool ok, qint64 accountUid) = 0;
};

class ContactV2ForeignIO {
public:
    virtual ~ContactV2ForeignIO() = default;
    // The groups arrive later through the delegate's incomingGroups.
    virtual void fetch(const QString& sourceId) = 0;
    virtual void sourcesList(QList<QVariantList>& entries) = 0;
    virtual void destinationsList(QList<QVariantList>& entries) = 0;
    // A groups map, or a flat QVariantList of items for an ungrouped destination.
    virtual void send(const QVariant& items, const QString& destinationId) = 0;
    // Not owned: the importer that holds the handler.
    virtual ContactV2ForeignIODelegate* delegate() const = 0;
    virtual void setDelegate(ContactV2ForeignIODelegate* delegate) = 0;
};

} // namespace contacts
