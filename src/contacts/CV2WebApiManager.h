#pragma once
// The company directory ("web"): a read-only storage whose contacts come from the operator's
// directory service ("/emcd/contacts.ashx" below the endpoint of the "companyDirectory"
// settings). The last directory received is kept in "company_directory" and reported at boot;
// the service is asked whether it changed at most every 600 seconds, or for the whole directory
// when nothing is kept. A failed or unreadable reply keeps the previous directory; a new one
// replaces the old rows in one transaction. The password comes from the keychain, and goes out
// over https only (plain http only to a loopback host).
//
// Replies: the change check answers {"changed": true|false}; the full directory answers a JSON
// array of contacts, each an object of data keys (texts) with an optional "subAccounts" array of
// such objects.
#include "contacts/ContactV2Storage.h"

#include <QObject>

namespace platform {
class UserDefaults;
class Keychain;
} // namespace platform

namespace webapi {
class WebAPI;
}

namespace contacts {

class ContactsDatabase;

class CV2WebApiManager : public QObject,
                         public ContactV2Storage,
                         public std::enable_shared_from_this<CV2WebApiManager> {
    Q_OBJECT
public:
    static inline const QString scheme = QStringLiteral("web");
    static inline const QString table = QStringLiteral("company_directory");
    static inline const QString lastTimeKey = QStringLiteral("Cv2WebApiManager.lastTime");
    static inline const QString keychainService = QStringLiteral("companyDirectory");
    static inline const QString path = QStringLiteral("/emcd/contacts.ashx");
    static constexpr qint64 checkIntervalSecs = 600;
    enum RequestCode { FullDirectory = 1, ChangeCheck = 2 };

    using WebApiSource = std::function<std::shared_ptr<webapi::WebAPI>()>;

    // Default web API: "webApi.main"; default keychain: the standard one.
    CV2WebApiManager(std::shared_ptr<ContactsDatabase> database, platform::UserDefaults* defaults,
                     WebApiSource webApi = {}, platform::Keychain* keychain = nullptr);
    ~CV2WebApiManager() override;

    void loadAll() override;
    bool storeOrUpdate(const ContactRef&) override { return true; }
    bool remove(const ContactRef&) override { return true; }
    void removeAll() {}
    QString sourceScheme() const override { return scheme; }

    QList<ContactRef> loadAllDataFromDB();
    static QVariantMap getVerifyInfo(const QList<ContactRef>& list);
    QVariantMap verifyInfo() const { return counts; }
    void verifyContactsList();
    void getContactsList();
    bool serverNextRequestTimerExpired() const;

    // The reply of a request of that code, as text; anything unreadable keeps the directory.
    void handleReply(int code, const QString& reply);
    // False (logged, nothing changed) when the directory could not be written.
    bool handleContactsListFromServer(const QList<ContactRef>& list);
    // Contacts from a full-directory reply, or nothing when it is not one.
    static std::optional<QList<ContactRef>> parseDirectory(const QString& reply);

private:
    bool sendWebApiRequest(int code);
    static QString uidText(qint64 id);
    bool saveAllContactsToDB(const QList<ContactRef>& list);

    std::shared_ptr<ContactsDatabase> db;
    platform::UserDefaults* defaults;
    WebApiSource webApiSource;
    platform::Keychain* keys;
    QVariantMap counts;
};

} // namespace contacts
