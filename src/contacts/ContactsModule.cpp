/*
 * Builds the contact store and publishes it, with its helpers, in the application's registries.
 * The boot steps must run in the order bootSetup(), bootBind(), bootFinalize(), because the later
 * two use the store that the first creates. Other code then reaches the store by key, as
 * addAutoimportEntries() does, or through the registered transformers. The destructor withdraws
 * the transformers and the keys listed in registeredKeys.
 */
#include "contacts/ContactsModule.h"

#include "contacts/CV2AddressBookManager.h"
#include "contacts/ContactTransformer.h"
#include "contacts/ContactV2ByCallItemFinder.h"
#include "contacts/ContactV2ByIdFinder.h"
#include "contacts/ContactsCore.h"
#include "contacts/ContactsCoreLowLevelTransformer.h"
#include "contacts/ContactsDatabase.h"
#include "contacts/ContactsImporter.h"
#include "contacts/ContactsV2InjectorImpl.h"
#include "contacts/Fulfiller.h"
#include "contacts/IntoCallableTransformer.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "platform/UserDefaults.h"
#include "platform/VCardAddressBook.h"

namespace contacts {

namespace {
// A key published by one of the boot steps here needs an entry in this list to be withdrawn by the
// destructor.
const core::KeyBase* const registeredKeys[]
    = {&contacts::kCtxCoreInstance, &contacts::kCtxCoreFf,       &contacts::kCtxCoreInjector,
       &contacts::kCtxCoreImporter, &contacts::kCtxCoreIdFinder, &contacts::kCtxCoreCallItemFinder};
}

ContactsModule::ContactsModule() = default;

ContactsModule::~ContactsModule()
{
    // Without a store, bootSetup() has not reached its registrations, so there is nothing to
    // withdraw.
    if (!contactsStore)
        return;
    ContactTransformer::unregisterAsTransformer();
    ContactsCoreLowLevelTransformer::unregisterAsTransformer();
    IntoCallableTransformer::unregisterAsTransformer();
    for (const core::KeyBase* key : registeredKeys)
        core::Askable::unregisterKey(*key);
}

void ContactsModule::bootSetup(const QString&)
{
    ContactsEnvironment env;
    env.database = std::make_shared<ContactsDatabase>(ContactsDatabase::defaultPath());
    env.defaults = &platform::UserDefaults::standard();
    env.addressBook = std::make_shared<platform::VCardAddressBook>(platform::VCardAddressBook::defaultFolder());
    contactsStore = std::make_shared<ContactsCore>(env);
    // The settings are applied before the store is published, so nobody can get it by key while it
    // is still unconfigured.
    contactsStore->setup(ContactsCoreCfg::fromSettings(env.defaults->dictionary(QStringLiteral("ContactsCore"))));
    core::Askable::registerConstValue(contactsStore, contacts::kCtxCoreInstance);
    core::Askable::registerConstValue(contactsStore->fulfiller(), contacts::kCtxCoreFf);
    // The injector and both lambdas get a weak pointer, so they do not keep the store alive. Once
    // it is gone the lambdas answer null.
    std::weak_ptr<ContactsCore> weak = contactsStore;
    core::Askable::registerConstValue(std::make_shared<ContactsV2InjectorImpl>(weak), contacts::kCtxCoreInjector);
    // Its handlers come from the modules that serve them (presence registers the XCAP users list).
    core::Askable::registerConstValue(std::make_shared<ContactsImporter>(), contacts::kCtxCoreImporter);
    // The finder is asked for on each call and not captured now, since finalize() has yet to run.
    ContactTransformer::registerAsTransformer([weak] {
        const auto store = weak.lock();
        return store ? store->callItemFinder() : nullptr;
    });
    ContactsCoreLowLevelTransformer::registerAsTransformer([weak] { return weak.lock(); });
    IntoCallableTransformer::registerAsTransformer();
}

void ContactsModule::bootBind(const QString&) { contactsStore->bind(); }

void ContactsModule::bootFinalize(const QString&)
{
    // Must come before the two registrations, so that whoever gets a finder by key gets it after
    // loading.
    contactsStore->finalize();
    core::Askable::registerConstValue(contactsStore->idFinder(), contacts::kCtxCoreIdFinder);
    core::Askable::registerConstValue(contactsStore->callItemFinder(), contacts::kCtxCoreCallItemFinder);
}

std::optional<QVariant> ContactsModule::bootObjToBind() { return core::ref(contactsStore); }

void ContactsModule::addAutoimportEntries()
{
    // A boot step of its own, run without the module object: the store is found where it was published.
    const auto store = core::Askable::askFor(contacts::kCtxCoreInstance);
    // Before setup, or after the module is destroyed, no store is published and the step does
    // nothing.
    if (!store)
        return;
    // A store can run without address-book storage; then there is nothing to add the entries to.
    if (const auto book = store->storage<CV2AddressBookManager>())
        book->addToAutoimport({QStringLiteral("im/sip"), QStringLiteral("sn/sip")});
}

} // namespace contacts
