#pragma once
// The group storage ("cgrdb"): a header row per group and a row per member uid in the "groups"
// table, rewritten together in one transaction. A group stored for the first time takes its new
// id into its uid at once, so storing it again updates the same rows.
#include "contacts/ContactV2Storage.h"

namespace platform {
class UserDefaults;
}

namespace contacts {

class ContactsDatabase;

class CV2GroupsDatabase : public ContactV2GroupStorage {
public:
    static inline const QString scheme = QStringLiteral("cgrdb");
    static inline const QString counterKey = QStringLiteral("cv2gd_freeId");

    CV2GroupsDatabase(std::shared_ptr<ContactsDatabase> database, platform::UserDefaults* defaults);

    void loadAll() override;
    bool storeOrUpdate(const GroupRef& group) override;
    bool remove(const GroupRef& group) override;
    bool removeAll();
    QString sourceScheme() const override { return scheme; }

    // The id in a "cgrdb" uid, or -1.
    static qint64 groupIdOf(const QUrl& uid);
    static QUrl uidOf(qint64 id);

private:
    qint64 nextFreeGroupId();

    std::shared_ptr<ContactsDatabase> db;
    platform::UserDefaults* defaults;
};

} // namespace contacts
