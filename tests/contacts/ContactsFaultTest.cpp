// Regressions for faults the straightforward reading of the store's rules would have.
#include "StoreFixture.h"
#include "core/WaitFor.h"

#include "contacts/CV2AddressBookManager.h"
#include "contacts/CV2GroupsDatabase.h"
#include "contacts/ContactV2ByCallItemFinder.h"
#include "core/ProgrammingError.h"
#include "support/LogCapture.h"

using namespace contacts;
using contacts_tests::StoreFixture;

namespace {

struct FakeStorage : ContactV2Storage {
    void loadAll() override {}
    bool storeOrUpdate(const ContactRef&) override { return true; }
    bool remove(const ContactRef&) override { return false; }
    QString sourceScheme() const override { return QStringLiteral("web"); }
};

// Sets up the contact database as the only storage. Nothing is started here, so a test can still
// change cfg or fill the address book before it calls start().
struct LocalStore : StoreFixture {
    void SetUp() override
    {
        cfg.ctxStorageClasses = {QStringLiteral("CV2Database")};
        cfg.ctxMergerClasses = {QStringLiteral("ContactsV2BasicMerger")};
    }
    // Takes the number without its scheme, so "100" finds the item gsm:100.
    SubaccountRef find(const QString& raw) const { return store->callItemFinder()->find(raw); }
};

// Replaces the database by an address book held in memory. The test keeps its own pointer to it,
// to change people behind the store's back and to make writes fail.
struct BookStore : LocalStore {
    std::shared_ptr<platform::MemoryAddressBook> memory = std::make_shared<platform::MemoryAddressBook>();
    void SetUp() override
    {
        LocalStore::SetUp();
        book = memory;
        // After the base SetUp(), which would otherwise put the database back in this place.
        cfg.ctxStorageClasses = {QStringLiteral("CV2AddressBookManager")};
    }
    int addPerson(const QString& first, const QString& number)
    {
        platform::AddressBookPerson person;
        person.firstName = first;
        person.phones = {{0, {}, number, {}}};
        QString error;
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns an int.
        EXPECT_TRUE(memory->save(person, &error));
        // save() fills in the id of the new record.
        return person.recordId;
    }
};

bool logged(const testing_support::LogCapture& log, const QString& part)
{
    const QStringList lines = log.messages();
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.contains(part); });
}

// Collects the contacts the store reports as removed, across all calls.
struct RemovalRecorder : ContactV2Observer {
    QList<ContactRef> removed;
    void onRemoveContacts(const QList<ContactRef>& l) override { removed += l; }
};

// The first key becomes the uid and all of them the source keys, so at least one is needed. The
// number comes from a hash of the name: the same name gives the same call item again, which lets a
// contact be reported twice unchanged.
ContactRef withKeys(const QString& first, const QStringList& keys)
{
    auto c = StoreFixture::contact(first, {QStringLiteral("gsm:") + QString::number(qHash(first) % 1000)});
    QList<QUrl> urls;
    for (const QString& key : keys)
        urls.append(QUrl(key));
    c->setUid(urls.first());
    c->setSourceKeys(urls);
    return c;
}

} // namespace

TEST_F(LocalStore, AContactsRowsAreReplacedInOneTransaction)
{
    start();
    auto ann = contact(QStringLiteral("Ann"), {QStringLiteral("gsm:100")});
    ASSERT_TRUE(store->store(ann));
    // A write that fails half-way: the old rows must still be there.
    ASSERT_TRUE(database->exec(QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON contacts WHEN NEW.key='boom' "
                                              "BEGIN SELECT RAISE(ABORT, 'boom'); END")));
    // Changed along with the failing value, so that the name read back tells whether the old or
    // the new rows are in the database.
    ann->setFirstName(QStringLiteral("Changed"));
    // Written as a row with the key boom, which sets off the trigger. The insert then fails while
    // the contact's rows are being replaced, and without a transaction the rows deleted before it
    // would be lost.
    ann->setValue(QStringLiteral("boom"), QStringLiteral("x"));
    testing_support::LogCapture log;
    EXPECT_FALSE(store->store(ann));
    EXPECT_TRUE(logged(log, QStringLiteral("was not stored")));
    // The contact in memory already has the new name; only a restart shows what the database
    // holds.
    restart();
    ASSERT_TRUE(byName(QStringLiteral("Ann")));
    EXPECT_FALSE(byName(QStringLiteral("Changed")));
    EXPECT_EQ(byName(QStringLiteral("Ann"))->subAccounts().size(), 1);
}

TEST_F(LocalStore, DetailRowsSurviveAStoreAndEqualCallItemsStayTwo)
{
    start();
    // Two items with the same text, told apart only by their e-mail addresses. Matching them by
    // call item would merge them or mix up the addresses.
    auto ann = contact(QStringLiteral("Ann"), {QStringLiteral("gsm:100"), QStringLiteral("gsm:100")});
    ann->setCompany(QStringLiteral("Acme"));
    ann->subAccounts().at(0)->setEmail(QStringLiteral("ann@home"));
    ann->subAccounts().at(1)->setEmail(QStringLiteral("ann@work"));
    ASSERT_TRUE(store->store(ann));
    restart();
    auto back = byName(QStringLiteral("Ann"));
    ASSERT_TRUE(back);
    // Storing replaces all rows of the contact, so anything the load had missed, such as the
    // company or an e-mail address, would be lost by this small change.
    back->setLastName(QStringLiteral("Smith"));
    ASSERT_TRUE(store->store(back));
    restart();
    back = byName(QStringLiteral("Ann"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lastName(), QStringLiteral("Smith"));
    EXPECT_EQ(back->company(), QStringLiteral("Acme"));
    ASSERT_EQ(back->subAccounts().size(), 2);
    EXPECT_EQ(back->subAccounts().at(0)->email(), QStringLiteral("ann@home"));
    EXPECT_EQ(back->subAccounts().at(1)->email(), QStringLiteral("ann@work"));
}

TEST_F(LocalStore, NewIdsStayAboveEveryIdGivenOut)
{
    start();
    auto a = contact(QStringLiteral("A"), {QStringLiteral("gsm:1")});
    ASSERT_TRUE(store->store(a));
    // The counter lost, as after a crash before the defaults were saved.
    defaults->removeObject(QStringLiteral("cv2DB_nfu"));
    // The groups have a counter of their own, which is lost as well.
    defaults->removeObject(QStringLiteral("cv2gd_freeId"));
    restart();
    auto b = contact(QStringLiteral("B"), {QStringLiteral("gsm:2")});
    ASSERT_TRUE(store->store(b));
    // With the counter gone, the new id has to be found from the ids already in the database.
    // Starting again from the beginning could give B the id of A and mix their rows.
    EXPECT_NE(a->uid(), b->uid());
    restart();
    EXPECT_EQ(countNamed(QStringLiteral("A")), 1);
    EXPECT_EQ(countNamed(QStringLiteral("B")), 1);
}

TEST_F(LocalStore, GroupIdsAreUniqueAndAGroupStoredTwiceStaysOne)
{
    start();
    ASSERT_TRUE(store->favorites());
    EXPECT_EQ(store->groups().size(), 1) << "the favourites are listed at once";
    // The favourites have the fixed id 0, which no other group may get.
    EXPECT_EQ(CV2GroupsDatabase::groupIdOf(store->favorites()->uid()), 0);

    auto friends = std::make_shared<ContactV2Group>();
    friends->setDisplayName(QStringLiteral("Friends"));
    ASSERT_TRUE(store->storeGroup(friends));
    // The first call gave the group its uid; the second has to use it again instead of adding
    // another group.
    ASSERT_TRUE(store->storeGroup(friends));
    // Family must now get an id that neither Friends nor the favourites have, without help from
    // the counter.
    defaults->removeObject(QStringLiteral("cv2gd_freeId"));
    auto family = std::make_shared<ContactV2Group>();
    family->setDisplayName(QStringLiteral("Family"));
    ASSERT_TRUE(store->storeGroup(family));
    EXPECT_NE(friends->uid(), family->uid());
    EXPECT_NE(family->uid(), store->favorites()->uid());

    restart();
    QStringList names;
    for (const auto& group : store->groups())
        names.append(group->displayName());
    // Sorted so that the order of loading doesn't matter. The favourites have an empty name and
    // come first.
    names.sort();
    EXPECT_EQ(names, (QStringList{QString(), QStringLiteral("Family"), QStringLiteral("Friends")}));
    EXPECT_TRUE(store->favorites());
}

TEST_F(LocalStore, MembersWhoseContactsComeLaterAreKept)
{
    start();
    auto ann = contact(QStringLiteral("Ann"), {QStringLiteral("gsm:100")});
    ASSERT_TRUE(store->store(ann));
    store->favorites()->addObject(ann);
    // A member from a storage that reports later (the company directory, say).
    store->favorites()->removeObject(QUrl(QStringLiteral("web://7")));
    auto favourites = store->favorites();
    auto later = withKeys(QStringLiteral("Late"), {QStringLiteral("web://7")});
    favourites->addObject(later);
    ASSERT_TRUE(store->storeGroup(favourites));

    restart();
    // Both members count, although only Ann's contact was loaded. The other one waits as a uid
    // until a storage reports it.
    ASSERT_EQ(store->favorites()->objects().size(), 2);
    EXPECT_EQ(store->favorites()->pendingMembers(), QList<QUrl>{QUrl(QStringLiteral("web://7"))});
    FakeStorage web;
    // The report brings the awaited contact, and the store puts it in the place of the uid.
    store->onAddContacts({withKeys(QStringLiteral("Late"), {QStringLiteral("web://7")})}, &web);
    EXPECT_TRUE(store->favorites()->pendingMembers().isEmpty());
    // Stored again, the member is still there for the next start.
    ASSERT_TRUE(store->storeGroup(store->favorites()));
    restart();
    EXPECT_EQ(store->favorites()->objects().size(), 2);
}

TEST_F(LocalStore, AMergedContactIsListedOnce)
{
    start();
    auto recorder = std::make_shared<RemovalRecorder>();
    store->addContactsObserver(recorder);
    FakeStorage web;
    // No key in common, so the two stay separate contacts at first.
    store->onAddContacts({withKeys(QStringLiteral("A"), {QStringLiteral("web://1")}),
                          withKeys(QStringLiteral("B"), {QStringLiteral("web://2")})},
                         &web);
    ASSERT_EQ(store->contacts().size(), 2);
    // C carries the keys of both A and B and so shows that all three are one person.
    store->onAddContacts({withKeys(QStringLiteral("C"), {QStringLiteral("web://1"), QStringLiteral("web://2")})}, &web);
    ASSERT_EQ(store->contacts().size(), 1);
    const ContactRef kept = store->contacts().first();
    // The contact listed first stays and takes in the others, so references held to it remain
    // good.
    EXPECT_EQ(kept->firstName(), QStringLiteral("A"));
    EXPECT_EQ(kept->subAccounts().size(), 3) << "B's and C's items folded in";
    // Only B is reported as removed: A is still listed, and C never was.
    ASSERT_EQ(recorder->removed.size(), 1);
    EXPECT_EQ(recorder->removed.first()->firstName(), QStringLiteral("B"));
    // Reported again, the same contact is still listed once.
    store->onAddContacts({withKeys(QStringLiteral("A"), {QStringLiteral("web://1")})}, &web);
    EXPECT_EQ(store->contacts().size(), 1);
}

TEST_F(LocalStore, TheCallItemIndexFollowsChangesAndSharedNumbers)
{
    start();
    auto ann = contact(QStringLiteral("Ann"), {QStringLiteral("gsm:100")});
    ASSERT_TRUE(store->store(ann));
    // The contact and the store share this item, so its old number is already gone when store() is
    // called. The index can't find the entry to drop from the contact alone.
    ann->subAccounts().first()->setCallItem(QStringLiteral("gsm:200"));
    ASSERT_TRUE(store->store(ann));
    EXPECT_FALSE(find(QStringLiteral("100"))) << "changed in place: no stale entry";
    ASSERT_TRUE(find(QStringLiteral("200")));

    auto bob = contact(QStringLiteral("Bob"), {QStringLiteral("gsm:200")});
    ASSERT_TRUE(store->store(bob));
    // Ann and Bob now share the number 200.
    EXPECT_EQ(find(QStringLiteral("200"))->parentContact(), bob) << "indexed last answers";
    ASSERT_TRUE(store->removeAndDelete(bob));
    ASSERT_TRUE(find(QStringLiteral("200")));
    // The index has to keep every owner of a number, not just the latest, or Ann couldn't be found
    // again once Bob is deleted.
    EXPECT_EQ(find(QStringLiteral("200"))->parentContact(), ann);

    ann->removeSubaccount(ann->subAccounts().first());
    // The item is added empty and gets its number afterwards, so the index has to read the call
    // items when the contact is stored, not when an item is added.
    ann->addSubaccount(std::make_shared<ContactV2Subaccount>());
    ann->subAccounts().first()->setCallItem(QStringLiteral("gsm:300"));
    ASSERT_TRUE(store->store(ann));
    EXPECT_FALSE(find(QStringLiteral("200")));
    EXPECT_TRUE(find(QStringLiteral("300")));
}

TEST_F(LocalStore, OnlyListedStoragesAndMergersCanBeBuilt)
{
    EXPECT_EQ(ContactsParts::storageNames(), (QStringList{"CV2AddressBookManager", "CV2Database", "CV2WebApiManager"}));
    EXPECT_EQ(ContactsParts::mergerNames(), (QStringList{"ContactV2LinkedMerger", "ContactsV2BasicMerger"}));
    // Names of real classes that are neither storages nor mergers, a listed name with a blank
    // before it, and an empty name. All are refused: the names are compared exactly and not
    // trimmed.
    for (const char* name : {"QObject", "CV2GroupsDatabase", "ContactsCore", " CV2Database", ""}) {
        cfg.ctxStorageClasses = {QString::fromLatin1(name)};
        EXPECT_THROW(start(), core::ProgrammingError) << name;
    }
    cfg.ctxStorageClasses = {};
    // The comma is part of the name here, as this list is already split. Only fromSettings()
    // splits at commas, and it keeps the order given.
    cfg.ctxMergerClasses = {QStringLiteral("ContactsV2BasicMerger,")};
    EXPECT_THROW(start(), core::ProgrammingError);
    EXPECT_EQ(
        ContactsCoreCfg::fromSettings({{"contactsStorage", "CV2Database,CV2AddressBookManager"}}).ctxStorageClasses,
        (QStringList{"CV2Database", "CV2AddressBookManager"}));
}

TEST_F(BookStore, APersonDeletedInTheAddressBookLeavesOnRecheck)
{
    const int ann = addPerson(QStringLiteral("Ann"), QStringLiteral("+100"));
    addPerson(QStringLiteral("Bob"), QStringLiteral("+200"));
    start();
    ASSERT_EQ(store->contacts().size(), 2);
    // Deleted in the address book itself, so the store learns of it only by looking again.
    memory->externalRemove(ann);
    store->storage<CV2AddressBookManager>()->waitForRechecks();
    // The list and the call item index are both waited for, since the result of the recheck may
    // reach the store after waitForRechecks() returns.
    ASSERT_TRUE(core_tests::waitFor([&] { return store->contacts().size() == 1 && !find(QStringLiteral("+100")); }));
    EXPECT_FALSE(byName(QStringLiteral("Ann")));
    EXPECT_FALSE(find(QStringLiteral("+100")));
    // The recheck must leave the people who are still there alone.
    EXPECT_TRUE(find(QStringLiteral("+200")));
}

TEST_F(BookStore, AddressBookWriteFailuresAreReported)
{
    addPerson(QStringLiteral("Ann"), QStringLiteral("+100"));
    start();
    memory->setFailWrites(true);
    testing_support::LogCapture log;
    auto made = contact(QStringLiteral("New"), {QStringLiteral("gsm:+300")});
    EXPECT_FALSE(store->store(made));
    EXPECT_TRUE(logged(log, QStringLiteral("was not written to the address book")));
    // A failed write must not leave an address book key behind, or the contact would point to a
    // record that doesn't exist.
    EXPECT_TRUE(made->sourceKeyOf(QStringLiteral("ab")).isEmpty());

    const ContactRef ann = byName(QStringLiteral("Ann"));
    ASSERT_TRUE(ann);
    // If the address book refuses the deletion, the caller has to hear of it, and the record,
    // number 1, stays.
    EXPECT_FALSE(store->removeAndDelete(ann));
    EXPECT_TRUE(memory->person(1).has_value()) << "still in the address book";

    memory->setFailWrites(false);
    // The same object can be stored once writing works again. It gets record 2, right after Ann's,
    // so the failed attempt used up no number.
    EXPECT_TRUE(store->store(made));
    EXPECT_EQ(made->uid(), QUrl(QStringLiteral("ab://2")));
    ASSERT_TRUE(memory->person(2));
    // The address book receives the bare number: gsm:+300 is written as +300.
    EXPECT_EQ(memory->person(2)->phones.value(0).value, QStringLiteral("+300"));
}
