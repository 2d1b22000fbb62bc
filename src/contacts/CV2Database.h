#pragma once
// The local contacts storage ("cdb"): every entry of a contact's data and of its items' data as
// one row of the "contacts" table. A contact's rows are replaced in one transaction, so a failed
// or interrupted write keeps the old rows; all rows are read back, so keys beyond the names and
// call items survive the next store.
#include "contacts/ContactV2Storage.h"

namespace platform {
class UserDefaults;
}

namespace contacts {

class ContactsDatabase;

class CV2Database : public ContactV2Storage {
public:
    static inline const QString scheme = QStringLiteral("cdb");
    static inline const QString counterKey = QStringLiteral("cv2DB_nfu");
    static constexpr qint64 notFound = std::numeric_limits<qint64>::max();

    CV2Database(std::shared_ptr<ContactsDatabase> database, platform::UserDefaults* defaults);

    void loadAll() override;
    bool storeOrUpdate(const ContactRef& contact) override;
    bool remove(const ContactRef& contact) override;
    bool removeAll();
    QString sourceScheme() const override { return scheme; }

    static qint64 contactIdFromCtx(const ContactRef& contact, QUrl* key = nullptr);

private:
    qint64 nextFreeId();
    bool storeContact(const ContactRef& contact, qint64 id);

    std::shared_ptr<ContactsDatabase> db;
    platform::UserDefaults* defaults;
};

} // namespace contacts
