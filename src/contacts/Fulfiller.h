#pragma once
// Extra information of contacts that their storage has no field for, filed by uid and by the
// marker of the storage, in the "fulfiller" table. A bulk-read mode reads the table once into
// memory for a caller that reads many contacts in a row; any write leaves that mode first.
#include "contacts/ContactV2Storage.h"

#include <QHash>
#include <QMutex>
#include <QObject>

namespace contacts {

class ContactsDatabase;

class Fulfiller : public QObject, public StorageFulfiller {
    Q_OBJECT
public:
    static constexpr qint32 normalMode = 0;
    static constexpr qint32 bulkReadMode = 1;

    explicit Fulfiller(std::shared_ptr<ContactsDatabase> database);

    bool storeExtraInfo(const QVariantMap& info, const QUrl& uid, quint64 marker) override;
    void loadExtraInfoInto(QVariantMap& info, const QUrl& uid, quint64 marker) override;
    bool removeDataFor(const QUrl& uid, quint64 marker) override;
    bool remapExtraInfoForUid(const QUrl& oldUid, const QUrl& newUid, quint64 marker) override;
    qint32 mode() const override;
    void setMode(qint32 mode) override;

    // The two keys a uid's rows are found by: the CRC-32 of its text and a 64-bit hash of it
    // that is the same in every run.
    static std::pair<qint64, qint64> keysOf(const QUrl& uid);
    // That 64-bit hash of a text's UTF-8 bytes.
    static quint64 stringHash(const QString& text);
    // "s" + text or "n" + number; nothing for another kind of value.
    static std::optional<QString> encode(const QVariant& value);
    static QVariant decode(const QString& text);

private:
    struct CachedRow {
        qint64 marker;
        QString key;
        QString value;
    };
    void leaveBulkMode();

    std::shared_ptr<ContactsDatabase> db;
    mutable QMutex lock;
    qint32 currentMode = normalMode;
    QMultiHash<std::pair<qint64, qint64>, CachedRow> cache;
};

} // namespace contacts
