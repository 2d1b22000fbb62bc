/*
 * Keeps a local copy of a company directory and refreshes it through a web API. Loading reports
 * the stored rows to the observer first, then sends a change check or, when nothing is stored, a
 * request for the whole directory. Replies come back through a small delegate that holds the
 * storage weakly, and the request code decides how they are read. A full directory is parsed
 * completely, numbered by position and written to the database before counts and observer learn of
 * it, so a failure on the way leaves the old one in place.
 */
#include "contacts/CV2WebApiManager.h"

#include "contacts/ContactsDatabase.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "platform/Keychain.h"
#include "platform/NetworkReachability.h"
#include "platform/UserDefaults.h"
#include "webapi/Keys.h"
#include "webapi/WebAPI.h"
#include "webapi/WebAPIDelegateProtocol.h"
#include "webapi/WebAPIRequest.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace contacts {

namespace {

// Hands the replies to the storage while it lives.
class DirectoryReply : public webapi::WebAPIDelegateProtocol {
public:
    explicit DirectoryReply(std::weak_ptr<CV2WebApiManager> owner)
        : storage(std::move(owner))
    {
    }
    void onRequestCommunicationError(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                     const webapi::WebAPIError& error) override
    {
        LOGE("Company directory: request %d failed (%@); the directory is kept", request->code(), error.description);
    }
    void onRequestEndWithOK(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply) override
    {
        deliver(request, reply);
    }
    void onRequestEndWithError(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString&) override
    {
        LOGE("Company directory: the service refused request %d; the directory is kept", request->code());
    }
    void onRequestEndWithResult(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply) override
    {
        deliver(request, reply);
    }

private:
    // Both success callbacks end here. The request's code travels along, since handleReply picks
    // the format by it; a reply that arrives after the storage is gone is dropped.
    void deliver(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply)
    {
        if (const auto owner = storage.lock())
            owner->handleReply(request->code(), reply);
    }
    std::weak_ptr<CV2WebApiManager> storage;
};

// Flattens a JSON object into texts: the number 12 becomes "12", while true, null or a nested
// object sets ok to false and yields an empty map. ok is never set to true here, so the caller
// starts with true and can check once after several calls.
QVariantMap textsOf(const QJsonObject& object, bool* ok)
{
    QVariantMap data;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Skipped before the type check, because parseDirectory reads this array itself and it
        // would otherwise count as unreadable.
        if (it.key() == QLatin1String("subAccounts"))
            continue;
        if (!it.value().isString() && !it.value().isDouble()) {
            *ok = false;
            return {};
        }
        data.insert(it.key(), it.value().toVariant().toString());
    }
    return data;
}

} // namespace

// Without a given source the web API is looked up anew for each request, so it may be registered
// after this object is built. The raw pointers are borrowed and must outlive the storage; defaults
// may be null.
CV2WebApiManager::CV2WebApiManager(std::shared_ptr<ContactsDatabase> database, platform::UserDefaults* userDefaults,
                                   WebApiSource webApi, platform::Keychain* keychain)
    : db(std::move(database))
    , defaults(userDefaults)
    , webApiSource(webApi ? std::move(webApi)
                          : [] { return core::Askable::askFor<webapi::WebAPI>(webapi::kWebApiMain); })
    , keys(keychain ? keychain : &platform::Keychain::standard())
{
}

CV2WebApiManager::~CV2WebApiManager() = default;

QString CV2WebApiManager::uidText(qint64 id) { return QStringLiteral("web://%1").arg(id); }

// The change check is limited by the timer, but an empty cache asks for the whole directory on
// every call.
void CV2WebApiManager::loadAll()
{
    const QList<ContactRef> cached = loadAllDataFromDB();
    counts = getVerifyInfo(cached);
    if (!cached.isEmpty())
        verifyContactsList();
    else
        getContactsList();
}

// Turns the key and value rows back into contacts. The maps sort by contact id, which is the
// position in the received list, so the directory keeps its order.
QList<ContactRef> CV2WebApiManager::loadAllDataFromDB()
{
    const QList<QVariantMap> rows = db->load({}, table);
    if (rows.isEmpty())
        return {};
    // Per contact id: its own data, and its items' data by master key in the order they came.
    QMap<qint64, QVariantMap> own;
    QMap<qint64, QList<std::pair<QString, QVariantMap>>> items;
    for (const QVariantMap& row : rows) {
        const qint64 id = row.value("contactId").toLongLong();
        const QString key = row.value("key").toString();
        const QString value = row.value("value").toString();
        // Creates the entry even when a contact has only item rows; the loop over own below would
        // otherwise skip it.
        own[id];
        if (row.value("masterKey").isNull()) {
            own[id].insert(key, value);
            continue;
        }
        const QString master = row.value("masterKey").toString();
        auto& list = items[id];
        // Searching a list keeps the items in the order of their rows, where a map would sort them
        // by master key.
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& item) { return item.first == master; });
        if (it == list.end())
            list.append({master, {{key, value}}});
        else
            it->second.insert(key, value);
    }
    QList<ContactRef> contacts;
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        const QUrl uid(uidText(it.key()));
        auto contact = ContactV2::create();
        contact->setUid(uid);
        contact->setSourceKeys({uid});
        contact->setData(it.value());
        int index = 0;
        for (const auto& [master, data] : items.value(it.key())) {
            auto item = std::make_shared<ContactV2Subaccount>();
            item->setData(data);
            item->setUid(QUrl(QStringLiteral("%1/%2").arg(uid.toString()).arg(index++)));
            contact->addSubaccount(item);
        }
        contacts.append(contact);
    }
    if (observer())
        observer()->onAddContacts(contacts, this);
    return contacts;
}

QVariantMap CV2WebApiManager::getVerifyInfo(const QList<ContactRef>& list)
{
    qint64 items = 0;
    for (const ContactRef& contact : list)
        items += contact->subAccounts().size();
    return {{"acc", qint64(list.size())}, {"anc", items}, {"vcc", 0}, {"vnc", 0}, {"vuc", 0}};
}

// A time never stored counts as 0, so the first check is due at once. With 1000 stored, 1599 is
// too early and 1600 is due. Without defaults there is no limit.
bool CV2WebApiManager::serverNextRequestTimerExpired() const
{
    const double last = defaults ? defaults->object(lastTimeKey).toDouble() : 0;
    return double(QDateTime::currentSecsSinceEpoch()) - last >= double(checkIntervalSecs);
}

void CV2WebApiManager::verifyContactsList()
{
    if (!serverNextRequestTimerExpired())
        return;
    // The time is saved only when the request was started, so an absent password or endpoint does
    // not use up the interval. A started request that fails later does.
    if (sendWebApiRequest(ChangeCheck) && defaults)
        defaults->setObject(lastTimeKey, double(QDateTime::currentSecsSinceEpoch()));
}

void CV2WebApiManager::getContactsList() { sendWebApiRequest(FullDirectory); }

bool CV2WebApiManager::sendWebApiRequest(int code)
{
    const QVariantMap settings = defaults ? defaults->dictionary(QStringLiteral("companyDirectory")) : QVariantMap();
    const QUrl endpoint(settings.value(QStringLiteral("endpoint")).toString());
    const QString scheme = endpoint.scheme().toLower();
    // The form carries the password, so plain http passes only for a loopback host. This is
    // settled before the keychain is read, and a refused endpoint causes no password lookup.
    const bool secure = scheme == QLatin1String("https")
        || (scheme == QLatin1String("http") && platform::NetworkReachability::isLoopbackHost(endpoint.host()));
    if (!endpoint.isValid() || endpoint.host().isEmpty() || !secure) {
        LOGE("Company directory: the endpoint %@ is no https address; nothing is sent", endpoint.host());
        return false;
    }
    const auto webApi = webApiSource();
    if (!webApi) {
        LOGE("Company directory: no web API client (webApi == nil)");
        return false;
    }
    const QString user = settings.value(QStringLiteral("user")).toString();
    const auto password = keys->genericPassword(keychainService, user);
    if (user.isEmpty() || !password) {
        LOGE("Company directory: no user or no password in the keychain; nothing is sent");
        return false;
    }
    // Every value percent-encoded whole: a "+" or "&" in a password stays what it is.
    const QList<std::pair<QString, QByteArray>> fields{
        {QStringLiteral("l"), user.toUtf8()},
        {QStringLiteral("p"), *password},
        {QStringLiteral("cl"), settings.value(QStringLiteral("clientToken")).toString().toUtf8()},
        {QStringLiteral("sm"), code == ChangeCheck ? QByteArray("check") : QByteArray("list")}};
    QStringList form;
    // A password "a+b&c" goes out as "a%2Bb%26c", so the "&" that joins the fields stays
    // unambiguous.
    for (const auto& [name, value] : fields)
        form << name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(value)));
    QUrl url = endpoint;
    // Replaces any path the configured endpoint has; its host and port stay.
    url.setPath(path);
    // weak_from_this is empty unless a shared_ptr owns this object, and the replies would then be
    // dropped.
    return webApi->startRequest(
        std::make_shared<webapi::WebAPIRequest>(url.toString(), form.join(QLatin1Char('&')), code),
        std::make_shared<DirectoryReply>(weak_from_this()));
}

// A check that reports a change leads straight to a full request, which does not consult the
// timer. An absent or non-boolean "changed" reads as false and changes nothing.
void CV2WebApiManager::handleReply(int code, const QString& reply)
{
    if (code == ChangeCheck) {
        const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8());
        if (!doc.isObject()) {
            LOGE("Company directory: the change check answered no JSON object; the directory is kept");
            return;
        }
        if (doc.object().value(QStringLiteral("changed")).toBool())
            getContactsList();
        return;
    }
    if (code != FullDirectory) {
        LOGE("Company directory: a reply for request %d (wrong serwer response) is dropped", code);
        return;
    }
    const auto list = parseDirectory(reply);
    if (!list) {
        LOGE("Company directory: the directory reply is unreadable (%d bytes); the directory is kept",
             int(reply.size()));
        return;
    }
    handleContactsListFromServer(*list);
}

// All or nothing: one entry of the wrong shape rejects the whole reply, so a partial directory
// does not replace the kept one. An empty array is a valid result, different from nullopt, and
// leads to an empty directory.
std::optional<QList<ContactRef>> CV2WebApiManager::parseDirectory(const QString& reply)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8(), &error);
    if (!doc.isArray())
        return std::nullopt;
    QList<ContactRef> list;
    for (const QJsonValue& entry : doc.array()) {
        if (!entry.isObject())
            return std::nullopt;
        bool ok = true;
        auto contact = ContactV2::create();
        contact->setData(textsOf(entry.toObject(), &ok));
        const QJsonValue items = entry.toObject().value(QStringLiteral("subAccounts"));
        if (!items.isUndefined() && !items.isArray())
            return std::nullopt;
        for (const QJsonValue& itemValue : items.toArray()) {
            if (!itemValue.isObject())
                return std::nullopt;
            auto item = std::make_shared<ContactV2Subaccount>();
            item->setData(textsOf(itemValue.toObject(), &ok));
            contact->addSubaccount(item);
        }
        if (!ok)
            return std::nullopt;
        list.append(contact);
    }
    return list;
}

// Uids come from the position: the third contact gets uidText(2), and its items are numbered from
// 0. saveAllContactsToDB stores the same positions as contact ids, so a reload gives the contacts
// the same uids. A uid therefore names a place in the latest directory, not a lasting entry.
bool CV2WebApiManager::handleContactsListFromServer(const QList<ContactRef>& list)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QUrl uid(uidText(i));
        list.at(i)->setUid(uid);
        list.at(i)->setSourceKeys({uid});
        const QList<SubaccountRef> items = list.at(i)->subAccounts();
        for (qsizetype n = 0; n < items.size(); ++n)
            items.at(n)->setUid(QUrl(QStringLiteral("%1/%2").arg(uid.toString()).arg(n)));
    }
    if (!saveAllContactsToDB(list)) {
        LOGE("Company directory: the new directory was not stored; the old one is kept");
        return false;
    }
    counts = getVerifyInfo(list);
    if (observer()) {
        // Old and new contacts share the position-based uids, so the old ones are withdrawn before
        // the new ones are announced.
        observer()->onRemoveContacts(std::nullopt, this);
        observer()->onAddContacts(list, this);
    }
    return true;
}

// The delete and the inserts form one transaction, so each failing step returns false at once;
// carrying on would leave a directory with gaps.
bool CV2WebApiManager::saveAllContactsToDB(const QList<ContactRef>& list)
{
    return db->transaction([&] {
        if (!db->exec(QStringLiteral("DELETE FROM company_directory")))
            return false;
        for (qsizetype i = 0; i < list.size(); ++i) {
            // Writes one row per data key. A null master marks the contact's own data, which is
            // what loadAllDataFromDB tests for.
            const auto addRows = [&](const QVariantMap& data, const QVariant& master) {
                for (auto it = data.cbegin(); it != data.cend(); ++it)
                    if (db->insert({{"contactId", qint64(i)},
                                    {"detail", false},
                                    {"masterKey", master},
                                    {"key", it.key()},
                                    {"value", it.value().toString()}},
                                   table)
                        < 0)
                        return false;
                return true;
            };
            if (!addRows(list.at(i)->data(), QVariant()))
                return false;
            // For the second contact, a first item without a call item is written with contactId 1
            // and masterKey "#0".
            const QList<SubaccountRef> items = list.at(i)->subAccounts();
            for (qsizetype n = 0; n < items.size(); ++n) {
                // Items without a call item stay apart by their position.
                const QString item = items.at(n)->callItem();
                if (!addRows(items.at(n)->data(), item.isEmpty() ? QStringLiteral("#%1").arg(n) : item))
                    return false;
            }
        }
        return true;
    });
}

} // namespace contacts
