/*
 * Boots ContactsModule over a prepared data root and follows one address-book card through it. The
 * defaults and the card are put in place before bootSetup, bootBind and bootFinalize run in that
 * order; afterwards services are fetched by key from Askable and by purpose from Transform. The
 * injector then adds to the store in a batch. The end of the inner block destroys the module,
 * which must take its registrations with it.
 */
#include "contacts/ContactsModule.h"
#include "contacts/CV2AddressBookManager.h"
#include "contacts/ContactTransformer.h"
#include "contacts/ContactV2ByCallItemFinder.h"
#include "contacts/ContactsCore.h"
#include "contacts/ContactsCoreLowLevelTransformer.h"
#include "contacts/ContactsImporter.h"
#include "contacts/ContactsV2InjectorImpl.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"
#include "platform/AddressBook.h"
#include "platform/UserDefaults.h"
#include "platform/VCard.h"
#include "platform/VCardAddressBook.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace contacts;

TEST(ContactsModule, BootsOverTheDataRootAndPublishesItsServices)
{
    platform::UserDefaults::standard().setObject(
        QStringLiteral("ContactsCore"),
        QVariantMap{{"contactsStorage", "CV2AddressBookManager,CV2Database"},
                    {"contactsMerger", "ContactV2LinkedMerger,ContactsV2BasicMerger"},
                    {"enableGroups", true}});
    // A card dropped into the phone's address book folder before the start.
    const QString folder = platform::VCardAddressBook::defaultFolder();
    QDir().mkpath(folder);
    QFile card(folder + QStringLiteral("/dropped.vcf"));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nTEL:+4412345\r\nIMPP:sip:jane@example.org\r\nEND:VCARD\r\n");
    // Closing flushes the card to disk, so the module finds it whole.
    card.close();
    {
        // Declared first in the block and so destroyed last: the store and injector pointers taken
        // below are released before the module goes.
        ContactsModule module;
        module.bootSetup(QStringLiteral("normal"));
        module.bootBind(QStringLiteral("normal"));
        ContactsModule::addAutoimportEntries();
        module.bootFinalize(QStringLiteral("normal"));

        const auto store = core::Askable::askFor(contacts::kCtxCoreInstance);
        ASSERT_TRUE(store);
        EXPECT_TRUE(core::Askable::keyRegistered(contacts::kCtxCoreFf));
        EXPECT_TRUE(core::Askable::keyRegistered(contacts::kCtxCoreCallItemFinder));
        EXPECT_TRUE(core::Askable::keyRegistered(contacts::kCtxCoreIdFinder));
        EXPECT_TRUE(core::Askable::askFor(contacts::kCtxCoreImporter));
        ASSERT_EQ(store->contacts().size(), 1);
        EXPECT_EQ(store->storage<CV2AddressBookManager>()->autoimportServices(), (QSet<QString>{"im/sip", "sn/sip"}));
        // The lookup accepts the address in angle brackets and gives the subaccount made from the
        // card's IMPP line, from which the contact is reached as its parent.
        const auto found = core::as<ContactV2Subaccount>(
            core::Transform::transform(QStringLiteral("<sip:jane@example.org>"), ContactTransformer::sipUri));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->parentContact()->firstName(), QStringLiteral("Jane"));
        // Sharing a contact reads its address-book record through the registered purpose.
        const QVariant record
            = core::Transform::transform(core::ref(found->parentContact()), contacts::kCtxCoreSubToABID);
        ASSERT_TRUE(record.isValid());
        EXPECT_EQ(record.toInt(), CV2AddressBookManager::recordId(found->parentContact()->uid()));
        EXPECT_TRUE(store->favorites());

        const auto injector = core::Askable::askFor(contacts::kCtxCoreInjector);
        ASSERT_TRUE(injector);
        // Between beginBatch and comitBatch the items just wait. Two are queued, but the card's
        // contact already holds the sip one, so the commit raises the count from 1 to 2 and not to
        // 3.
        injector->beginBatch();
        injector->simpleInject(QStringLiteral("sip:jane@example.org"), QStringLiteral("Jane Again"));
        injector->simpleInject(QStringLiteral("gsm:+4455"), QStringLiteral("Karl van Berg"));
        EXPECT_EQ(store->contacts().size(), 1) << "nothing before the commit";
        EXPECT_TRUE(injector->comitBatch());
        ASSERT_EQ(store->contacts().size(), 2) << "a known item makes nothing";
        const auto karl = store->contacts().last();
        // The display name is split at its first space, so "van Berg" stays whole as the last
        // name.
        EXPECT_EQ(karl->firstName(), QStringLiteral("Karl"));
        EXPECT_EQ(karl->lastName(), QStringLiteral("van Berg"));
        EXPECT_THROW(injector->simpleInject(QStringLiteral("noscheme"), {}), core::ProgrammingError);
    }
    EXPECT_FALSE(core::Askable::keyRegistered(contacts::kCtxCoreInstance));
    EXPECT_FALSE(core::Askable::keyRegistered(contacts::kCtxCoreImporter));
    EXPECT_FALSE(core::Transform::hasTransformer(ContactTransformer::exact));
    EXPECT_FALSE(core::Transform::hasTransformer(contacts::kCtxCoreSubToABID));
}
