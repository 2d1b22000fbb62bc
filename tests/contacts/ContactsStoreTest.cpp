/*
 * Checks the contacts store over real files: a vCard address book, the local database and the user
 * defaults. A test calls start() to set up, bind and load the store, then looks at the merged
 * list, at lookups by number or address, or at what observers hear. restart() builds a second
 * store over the same files, so whatever is still found afterwards was written to disk. The
 * address book object itself outlives a restart, since the fixture resets just the store, the
 * database and the defaults. Changes from the address book arrive later on, so those tests poll
 * for a result.
 */
#include "StoreFixture.h"
#include "core/WaitFor.h"

#include "calling/Keys.h"
#include "contacts/CV2AddressBookManager.h"
#include "contacts/CV2Database.h"
#include "contacts/ContactTransformer.h"
#include "contacts/ContactV2ByCallItemFinder.h"
#include "contacts/ContactV2ByIdFinder.h"
#include "contacts/ContactsCoreLowLevelTransformer.h"
#include "contacts/Keys.h"
#include "core/Transform.h"
#include "platform/VCardAddressBook.h"
#include "support/TestPaths.h"

#include <QFile>

using namespace contacts;
using contacts_tests::StoreFixture;

namespace {

// Appends rather than replaces, so a report delivered twice shows up as a longer list instead of
// passing unnoticed.
struct Recorder : ContactV2Observer {
    QList<ContactRef> added, removed, changed;
    void onAddContacts(const QList<ContactRef>& l) override { added += l; }
    void onRemoveContacts(const QList<ContactRef>& l) override { removed += l; }
    void onContactsChanged(const QList<ContactRef>& l) override { changed += l; }
};

// Adds an address book to the fixture. The configuration has to be complete before start(), which
// hands it to the store's setup().
struct AddressBookStore : StoreFixture {
    void SetUp() override
    {
        // QFile::copy does not create missing folders; without this step the copy would fail and
        // the address book would have no people.
        QDir().mkpath(path(QStringLiteral("book")));
        QFile::copy(testing_support::sourcePath(QStringLiteral("tests/contacts/fixtures/addressbook/export.vcf")),
                    path(QStringLiteral("book/export.vcf")));
        book = std::make_shared<platform::VCardAddressBook>(path(QStringLiteral("book")));
        cfg.ctxStorageClasses = {QStringLiteral("CV2AddressBookManager"), QStringLiteral("CV2Database")};
        cfg.ctxMergerClasses = {QStringLiteral("ContactV2LinkedMerger"), QStringLiteral("ContactsV2BasicMerger")};
        cfg.useGroups = true;
        cfg.contactThreadSafe = true;
    }
    // start() calls this after bind() and before finalize(), so the setting is in place by the
    // time the store is finalized.
    void afterBind() override { store->storage<CV2AddressBookManager>()->addToAutoimport({QStringLiteral("im/sip")}); }

    SubaccountRef lookup(const QString& value, const QString& purpose)
    {
        // The finder is handed over as a function, so it is fetched from the store that exists
        // when the lookup runs, also after a restart. A value without a match comes back as a null
        // reference.
        ContactTransformer transformer([this] { return store->callItemFinder(); });
        return core::as<ContactV2Subaccount>(transformer.transform(value, purpose));
    }
};

} // namespace

TEST_F(AddressBookStore, MergesAddressBookLocalDatabaseAndGroupsIntoOneList)
{
    start();
    // The address book's people come first, in record order; the mail-only person yields none.
    ASSERT_EQ(store->contacts().size(), 2);
    const ContactRef anna = byName(QStringLiteral("Anna"));
    ASSERT_TRUE(anna);
    EXPECT_EQ(anna->uid(), QUrl(QStringLiteral("ab://1")));
    EXPECT_EQ(anna->company(), QStringLiteral("Acme, Inc."));
    // An assertion, not an expectation: at() below must not run with an index outside the list.
    ASSERT_EQ(anna->subAccounts().size(), 3);
    EXPECT_EQ(anna->subAccounts().at(0)->callItem(), QStringLiteral("gsm:+15550102000")) << "normalised";
    EXPECT_EQ(anna->subAccounts().at(2)->callItem(), QStringLiteral("sip:anna@example.com"));
    EXPECT_EQ(anna->subAccounts().at(0)->email(), QStringLiteral("anna@example.com"));

    auto local = contact(QStringLiteral("Carl"), {QStringLiteral("gsm:777")});
    local->setThreadSafe(true);
    // Only the local database takes it: the address book is told to keep out.
    ASSERT_TRUE(store->storage<CV2Database>()->storeOrUpdate(local));
    // The group takes one member from each storage, Anna from the address book and Carl from the
    // local database, so reloading it has to find members in both.
    GroupRef favourites = store->favorites();
    ASSERT_TRUE(favourites);
    favourites->addObject(anna);
    favourites->addObject(local);
    ASSERT_TRUE(store->storeGroup(favourites));

    restart();
    // Two people from the address book plus Carl from the local database.
    EXPECT_EQ(store->contacts().size(), 3);
    const ContactRef carl = byName(QStringLiteral("Carl"));
    ASSERT_TRUE(carl);
    // The uid's scheme tells which storage a contact came from: "cdb" here, "ab" for Anna above.
    EXPECT_EQ(carl->uid().scheme(), QStringLiteral("cdb"));
    ASSERT_TRUE(store->favorites());
    EXPECT_EQ(store->groups().size(), 1);
    const auto members = store->favorites()->objects();
    ASSERT_EQ(members.size(), 2);
    // A reloaded member must have been matched to a contact again. If its item is null, the
    // message prints the member's pending reference, which shows who was not found.
    for (const auto& member : members)
        EXPECT_TRUE(member.item) << member.pending.toString().toStdString();
}

TEST_F(AddressBookStore, LinkedPeopleAreOneContactWithTheOtherItems)
{
    // Bob (record 2) links Anna (record 1) and the other way round.
    start();
    auto annaPerson = book->person(1);
    auto bobPerson = book->person(2);
    // Links are held as record numbers, and both directions are set before either person is saved.
    annaPerson->linked = {2};
    bobPerson->linked = {1};
    ASSERT_TRUE(book->save(*annaPerson, nullptr));
    ASSERT_TRUE(book->save(*bobPerson, nullptr));
    // The running store was loaded before the links existed; a new one merges the linked records
    // from the beginning.
    restart();
    ASSERT_EQ(store->contacts().size(), 1);
    const ContactRef anna = byName(QStringLiteral("Anna"));
    ASSERT_TRUE(anna);
    // Anna's own three items keep indexes 0 to 2 and Bob's number follows at index 3, marked with
    // the key that tells it was copied from elsewhere.
    ASSERT_EQ(anna->subAccounts().size(), 4);
    EXPECT_EQ(anna->subAccounts().at(3)->callItem(), QStringLiteral("gsm:+4930123456"));
    EXPECT_TRUE(anna->subAccounts().at(3)->data().contains(keys::copiedFrom));
}

TEST_F(AddressBookStore, LookupsByPurpose)
{
    start();
    // The same text can match under one purpose and fail under another. Exact takes a bare number
    // or address, but neither a "gsm:" prefix nor a display part. The sipUri purpose also copes
    // with a display part, parameters and a port. A phone number in front of an unrelated host is
    // matched by inexact and careless, not by sipUri. A null third column means that no item may
    // be found.
    const struct {
        const char* value;
        const char* purpose;
        const char* found; // call item, or nothing
    } cases[] = {
        {"+15550102000", "ctxCore.contact.exact", "gsm:+15550102000"},
        {"gsm:+15550102000", "ctxCore.contact.exact", nullptr},
        {"0102000", "ctxCore.contact.inexact", nullptr},
        {"anna@example.com", "ctxCore.contact.exact", "sip:anna@example.com"},
        {"\"Anna\" <sip:anna@example.com;transport=tcp>", "ctxCore.contact.exact", nullptr},
        {"\"Anna\" <sip:anna@example.com;transport=tcp>", "ctxCore.contact.sipUri", "sip:anna@example.com"},
        {"sip:anna@example.com:5060", "ctxCore.contact.sipUri", "sip:anna@example.com"},
        {"sip:+4930123456@any.host", "ctxCore.contact.sipUri", nullptr},
        {"sip:+4930123456@any.host", "ctxCore.contact.inexact", "gsm:+4930123456"},
        {"+4930123456@other", "ctxCore.contact.careless", "gsm:+4930123456"},
        {"", "ctxCore.contact.inexact", nullptr},
    };
    for (const auto& c : cases) {
        const SubaccountRef item = lookup(QString::fromUtf8(c.value), QString::fromUtf8(c.purpose));
        if (!c.found) {
            EXPECT_FALSE(item) << c.value << " " << c.purpose;
            // A row that expects nothing has no item to look into, so the checks below would
            // dereference null.
            continue;
        }
        ASSERT_TRUE(item) << c.value << " " << c.purpose;
        EXPECT_EQ(item->callItem(), QString::fromUtf8(c.found)) << c.value;
        EXPECT_TRUE(item->parentContact());
    }
    ContactTransformer transformer([this] { return store->callItemFinder(); });
    EXPECT_FALSE(transformer.transform(QVariant(42), ContactTransformer::exact).isValid());
    // Raw drops the "sip:" scheme, while a port stays in the text, as the next check shows.
    EXPECT_EQ(transformer.transform(QStringLiteral("sip:a@b"), ContactTransformer::raw).toString(),
              QStringLiteral("a@b"));
    EXPECT_EQ(transformer.transform(QStringLiteral("a@b:5060"), ContactTransformer::raw).toString(),
              QStringLiteral("a@b:5060"));
}

TEST_F(AddressBookStore, RegisteredPurposesAnswerThroughTheRegistry)
{
    start();
    ContactTransformer::registerAsTransformer([this] { return store->callItemFinder(); });
    const auto item = core::as<ContactV2Subaccount>(
        core::Transform::transform(QStringLiteral("+4930123456"), calling::kCtxCoreContactInexact));
    // Unregistered before the first assertion: a failing ASSERT leaves the test at once, and the
    // registered block would stay behind with a pointer to a fixture that is gone.
    ContactTransformer::unregisterAsTransformer();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->parentContact()->firstName(), QStringLiteral("Bob"));
}

TEST_F(AddressBookStore, AContactLeadsToItsAddressBookRecordThroughTheRegistry)
{
    start();
    ContactsCoreLowLevelTransformer::registerAsTransformer([this] { return store; });
    const auto recordOf
        = [](const QVariant& value) { return core::Transform::transform(value, contacts::kCtxCoreSubToABID); };
    const ContactRef anna = byName(QStringLiteral("Anna"));
    ASSERT_TRUE(anna);
    const QVariant annaRecord = recordOf(core::ref(anna));
    // The type is checked as well, because toInt() would also turn the text "1" into 1.
    EXPECT_EQ(annaRecord.typeId(), QMetaType::Int);
    EXPECT_EQ(annaRecord.toInt(), 1);

    // The first key that names a person answers, whatever keys come before it.
    auto both = contact(QStringLiteral("Dora"), {QStringLiteral("gsm:555")});
    both->setSourceKeys({QUrl(QStringLiteral("cdb://9")), QUrl(QStringLiteral("ab://x")),
                         QUrl(QStringLiteral("ab://2")), QUrl(QStringLiteral("ab://1"))});
    EXPECT_EQ(recordOf(core::ref(both)).toInt(), 2);

    auto local = contact(QStringLiteral("Carl"), {QStringLiteral("gsm:777")});
    local->setSourceKeys({QUrl(QStringLiteral("cdb://3"))});
    EXPECT_FALSE(recordOf(core::ref(local)).isValid()) << "held only by the local database";
    EXPECT_FALSE(recordOf(QStringLiteral("ab://1")).isValid()) << "not a contact";
    EXPECT_FALSE(recordOf(core::ref(anna->subAccounts().first())).isValid()) << "an item is no contact";
    ContactsCoreLowLevelTransformer::unregisterAsTransformer();

    // With a source that yields no store the answer is invalid, even for Anna, who has a record.
    ContactsCoreLowLevelTransformer storeless([] { return std::shared_ptr<ContactsCore>(); });
    EXPECT_FALSE(storeless.transform(core::ref(anna), contacts::kCtxCoreSubToABID.text()).isValid());
}

TEST_F(AddressBookStore, ChangesMadeInTheAddressBookReachTheList)
{
    start();
    auto recorder = std::make_shared<Recorder>();
    store->addContactsObserver(recorder);
    // The second registration of the same observer is deliberate: it must not add an entry, or the
    // count of reports below would be 2.
    store->addContactsObserver(recorder);
    // checkForChanges() is called on the concrete class, while the fixture holds the base type.
    // The static cast holds because SetUp() created exactly this class.
    auto folder = std::static_pointer_cast<platform::VCardAddressBook>(book);

    platform::AddressBookPerson dora;
    dora.firstName = QStringLiteral("Dora");
    dora.phones = {{0, {}, QStringLiteral("+49111"), {}}};
    ASSERT_TRUE(book->save(dora, nullptr));
    folder->checkForChanges();
    // Observers hear of a change under the items lock, after the list took it.
    const auto heard = [&] {
        // The recorder has no lock of its own, so its list is read under the lock that its
        // callbacks run under.
        QMutexLocker guard(&store->itemsLock());
        return recorder->added.size();
    };
    ASSERT_TRUE(core_tests::waitFor([&] { return heard() > 0; }));
    // Leaves time for a second report to arrive; comparing at once could miss a late duplicate.
    core_tests::spin(50);
    EXPECT_EQ(heard(), 1) << "one observer entry, one report";
    EXPECT_TRUE(byName(QStringLiteral("Dora")));
    EXPECT_TRUE(lookup(QStringLiteral("+49111"), ContactTransformer::exact));

    // Renamed elsewhere: the contact of that uid is replaced, not doubled.
    auto bob = book->person(2);
    bob->firstName = QStringLiteral("Robert");
    ASSERT_TRUE(book->save(*bob, nullptr));
    folder->checkForChanges();
    const auto indexedName = [&] {
        const SubaccountRef item = lookup(QStringLiteral("+4930123456"), ContactTransformer::exact);
        // While the number cannot be found the name is empty, so polling simply goes on instead of
        // dereferencing null.
        return item ? item->parentContact()->firstName() : QString();
    };
    ASSERT_TRUE(core_tests::waitFor([&] { return indexedName() == QStringLiteral("Robert"); }));
    EXPECT_FALSE(byName(QStringLiteral("Bob")));
    // Anna, the renamed Bob and Dora; a doubled contact would make it four.
    EXPECT_EQ(store->contacts().size(), 3);
}

TEST_F(AddressBookStore, ARestartKeepsEverything)
{
    start();
    auto made = contact(QStringLiteral("Eve"), {QStringLiteral("gsm:+3333"), QStringLiteral("sip:eve@x.example")});
    made->setCompany(QStringLiteral("Eve Corp"));
    made->subAccounts().at(0)->setValue(QStringLiteral("note"), QStringLiteral("night line"));
    ASSERT_TRUE(store->store(made));
    // Storing through the store, not through one storage, leaves the contact with a source key
    // from both the address book and the local database.
    EXPECT_TRUE(made->sourceKeyOf(QStringLiteral("ab")).isValid());
    EXPECT_TRUE(made->sourceKeyOf(QStringLiteral("cdb")).isValid());
    ASSERT_TRUE(store->favorites());
    store->favorites()->addObject(made);
    ASSERT_TRUE(store->storeGroup(store->favorites()));

    restart();
    // The address book and the local database both hold Eve: each storage's copy is listed.
    EXPECT_GE(countNamed(QStringLiteral("Eve")), 1);
    // Picks the copy by its uid scheme, since byName() could return the local database's copy and
    // prove nothing about the address book.
    const ContactRef fromBook = [&] {
        for (const auto& c : store->contacts())
            if (c->firstName() == QStringLiteral("Eve") && c->uid().scheme() == QStringLiteral("ab"))
                return c;
        return ContactRef();
    }();
    ASSERT_TRUE(fromBook);
    EXPECT_EQ(fromBook->company(), QStringLiteral("Eve Corp"));
    ASSERT_EQ(fromBook->subAccounts().size(), 2);
    EXPECT_EQ(fromBook->subAccounts().at(0)->value(QStringLiteral("note")).toString(), QStringLiteral("night line"))
        << "kept by the extra-info store";
    EXPECT_TRUE(lookup(QStringLiteral("eve@x.example"), ContactTransformer::exact));
    // One member was added, and it stays one member even if Eve is listed once per storage.
    EXPECT_EQ(store->favorites()->objects().size(), 1);
    EXPECT_TRUE(store->favorites()->objects().first().item);
}

// A large export dropped into the address-book folder is taken in on the address book's queue: the
// start does not wait for it, and its people arrive once read.
TEST_F(AddressBookStore, ALargeDroppedFileArrivesAfterTheStart)
{
    QByteArray many;
    // The numbers run from +4479100000 to +4479100999, so each person has a number of their own to
    // be looked up by.
    for (int i = 0; i < 1000; ++i)
        many += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person;" + QByteArray::number(i) + ";;;\r\nTEL:+4479"
            + QByteArray::number(100000 + i) + "\r\nEND:VCARD\r\n";
    QFile big(path(QStringLiteral("book/big.vcf")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(many);
    // Closing flushes what QFile still buffers, so the size measured next is that of the whole
    // file.
    big.close();
    // Guards the premise of the test: the waiting bytes must exceed the limit for a large import.
    ASSERT_GT(book->pendingImportBytes(), CV2AddressBookManager::kLargeImportBytes);
    start();
    EXPECT_TRUE(store->contacts().isEmpty()) << "read at the start";
    EXPECT_GT(book->pendingImportBytes(), 0) << "taken in at the start";
    // The 1000 generated people plus the two that the exported fixture yields.
    ASSERT_TRUE(core_tests::waitFor([&] { return store->contacts().size() == 1002; }, 30000))
        << store->contacts().size() << " contacts";
    EXPECT_EQ(book->pendingImportBytes(), 0);
    // The number of the last card, 100000 + 999, shows that the file was read to its end and that
    // lookups know the new people.
    EXPECT_TRUE(lookup(QStringLiteral("+4479100999"), ContactTransformer::exact));
}
