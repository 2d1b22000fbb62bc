/*
 * Flattens contacts into text rows of one table and builds them again from those rows. Storing
 * finds or assigns the contact's id, turns its own data and each item's data into rows and swaps
 * them for the old ones; loading sorts the rows back by contact and item and hands the result to
 * the observer in one list. The link between a contact in memory and its rows is a "cdb" source
 * key: storing adds it, loading sets it, and updating and removing read it.
 */
#include "contacts/CV2Database.h"

#include "contacts/ContactsDatabase.h"
#include "core/Log.h"
#include "platform/UserDefaults.h"

#include <QMap>

namespace contacts {

namespace {

const QString table = ContactsDatabase::contactsTable;

bool isCoreKey(const QString& key) { return key == keys::callItem || key == keys::firstName || key == keys::lastName; }

// Values are texts in the table; lists (such as "cv2rs") are the store's own and are not kept.
std::optional<QString> textOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList
        || value.typeId() == QMetaType::QVariantMap || !value.canConvert<QString>())
        return std::nullopt;
    // The type is lost here: a number 5 is kept as "5" and comes back from loadAll as text.
    return value.toString();
}

} // namespace

// The defaults may be null, in which case ids come from the table alone; the database is used
// unchecked and must be set.
CV2Database::CV2Database(std::shared_ptr<ContactsDatabase> database, platform::UserDefaults* userDefaults)
    : db(std::move(database))
    , defaults(userDefaults)
{
}

// Takes the first "cdb" source key that yields an id of 0 or more. Without one it returns
// notFound, the largest qint64, and leaves key untouched, so callers must compare with notFound
// before using the result in a query.
qint64 CV2Database::contactIdFromCtx(const ContactRef& contact, QUrl* key)
{
    for (const QUrl& source : contact->sourceKeys()) {
        if (source.scheme() != scheme)
            continue;
        const auto found = idOfUid(source);
        if (!found || *found < 0)
            continue;
        const qint64 id = *found;
        if (key)
            *key = source;
        return id;
    }
    return notFound;
}

qint64 CV2Database::nextFreeId()
{
    // Above both the counter and every id in the table: a run that ended before the counter was
    // saved cannot make an id be given twice.
    qint64 last = defaults ? defaults->integer(counterKey) : 0;
    const QList<QVariantMap> top = db->load({}, table, {QStringLiteral("-contactId")}, 1);
    if (!top.isEmpty())
        last = std::max(last, top.first().value("contactId").toLongLong());
    // The counter holds the last id given, not the next one. With a counter of 7 and a highest
    // table id of 9, the new id is 10 and the counter becomes 10. Because of the counter, the id
    // of a removed contact is not handed out again.
    const qint64 id = last + 1;
    if (defaults)
        defaults->setObject(counterKey, QVariant(qlonglong(id)));
    return id;
}

bool CV2Database::storeOrUpdate(const ContactRef& contact)
{
    qint64 id = contactIdFromCtx(contact);
    if (id == notFound) {
        id = nextFreeId();
        // Added before the write, so a contact whose store failed still carries its id and the
        // next attempt uses the same one.
        contact->addSourceKey(QUrl(QStringLiteral("cdb://%1").arg(id)));
        // A contact made here has no uid yet; without one no index or group could name it.
        if (contact->uid().isEmpty())
            contact->setUid(QUrl(QStringLiteral("cdb://%1").arg(id)));
    }
    const bool ok = storeContact(contact, id);
    if (!ok)
        LOGE("CV2Database: contact %@ was not stored", contact->uid().toString());
    return ok;
}

bool CV2Database::storeContact(const ContactRef& contact, qint64 id)
{
    QList<QVariantMap> rows;
    const auto addRows = [&](const QVariantMap& data, const QVariant& master, int subIndex) {
        for (auto it = data.cbegin(); it != data.cend(); ++it) {
            const auto text = textOf(it.value());
            if (!text)
                continue;
            rows.append({{"contactId", id},
                         {"detail", !isCoreKey(it.key())},
                         {"masterKey", master},
                         {"key", it.key()},
                         {"value", *text},
                         {"subIndex", subIndex}});
        }
    };
    // Index -1 marks the contact's own data, and items count from 0. A contact with a first name
    // and two items gives rows with -1, 0 and 1.
    addRows(contact->data(), QVariant(), -1);
    const QList<SubaccountRef> items = contact->subAccounts();
    for (qsizetype i = 0; i < items.size(); ++i) {
        // An item without a call item has no master key; its index of 0 or more still keeps its
        // rows apart from the contact's own.
        const QString item = items.at(i)->callItem();
        addRows(items.at(i)->data(), item.isEmpty() ? QVariant() : QVariant(item), int(i));
    }
    return db->transaction([&] {
        // The inserts replace nothing by themselves, so without this delete dropped keys would
        // survive and kept ones would be doubled.
        if (!db->exec(QStringLiteral("DELETE FROM contacts WHERE contactId=?"), {id}))
            return false;
        for (const QVariantMap& row : rows)
            if (db->insert(row, table) < 0)
                return false;
        return true;
    });
}

void CV2Database::loadAll()
{
    const QList<QVariantMap> rows = db->load({}, table);
    if (rows.isEmpty())
        return;
    QMap<qint64, QVariantMap> own;
    QMap<qint64, QMap<int, QVariantMap>> items;
    for (const QVariantMap& row : rows) {
        const qint64 id = row.value("contactId").toLongLong();
        const QVariant index = row.value("subIndex");
        const QString key = row.value("key").toString();
        const QString value = row.value("value").toString();
        // Rows written before items had an index: one item per call item, as they were kept.
        int subIndex = index.isNull() ? -1 : index.toInt();
        if (index.isNull() && !row.value("masterKey").isNull()) {
            auto& known = items[id];
            const QString master = row.value("masterKey").toString();
            subIndex = -1;
            for (auto it = known.cbegin(); it != known.cend(); ++it)
                if (it.value().value(keys::callItem).toString() == master)
                    subIndex = it.key();
            // A call item not seen before gets the index after the highest known one: with 0 and 1
            // taken, it becomes 2.
            if (subIndex < 0)
                subIndex = known.isEmpty() ? 0 : known.lastKey() + 1;
        }
        if (subIndex < 0)
            own[id].insert(key, value);
        else
            items[id][subIndex].insert(key, value);
    }
    QList<ContactRef> list;
    // An id with both own and item rows occurs twice in this list, and the check below skips the
    // second. Taking both key lists keeps contacts that have item rows but no data of their own.
    for (qint64 id : own.keys() + items.keys()) {
        const QUrl uid(QStringLiteral("cdb://%1").arg(id));
        if (std::any_of(list.cbegin(), list.cend(), [&](const ContactRef& c) { return c->uid() == uid; }))
            continue;
        auto contact = ContactV2::create();
        contact->setUid(uid);
        // Without this key the next store would find no id and write the contact a second time
        // under a new one.
        contact->setSourceKeys({uid});
        contact->setData(own.value(id));
        // The map runs by ascending index, so items return in the order they were stored.
        for (const QVariantMap& data : items.value(id)) {
            auto item = std::make_shared<ContactV2Subaccount>();
            item->setData(data);
            contact->addSubaccount(item);
        }
        list.append(contact);
    }
    if (observer())
        observer()->onAddContacts(list, this);
}

bool CV2Database::remove(const ContactRef& contact)
{
    const qint64 id = contactIdFromCtx(contact);
    if (id == notFound)
        return false;
    if (!db->exec(QStringLiteral("DELETE FROM contacts WHERE contactId=?"), {id})) {
        LOGE("CV2Database: contact %@ was not removed", contact->uid().toString());
        return false;
    }
    // Reached after the delete has succeeded, so the observer does not drop a contact whose rows
    // are still in the table.
    if (observer())
        observer()->onRemoveContacts(QList<ContactRef>{contact}, this);
    return true;
}

bool CV2Database::removeAll()
{
    // The id counter stays as it is: if it holds 12, the next new contact gets 13, not 1.
    const bool ok = db->exec(QStringLiteral("DELETE FROM contacts"));
    if (ok && observer())
        observer()->onRemoveContacts(std::nullopt, this);
    return ok;
}

} // namespace contacts
