#pragma once
// The contact exporter for the always-online push server ("aonConnector"): the user's phone
// contacts as [{"Name": ..., "Phones": [...]}] (one entry per display name, in the order the names
// were first met) and a hash of the address book, compared with the hash the server accepted
// last so that the same list is not sent again.
#include "connectivity/AlwaysOnConnectorProtocol.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace connectivity {

class AlwaysOnCaseHandler;

class AonConnector : public QObject, public AlwaysOnConnectorProtocol {
    Q_OBJECT
public:
    // One callable item of a contact: its phone number ("gsm:" item, empty for others) and the
    // contact's display name.
    struct Item {
        QString phone;
        QString displayName;
    };
    // Every callable item of every contact, in the contacts store's order.
    using ContactsReader = std::function<QList<Item>()>;
    // Every address-book person's modification date (invalid: none).
    using DatesReader = std::function<QList<QDateTime>()>;

    // The case handler that sends the changed list to every account's server; set once, before
    // the connector is published.
    void setCaseHandler(const std::weak_ptr<AlwaysOnCaseHandler>& handler) { caseHandler = handler; }
    void setContactsReader(ContactsReader reader);
    void setDatesReader(DatesReader reader);

    QVariantList getContactsArray() override;
    QString getHash() override;
    void buildAONExportContactsNumbers();
    void updateHash();
    qint64 hashCode() const;

    // The contacts store's change handlers, with the changed people's modification dates.
    void onAddContacts(const QList<QDateTime>& records);
    void onRemoveContacts(const QList<QDateTime>& records);

    static qint64 findInArray(const QVariantList& list, const QString& name);
    // The digits of a phone number once "+", spaces and dashes are gone; empty when anything else
    // is left.
    static QString exportNumber(const QString& phone);
    // The same for one date in every run.
    static qint32 dateHash(const QDateTime& date);

private:
    void changed(const QList<QDateTime>& records, int sign);

    mutable std::mutex lock;
    std::weak_ptr<AlwaysOnCaseHandler> caseHandler;
    ContactsReader contacts;
    DatesReader dates;
    std::optional<QVariantList> aonContacts;
    quint64 hash = 0; // wraps as the signed 64-bit hash does
};

} // namespace connectivity
