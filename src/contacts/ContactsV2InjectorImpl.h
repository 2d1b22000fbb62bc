#pragma once
// Makes contacts from pairs of a call item and a display name, one by one or in batches, for the
// contacts import; an item the call-item index already knows makes nothing.
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace contacts {

class ContactsCore;

class ContactsV2InjectorImpl : public QObject {
    Q_OBJECT
public:
    explicit ContactsV2InjectorImpl(std::weak_ptr<ContactsCore> store);

    void beginBatch();
    // Commits the entries of the batch begun last; false when a contact could not be stored.
    bool comitBatch();
    // The call item with its scheme ("gsm:", "sip:"); without a batch the entry is committed
    // at once. An item without a scheme is a programming error.
    bool simpleInject(const QString& callItem, const QString& displayName, const QVariantMap& extra = {});

private:
    struct Entry {
        QString callItem;
        QString displayName;
        QVariantMap extra;
    };
    bool innerCommit(const QList<Entry>& entries);

    std::weak_ptr<ContactsCore> contactsStore;
    std::optional<QList<Entry>> batch;
};

} // namespace contacts
