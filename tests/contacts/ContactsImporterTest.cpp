/*
 * Drives ContactsImporter between two recording doubles, one in the place of a foreign contact
 * handler and one in the place of the screen. Groups given to incomingGroups reach the screen as a
 * shared container; a test flips accepted flags in it and hands it back to be exported, imported
 * or denied. Exported items land in a handler's sent list. Imported ones go through the injector
 * registered under kCtxCoreInjector into a real store, which is read back again after a restart.
 */
#include "contacts/ContactsImporter.h"
#include "contacts/ContactsImporterDelegate.h"
#include "contacts/ContactsV2InjectorImpl.h"
#include "core/Askable.h"
#include "core/ProgrammingError.h"

#include "StoreFixture.h"
#include "contacts/Keys.h"

#include <gtest/gtest.h>

using namespace contacts;

namespace {

using Item = ContactsV2IOContainer::Item;

// A handler that offers what it is given and records what it is asked.
class RecordingHandler : public ContactV2ForeignIO {
public:
    // Rows are {title, id} for a source and {title, id, grouped} for a destination, where true
    // asks for a map of groups and false for one flat list.
    QList<QVariantList> sources, destinations;
    QStringList fetched;
    QList<std::pair<QVariant, QString>> sent;
    ContactV2ForeignIODelegate* owner = nullptr;

    void fetch(const QString& id) override { fetched << id; }
    void sourcesList(QList<QVariantList>& entries) override { entries += sources; }
    void destinationsList(QList<QVariantList>& entries) override { entries += destinations; }
    void send(const QVariant& items, const QString& id) override { sent.append({items, id}); }
    ContactV2ForeignIODelegate* delegate() const override { return owner; }
    void setDelegate(ContactV2ForeignIODelegate* d) override { owner = d; }
};

class RecordingScreen : public ContactsImporterDelegate {
public:
    QList<std::shared_ptr<ContactsV2IOContainer>> containers;
    QList<std::pair<bool, qint64>> finished;
    void onIncommingContacts(const std::shared_ptr<ContactsV2IOContainer>& c) override { containers << c; }
    void onSendFinished(bool ok, qint64 uid) override { finished.append({ok, uid}); }
};

// Builds one group's value in the shape incomingGroups takes. Each {uri, display name} item is
// wrapped in its own QVariant, so two items give a list of two and not four loose strings.
QVariantList group(std::initializer_list<Item> items)
{
    QVariantList list;
    for (const Item& item : items)
        list << QVariant(item);
    return list;
}

struct Importer : ::testing::Test {
    ContactsImporter importer;
    std::shared_ptr<RecordingHandler> xcap = std::make_shared<RecordingHandler>();
    std::shared_ptr<RecordingHandler> other = std::make_shared<RecordingHandler>();
    std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();

    void SetUp() override
    {
        xcap->sources
            = {{QStringLiteral("XCap a@x"), QStringLiteral("5")}, {QStringLiteral("XCap b@y"), QStringLiteral("9")}};
        xcap->destinations = {{QStringLiteral("XCap a@x"), QStringLiteral("5"), true}};
        other->sources = {{QStringLiteral("File"), QStringLiteral("f")}};
        other->destinations = {{QStringLiteral("File"), QStringLiteral("f"), false}};
        // Registration order fixes the id prefix: xcap gets 0 and other gets 1. Registering xcap
        // and the screen a second time must have no effect; otherwise there would be five sources
        // instead of three, and two containers for one fetch.
        importer.registerSourceHandler(xcap);
        importer.registerSourceHandler(other);
        importer.registerSourceHandler(xcap);
        importer.addDelegate(screen);
        importer.addDelegate(screen);
    }

    std::shared_ptr<ContactsV2IOContainer> receive(const QVariantMap& groups, qint64 uid = 5, quint64 hash = 0x1f)
    {
        importer.incomingGroups(groups, uid, hash);
        return screen->containers.value(screen->containers.size() - 1);
    }
};

} // namespace

TEST_F(Importer, ListsEveryHandlersPlacesUnderItsOwnIdsAndRoutesRequestsBack)
{
    EXPECT_EQ(xcap->delegate(), &importer);
    const QList<QVariantList> sources = importer.listAvailSources();
    ASSERT_EQ(sources.size(), 3);
    // An id is the handler's index, a slash and the handler's own id. On a fetch the index picks
    // the handler and is cut off again, so "0/9" reaches xcap as "9".
    EXPECT_EQ(sources[0].value(1).toString(), QStringLiteral("0/5"));
    EXPECT_EQ(sources[1].value(1).toString(), QStringLiteral("0/9"));
    EXPECT_EQ(sources[2].value(1).toString(), QStringLiteral("1/f"));
    EXPECT_EQ(sources[0].value(0).toString(), QStringLiteral("XCap a@x"));
    const QList<QVariantList> destinations = importer.listAvailDestinations();
    ASSERT_EQ(destinations.size(), 2);
    EXPECT_EQ(destinations[0], (QVariantList{QStringLiteral("XCap a@x"), QStringLiteral("0/5"), true}));

    importer.fetchFromSource(sources[1]);
    importer.fetchFromSource(sources[2]);
    EXPECT_EQ(xcap->fetched, QStringList{QStringLiteral("9")});
    EXPECT_EQ(other->fetched, QStringList{QStringLiteral("f")});

    // An id without a slash and an index past the last handler, here 2 where 0 and 1 exist, both
    // count as programming errors.
    EXPECT_THROW(importer.fetchFromSource({QStringLiteral("x"), QStringLiteral("5")}), core::ProgrammingError);
    EXPECT_THROW(importer.fetchFromSource({QStringLiteral("x"), QStringLiteral("2/5")}), core::ProgrammingError);

    importer.onSendFinished(true, 5);
    EXPECT_EQ(screen->finished, (QList<std::pair<bool, qint64>>{{true, 5}}));
}

TEST_F(Importer, FetchedGroupsComeSortedAndAcceptedToEveryDelegateOnce)
{
    const auto container = receive({{"Zeta", group({{"z@x", "Zed"}})},
                                    {"alpha", group({{"b@x", "bob"}, {"a@x", "Alice"}, {"c@x", "Carl"}})},
                                    {"Beta", group({})}});
    ASSERT_EQ(screen->containers.size(), 1);
    // The sort is case-sensitive, so "Zeta" comes before "alpha" and "Carl" before "bob". Items
    // are ordered by display name and not by uri, which is why b@x ends up last.
    EXPECT_EQ(container->groupsNames(), (QStringList{"Beta", "Zeta", "alpha"}));
    EXPECT_EQ(container->groupsItems().at(2), (QList<Item>{{"a@x", "Alice"}, {"c@x", "Carl"}, {"b@x", "bob"}}));
    // The flags run parallel to the sorted items and start out true; an empty group keeps its
    // place with an empty row.
    EXPECT_EQ(container->accepted(), (QList<QList<bool>>{{}, {true}, {true, true, true}}));
    EXPECT_EQ(container->accountUID(), 5);
    EXPECT_EQ(container->dropHash(), 0x1fu);

    QString name, uri;
    bool accepted = false;
    ASSERT_TRUE(container->describeItem(2, 1, &name, &uri, &accepted));
    EXPECT_EQ(name, QStringLiteral("Carl"));
    EXPECT_EQ(uri, QStringLiteral("c@x"));
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(container->describeItem(0, 0, &name, nullptr, nullptr));
    container->setGroup(2, false);
    QStringList seen;
    // Items that are switched off are visited too, with their flag, so a caller has to test it.
    // The empty group causes no call.
    container->enumerateUsingBlock([&](const QString& g, const Item& item, bool on) {
        seen << QStringLiteral("%1/%2/%3").arg(g, item.value(0)).arg(on);
    });
    EXPECT_EQ(seen, (QStringList{"Zeta/z@x/1", "alpha/a@x/0", "alpha/c@x/0", "alpha/b@x/0"}));

    const auto empty = receive({}, 7, 0);
    ASSERT_EQ(screen->containers.size(), 2);
    EXPECT_TRUE(empty->groupsNames().isEmpty());
    EXPECT_EQ(empty->accountUID(), 7);

    EXPECT_THROW(importer.incomingGroups({{"bad", QStringLiteral("text")}}, 5, 0), core::ProgrammingError);
}

TEST_F(Importer, ExportsOnlyAcceptedItemsGroupedOrFlatAsTheDestinationTakesThem)
{
    auto container = receive({{"Work", group({{"a@x", "A"}, {"b@x", "B"}})}, {"Home", group({{"gsm:123", "C"}})}});
    // Indices follow the sorted groups, so Home is 0 although Work was passed first. accepted()
    // gives access to the container's own flags, so the assignment below changes what is exported.
    container->setGroup(0, false); // Home
    container->accepted()[1][1] = false; // B
    const QList<QVariantList> destinations = importer.listAvailDestinations();

    importer.exportContainer(*container, destinations[0]);
    ASSERT_EQ(xcap->sent.size(), 1);
    EXPECT_EQ(xcap->sent[0].second, QStringLiteral("5"));
    // Home has nothing accepted and is left out of the map altogether, not sent as an empty group.
    EXPECT_EQ(xcap->sent[0].first.toMap(), (QVariantMap{{"Work", group({{"a@x", "A"}})}}));

    container->setGroup(0, true);
    importer.exportContainer(*container, destinations[1]);
    ASSERT_EQ(other->sent.size(), 1);
    // The flat form loses the group names and joins the groups in sorted order, so Home's item
    // precedes Work's.
    EXPECT_EQ(other->sent[0].first.toList(), group({{"gsm:123", "C"}, {"a@x", "A"}}));

    container->setGroup(0, false);
    container->setGroup(1, false);
    importer.exportContainer(*container, destinations[0]);
    importer.exportContainer(*container, destinations[1]);
    // With nothing accepted the send still takes place. The type is checked as well, because
    // toMap() and toList() would also be empty for an invalid QVariant or for the wrong kind of
    // payload.
    EXPECT_TRUE(xcap->sent[1].first.toMap().isEmpty());
    EXPECT_EQ(xcap->sent[1].first.typeId(), QMetaType::QVariantMap);
    EXPECT_TRUE(other->sent[1].first.toList().isEmpty());
    EXPECT_EQ(other->sent[1].first.typeId(), QMetaType::QVariantList);
}

namespace {

// The importer over a real store in the "ContactV2" database, with the injector it asks for.
struct ImportIntoStore : contacts_tests::StoreFixture {
    ContactsImporter importer;
    std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();

    void SetUp() override
    {
        cfg.ctxStorageClasses = {QStringLiteral("CV2Database")};
        cfg.ctxMergerClasses = {QStringLiteral("ContactV2LinkedMerger"), QStringLiteral("ContactsV2BasicMerger")};
        start();
        importer.addDelegate(screen);
    }
    void afterBind() override
    {
        // The injector is built over the store, so this has to wait until a store is bound.
        // Dropping the key first makes sure that the injector registered here replaces any that
        // was there before.
        core::Askable::unregisterKey(contacts::kCtxCoreInjector);
        core::Askable::registerConstValue(std::make_shared<ContactsV2InjectorImpl>(store),
                                          contacts::kCtxCoreInjector.text());
    }
    void TearDown() override { core::Askable::unregisterKey(contacts::kCtxCoreInjector); }

    QStringList callItems() const
    {
        QStringList items;
        for (const auto& c : store->contacts())
            for (const auto& sub : c->subAccounts())
                items << c->firstName() + QLatin1Char('=') + sub->callItem();
        items.sort();
        return items;
    }
};

} // namespace

TEST_F(ImportIntoStore, AcceptedItemsBecomeStoredContactsWithASchemeAndKnownOnesAreKept)
{
    ASSERT_TRUE(store->store(contact(QStringLiteral("Old"), {QStringLiteral("sip:known@example.org")})));
    // A plain address gets "sip:" in front, while "gsm:" and "vn:" are kept. "tel:" is not among
    // the schemes recognised here, so that entry becomes "sip:tel:555". The known address turns
    // into the call item that Old already has and therefore makes no contact.
    importer.incomingGroups({{"list",
                              group({{"alice@example.org", "Alice"},
                                     {"gsm:+4412345", "Gus"},
                                     {"tel:555", "Tel"},
                                     {"vn:77", "Vinny"},
                                     {"known@example.org", "Known Again"},
                                     {"skipped@example.org", "Skip"}})}},
                            3, 0xbeef);
    ASSERT_EQ(screen->containers.size(), 1);
    const auto container = screen->containers[0];
    // The sorted names are Alice, Gus, Known Again, Skip, Tel, Vinny, which puts Skip at 3
    // although it was passed last.
    container->accepted()[0][3] = false; // "Skip", by display-name order

    importer.importContainer(*container);
    const QStringList expected{"Alice=sip:alice@example.org", "Gus=gsm:+4412345", "Old=sip:known@example.org",
                               "Tel=sip:tel:555", "Vinny=vn:77"};
    EXPECT_EQ(callItems(), expected);
    EXPECT_EQ(countNamed(QStringLiteral("Known")), 0);

    // The same lines after a restart show that the contacts were written and not just held in
    // memory.
    restart();
    EXPECT_EQ(callItems(), expected);
}

TEST_F(ImportIntoStore, ADeniedContainerChangesNoContact)
{
    importer.incomingGroups({{"list", group({{"alice@example.org", "Alice"}})}}, 3, 1);
    ASSERT_EQ(screen->containers.size(), 1);
    importer.denyContainer(*screen->containers[0]);
    EXPECT_TRUE(store->contacts().isEmpty());
    restart();
    EXPECT_TRUE(store->contacts().isEmpty());
}
