/*
 * Keeps extra key and value pairs for a uid in a database table, each row filed under two hashes
 * of the uid and a marker. Values are stored as tagged text by encode() and read back by decode().
 * In normal mode each load queries the table; in bulk read mode setMode() has read the table into
 * a hash that serves the loads. The writing methods first return to normal mode, because they
 * change only the table and the cache would go stale. The lock guards the mode and the cache.
 */
#include "contacts/Fulfiller.h"

#include "contacts/ContactsDatabase.h"
#include "core/Log.h"

namespace contacts {

namespace {

// Bitwise CRC-32 in its reflected form. The cast to quint8 keeps bytes above 127 from being
// sign-extended into the upper bits.
quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        // The subtraction makes a mask without a branch: all ones when the lowest bit is set, so
        // the polynomial is applied, and zero otherwise.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// FNV-1a: xor first, then multiply, with the product wrapping at 64 bits. Swapping the two steps
// would give other hashes.
quint64 fnv1a64(const QByteArray& bytes)
{
    quint64 hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        hash ^= quint8(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

const QString table = ContactsDatabase::fulfillerTable;

} // namespace

Fulfiller::Fulfiller(std::shared_ptr<ContactsDatabase> database)
    : db(std::move(database))
{
}

std::pair<qint64, qint64> Fulfiller::keysOf(const QUrl& uid)
{
    // Non-ASCII characters are hashed as their UTF-8 bytes, so every uid has one pair of keys.
    const QByteArray text = uid.toString(QUrl::FullyEncoded).toUtf8();
    // Rows are found again only by these numbers, so a change to the hashes or to the uid's text
    // form would cut off the rows already stored. A 64-bit hash with its top bit set becomes a
    // negative key, with the same bits.
    return {qint64(crc32Of(text)), qint64(fnv1a64(text))};
}

quint64 Fulfiller::stringHash(const QString& text) { return fnv1a64(text.toUtf8()); }

// The first character tells the kind: "abc" becomes "sabc", 5 becomes "n5" and true becomes "n1".
// Seventeen significant digits bring a double back exactly. Other kinds give nullopt.
std::optional<QString> Fulfiller::encode(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString: return QStringLiteral("s") + value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool: return QStringLiteral("n") + QString::number(value.toDouble(), 'g', 17);
    default: return std::nullopt;
    }
}

// Numbers and booleans come back as double whatever they were: "n1" gives 1.0. An empty text or an
// unknown tag gives an invalid QVariant.
QVariant Fulfiller::decode(const QString& text)
{
    if (text.startsWith(QLatin1Char('s')))
        return text.mid(1);
    if (text.startsWith(QLatin1Char('n')))
        return text.mid(1).toDouble();
    return {};
}

void Fulfiller::leaveBulkMode()
{
    // mode() has released the lock by the time setMode() takes it.
    if (mode() == bulkReadMode) {
        LOGW("Fulfiller should be in normal mode, safety falback done");
        setMode(normalMode);
    }
}

// A value that cannot be encoded or inserted makes the result false, but the remaining values are
// still written.
bool Fulfiller::storeExtraInfo(const QVariantMap& info, const QUrl& uid, quint64 marker)
{
    leaveBulkMode();
    const auto [k1, k2] = keysOf(uid);
    bool allStored = true;
    for (auto it = info.cbegin(); it != info.cend(); ++it) {
        const auto text = encode(it.value());
        if (!text) {
            LOGE("Fulfiller: the value of %@ for %@ is of a kind it cannot keep", it.key(), uid.toString());
            allStored = false;
            continue;
        }
        const QVariantMap row{
            {"primKey1", k1}, {"primKey2", k2}, {"marker", qint64(marker)}, {"key", it.key()}, {"sValue", *text}};
        if (db->insert(row, table) < 0)
            allStored = false;
    }
    return allStored;
}

// Adds to the map given: loaded keys replace entries of the same name and other entries stay.
void Fulfiller::loadExtraInfoInto(QVariantMap& info, const QUrl& uid, quint64 marker)
{
    const auto keys = keysOf(uid);
    {
        QMutexLocker guard(&lock);
        if (currentMode == bulkReadMode) {
            // The hash gives the rows last in first out; back in table order, the last one wins.
            QList<CachedRow> rows = cache.values(keys);
            std::reverse(rows.begin(), rows.end());
            // The cache is keyed by uid alone, so rows of other markers turn up here and have to
            // be left out.
            for (const CachedRow& row : rows)
                if (row.marker == qint64(marker))
                    info.insert(row.key, decode(row.value));
            return;
        }
    }
    const QVariantMap where{{"primKey1", keys.first}, {"primKey2", keys.second}, {"marker", qint64(marker)}};
    for (const QVariantMap& row : db->load(where, table))
        info.insert(row.value("key").toString(), decode(row.value("sValue").toString()));
}

bool Fulfiller::removeDataFor(const QUrl& uid, quint64 marker)
{
    leaveBulkMode();
    // An empty uid stands for all uids: every row of the marker goes.
    if (uid.isEmpty())
        return db->exec(QStringLiteral("DELETE FROM fulfiller WHERE marker=?"), {qint64(marker)});
    const auto [k1, k2] = keysOf(uid);
    return db->exec(QStringLiteral("DELETE FROM fulfiller WHERE primKey1=? AND primKey2=? AND marker=?"),
                    {k1, k2, qint64(marker)});
}

// Only the two key columns change, and only for this marker; rows the old uid has under other
// markers stay with it.
bool Fulfiller::remapExtraInfoForUid(const QUrl& oldUid, const QUrl& newUid, quint64 marker)
{
    leaveBulkMode();
    const auto [o1, o2] = keysOf(oldUid);
    const auto [n1, n2] = keysOf(newUid);
    return db->exec(
        QStringLiteral("UPDATE fulfiller SET primKey1=?,primKey2=? WHERE primKey1=? AND primKey2=? AND marker=?"),
        {n1, n2, o1, o2, qint64(marker)});
}

qint32 Fulfiller::mode() const
{
    QMutexLocker guard(&lock);
    return currentMode;
}

// Setting the current mode again does nothing, so bulk mode is not reloaded that way; leave it and
// enter it again for fresh rows. The table is read under the lock, so other threads cannot see
// bulk mode with a half-filled cache.
void Fulfiller::setMode(qint32 newMode)
{
    QMutexLocker guard(&lock);
    if (newMode == currentMode)
        return;
    currentMode = newMode;
    cache.clear();
    if (newMode != bulkReadMode)
        return;
    for (const QVariantMap& row : db->load({}, table))
        cache.insert(
            {row.value("primKey1").toLongLong(), row.value("primKey2").toLongLong()},
            CachedRow{row.value("marker").toLongLong(), row.value("key").toString(), row.value("sValue").toString()});
}

} // namespace contacts
