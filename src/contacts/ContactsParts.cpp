/*
 * Turns class names into storage and merger objects through two fixed tables of makers, and reads
 * the store's settings, where such names are listed. A name must equal a table key exactly, case
 * included. To make a new class available, add a maker for it to the matching table; the makers
 * capture nothing and take all they need from the environment passed in.
 */
#include "contacts/ContactsParts.h"

#include "contacts/CV2AddressBookManager.h"
#include "contacts/CV2Database.h"
#include "contacts/CV2WebApiManager.h"
#include "contacts/ContactV2LinkedMerger.h"
#include "contacts/ContactsCoreCfg.h"
#include "contacts/ContactsV2BasicMerger.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "core/ProgrammingError.h"

#include <QMap>

namespace contacts {

namespace {

const QMap<QString, ContactsParts::StorageMaker>& storages()
{
    static const QMap<QString, ContactsParts::StorageMaker> table{
        {QStringLiteral("CV2AddressBookManager"),
         [](const ContactsEnvironment& env) { return std::make_shared<CV2AddressBookManager>(env.addressBook); }},
        {QStringLiteral("CV2Database"),
         [](const ContactsEnvironment& env) { return std::make_shared<CV2Database>(env.database, env.defaults); }},
        {QStringLiteral("CV2WebApiManager"),
         [](const ContactsEnvironment& env) {
             // Making this storage has a side effect: the new object is also published under its
             // own key, so that key is set only once this maker has run.
             auto directory = std::make_shared<CV2WebApiManager>(env.database, env.defaults);
             core::Askable::registerConstValue(directory, contacts::kCtxCoreCompanyDirectoryInstance);
             return directory;
         }},
    };
    return table;
}

// The linked merger is handed env.idFinder as a function, not a finder, so nothing is looked up at
// this point.
const QMap<QString, ContactsParts::MergerMaker>& mergers()
{
    static const QMap<QString, ContactsParts::MergerMaker> table{
        {QStringLiteral("ContactsV2BasicMerger"),
         [](const ContactsEnvironment&) { return std::make_shared<ContactsV2BasicMerger>(); }},
        {QStringLiteral("ContactV2LinkedMerger"),
         [](const ContactsEnvironment& env) { return std::make_shared<ContactV2LinkedMerger>(env.idFinder); }},
    };
    return table;
}

} // namespace

// QMap keeps its keys sorted, so the names come out in key order and not as configured:
// "ContactV2LinkedMerger" precedes "ContactsV2BasicMerger" because 'V' sorts before 's'.
QStringList ContactsParts::storageNames() { return storages().keys(); }
QStringList ContactsParts::mergerNames() { return mergers().keys(); }

std::shared_ptr<ContactV2Storage> ContactsParts::makeStorage(const QString& name, const ContactsEnvironment& env)
{
    // For an unknown name value() returns an empty function, so testing the maker is the test for
    // the name. Each successful call makes a new object.
    const auto maker = storages().value(name);
    if (!maker)
        core::ProgrammingError::raise("class %@ not found, check settings.xml!", name);
    return maker(env);
}

std::shared_ptr<ContactsV2Merger> ContactsParts::makeMerger(const QString& name, const ContactsEnvironment& env)
{
    const auto maker = mergers().value(name);
    if (!maker)
        core::ProgrammingError::raise("class %@ not found, check settings.xml!", name);
    return maker(env);
}

// Missing keys are no error: they leave the class lists empty and the switches false.
ContactsCoreCfg ContactsCoreCfg::fromSettings(const QVariantMap& settings)
{
    const auto names = [&](const char* key) {
        const QString text = settings.value(QLatin1String(key)).toString();
        // Splitting an empty text would give a list holding one empty name, hence the separate
        // case. Parts are not trimmed: "A, B" gives "A" and " B", and the second would match no
        // table key.
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char(','));
    };
    ContactsCoreCfg cfg;
    cfg.ctxStorageClasses = names("contactsStorage");
    cfg.ctxMergerClasses = names("contactsMerger");
    cfg.useGroups = settings.value(QStringLiteral("enableGroups")).toBool();
    cfg.contactThreadSafe = settings.value(QStringLiteral("ContactsThreadSafe")).toBool();
    cfg.groupThreadSafe = settings.value(QStringLiteral("GroupsThreadSafe")).toBool();
    return cfg;
}

} // namespace contacts
