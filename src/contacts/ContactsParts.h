#pragma once
// The storages and mergers a settings file may name, each with its maker: only these can be
// built, whatever the settings say; an unknown name stops the start.
#include "contacts/ContactsV2Merger.h"

#include <functional>

namespace platform {
class AddressBook;
class UserDefaults;
} // namespace platform

namespace contacts {

class ContactsDatabase;
class ContactV2ByIdFinder;

struct ContactsEnvironment {
    std::shared_ptr<ContactsDatabase> database;
    platform::UserDefaults* defaults = nullptr;
    std::shared_ptr<platform::AddressBook> addressBook;
    std::function<std::shared_ptr<ContactV2ByIdFinder>()> idFinder;
};

class ContactsParts {
public:
    using StorageMaker = std::function<std::shared_ptr<ContactV2Storage>(const ContactsEnvironment&)>;
    using MergerMaker = std::function<std::shared_ptr<ContactsV2Merger>(const ContactsEnvironment&)>;

    static QStringList storageNames();
    static QStringList mergerNames();
    // A programming error ("class %@ not found, check settings.xml!") for a name not listed.
    static std::shared_ptr<ContactV2Storage> makeStorage(const QString& name, const ContactsEnvironment& env);
    static std::shared_ptr<ContactsV2Merger> makeMerger(const QString& name, const ContactsEnvironment& env);
};

} // namespace contacts
