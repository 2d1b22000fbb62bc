/*
 * Exercises how an account's XCAP users list turns into contact groups and back, first on the
 * static readers of XCapRef5025UsersList and then end to end. In the end-to-end tests the importer
 * hands a container to the users list, the presence handler lends the XCAP client, and an HTTP
 * server in the same process keeps the document. A fetch runs the other way, from the stored
 * document through a container into a real contacts store. Requests are asynchronous, so the tests
 * run the main loop until the screen delegate or the log shows an end. Registrations are
 * process-wide, so SetUp makes them in a fixed order and TearDown takes them back.
 */
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "contacts/ContactsImporter.h"
#include "contacts/ContactsImporterDelegate.h"
#include "contacts/ContactsV2InjectorImpl.h"
#include "core/Askable.h"
#include "presence/AbstractPresenceHandler.h"
#include "presence/PresenceManager.h"
#include "presence/PresenceModule.h"
#include "presence/XCapRFC5025Client.h"
#include "presence/XCapRFC5025Handler.h"
#include "presence/XCapRef5025UsersList.h"
#include "sip/SipUrlTransformer.h"
#include "support/LogCapture.h"

#include "XCapServer.h"
#include "contacts/Keys.h"
#include "contacts/StoreFixture.h"
#include "presence/Keys.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using presence::XCapRef5025UsersList;
using presence_tests::waitFor;

namespace {

using Item = contacts::ContactsV2IOContainer::Item;

// Gives the shape in which groupsFrom returns a group, so expected maps can be compared with plain
// QVariantMap equality. Item order counts in that comparison, although it doesn't in hashFrom.
// With no items the result is an empty list, which stands for a group that exists but has no
// entries.
QVariantList group(std::initializer_list<Item> items)
{
    QVariantList list;
    for (const Item& item : items)
        list << QVariant(item);
    return list;
}

// Binds the prefix rl to the same namespace as the default one. An rl:entry is therefore the same
// element to a namespace-aware reader, and the tests can show that the prefixed form is still
// passed over.
QByteArray lists(const char* inner)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                      "<resource-lists xmlns=\"urn:ietf:params:xml:ns:resource-lists\" "
                      "xmlns:rl=\"urn:ietf:params:xml:ns:resource-lists\">")
        + inner + "</resource-lists>";
}

// Registration of the transformer is static, so it is paired here with its removal; otherwise
// later tests in the process would run with it too.
struct Transformers : ::testing::Test {
    void SetUp() override { sip::SipUrlTransformer::registerAsTransformer(); }
    void TearDown() override { sip::SipUrlTransformer::unregisterAsTransformer(); }
};

using UsersListDocument = Transformers;

} // namespace

// Covers naming, fallbacks and skipping in one document. Lists without a usable name are numbered
// as they come: the one with no name attribute is group 1, the one with an empty name is group 2.
// A list with no entries still yields its empty group.
TEST_F(UsersListDocument, ListsBecomeGroupsOfEntriesAndEverythingElseIsSkipped)
{
    QString error;
    const auto groups = XCapRef5025UsersList::groupsFrom(
        lists("<list name=\"Friends\">"
              "<entry uri=\"sip:bob@example.org\"><display-name>Bob Stone</display-name></entry>"
              "<entry uri=\"tel:+4412345\"><display-name> Tel </display-name></entry>"
              "<entry uri=\"sip:dave@example.org\"/>"
              "<entry uri=\"\"><display-name>nobody</display-name></entry>"
              "<external anchor=\"http://x/list\"/><entry-ref ref=\"a/b\"/><!-- note -->text"
              "<rl:entry uri=\"sip:prefixed@example.org\"/>"
              "<entry uri=\"sip:eve@example.org\"><rl:display-name>Hidden</rl:display-name></entry>"
              "</list>"
              "<list><entry uri=\"sip:u1@example.org\"><display-name>U1</display-name></entry></list>"
              "<rl:list name=\"Work\"><entry uri=\"gsm:+4455\"><display-name>Gus</display-name></entry></rl:list>"
              "<list name=\"\"/>"
              "<list name=\"Work\"><entry uri=\"sip:carol@example.org\"><display-name>Carol</display-name></entry>"
              "</list>"),
        &error);
    ASSERT_TRUE(groups) << error.toStdString();
    // The key loses its sip: scheme but keeps tel:. A display name is trimmed, so " Tel " becomes
    // "Tel"; when there is none, the whole URI with its scheme stands in, as for dave. Eve's name
    // is in a prefixed element and counts as missing. The entry with an empty URI is dropped even
    // though it has a name, and Gus from the prefixed Work list doesn't show up in the plain one.
    const QVariantMap expected{{"Friends",
                                group({{"bob@example.org", "Bob Stone"},
                                       {"tel:+4412345", "Tel"},
                                       {"dave@example.org", "sip:dave@example.org"},
                                       {"eve@example.org", "sip:eve@example.org"}})},
                               {"<< Unnamed group 1 >>", group({{"u1@example.org", "U1"}})},
                               {"<< Unnamed group 2 >>", group({})},
                               {"Work", group({{"carol@example.org", "Carol"}})}};
    EXPECT_EQ(*groups, expected);
}

// The name becomes the suffix of the test's name, so it must be unique and made of letters, digits
// or underscores.
struct BadDocCase {
    const char* name;
    QByteArray document;
};

// No transformer is registered for this suite: a bad document has to be refused without one.
class UsersListBadDocument : public testing::TestWithParam<BadDocCase> {};

// Both halves matter to a caller: no groups come back, and the error text says why.
TEST_P(UsersListBadDocument, IsRefused)
{
    QString error;
    EXPECT_FALSE(XCapRef5025UsersList::groupsFrom(GetParam().document, &error));
    EXPECT_FALSE(error.isEmpty());
}

// NotWellFormed leaves its list open when the root closes. The nested entities would expand to
// just 3 x 4 = 12 characters, so that refusal doesn't come from the expanded length. The external
// one would put a local file's content into a group name if it were resolved. TooLarge is
// well-formed, but its padding alone uses up maxDocument and the surrounding tags push it over.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsersListBadDocument,
    testing::Values(BadDocCase{"NotWellFormed", lists("<list name=\"a\">")}, BadDocCase{"Empty", ""},
                    BadDocCase{"InternalEntities",
                               "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                               "<resource-lists><list name=\"&b;\"/></resource-lists>"},
                    BadDocCase{"ExternalEntity",
                               "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                               "<resource-lists><list name=\"&x;\"/></resource-lists>"},
                    BadDocCase{"TooLarge", lists(QByteArray(XCapRef5025UsersList::maxDocument, ' ').constData())}),
    [](const testing::TestParamInfo<BadDocCase>& info) { return info.param.name; });

// The hash covers the items as a set, so equal hashes do not prove equal groups. An empty map
// hashes to 0, the value the failure tests below expect from a container without groups.
TEST(UsersListHash, IgnoresTheOrderOfItemsButNotTheirText)
{
    const QVariantMap one{{"A", group({{"a@x", "A"}, {"b@x", "B"}})}, {"B", group({{"c@x", "C"}})}};
    const QVariantMap reordered{{"A", group({{"b@x", "B"}, {"a@x", "A"}})}, {"B", group({{"c@x", "C"}})}};
    // Swaps a@x and c@x between the two groups. The hash stays the same, which shows that moving
    // an entry to another group isn't noticed by it.
    const QVariantMap moved{{"A", group({{"c@x", "C"}, {"b@x", "B"}})}, {"B", group({{"a@x", "A"}})}};
    const QVariantMap other{{"A", group({{"a@x", "A"}, {"b@x", "B2"}})}, {"B", group({{"c@x", "C"}})}};
    EXPECT_EQ(XCapRef5025UsersList::hashFrom(one), XCapRef5025UsersList::hashFrom(reordered));
    EXPECT_EQ(XCapRef5025UsersList::hashFrom(one), XCapRef5025UsersList::hashFrom(moved));
    EXPECT_NE(XCapRef5025UsersList::hashFrom(one), XCapRef5025UsersList::hashFrom(other));
    EXPECT_EQ(XCapRef5025UsersList::hashFrom({}), 0u);
}

namespace {

// Presence mode 3 as far as the users list needs it: the account's XCAP client.
class RulesHandler : public presence::AbstractPresenceHandler {
public:
    explicit RulesHandler(std::shared_ptr<presence::XCapRFC5025Client> c)
        : client(std::move(c))
    {
    }
    QString className() const override { return QStringLiteral("RulesHandler"); }
    // Answers to the helper class name with the shared client and to any other name with a null
    // QVariant. Callers get the pointer back out with core::as, as the mode 3 test below does.
    QVariant requestHelperObject(const QVariant& argument) override
    {
        return argument.toString() == presence::XCapRFC5025Client::helperClass ? core::ref(client) : QVariant();
    }
    // Shared with the fixture, so a setting made there after SetUp, such as a shorter request
    // timeout, applies to the requests of the users list as well.
    std::shared_ptr<presence::XCapRFC5025Client> client;

protected:
    void updateOnStart() override {}
};

// Stands in for the import screen and records what the importer reports. Both lists grow for the
// whole test, so a reader must compare sizes or know that it is the first result.
class Screen : public contacts::ContactsImporterDelegate {
public:
    QList<std::shared_ptr<contacts::ContactsV2IOContainer>> containers;
    QList<std::pair<bool, qint64>> finished;
    void onIncommingContacts(const std::shared_ptr<contacts::ContactsV2IOContainer>& c) override { containers << c; }
    void onSendFinished(bool ok, qint64 uid) override { finished.append({ok, uid}); }
};

// A presence of 0 turns presence off for the account; another value turns it on and picks the
// handler factory registered under that number, 3 in these tests.
std::shared_ptr<accounts::Member> account(int uid, const QString& user, int presence)
{
    auto member = accounts::Member::create(uid, user, QStringLiteral("pw"), QStringLiteral("example.org"));
    member->setValueForKey(presence ? 1 : 0, QStringLiteral("enablePresence"));
    member->setValueForKey(presence, QStringLiteral("presenceMode"));
    return member;
}

// The accounts, the presence manager, a real contacts store with its importer and injector, and
// the XCAP server that holds alice's users list; the users list joins as at boot.
struct UsersList : contacts_tests::StoreFixture {
    // Declared before the other members, so it is destroyed after the fixture's own references to
    // the client and the manager that talk to it.
    presence_tests::XCapServer server;
    std::shared_ptr<accounts::MembersManager> members;
    std::shared_ptr<presence::PresenceManager> manager;
    std::shared_ptr<contacts::ContactsImporter> importer = std::make_shared<contacts::ContactsImporter>();
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    std::shared_ptr<presence::XCapRFC5025Client> client;
    // Read by SetUp to choose the credential and the handler factory, so it has to be set in a
    // constructor; a change in the test body comes too late.
    bool realHandler = false;
    // The decoded form, under which the server files its documents. On the wire the colon and the
    // at sign are escaped.
    const QString documentPath = QStringLiteral("/xcap/resource-lists/users/sip:alice@example.org/index");

    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        // The real handler gives no credential to a plain-http root.
        if (!realHandler) {
            server.user = QStringLiteral("alice");
            server.password = QStringLiteral("pw");
        }
        sip::SipUrlTransformer::registerAsTransformer();
        client = std::make_shared<presence::XCapRFC5025Client>(QUrl(server.http.url(QStringLiteral("/xcap"))));
        client->setSipUri(QStringLiteral("alice@example.org"));
        // The same pair the server demands when the simple handler is used; a mismatch would make
        // its requests fail.
        client->setDefaultCredential(QStringLiteral("alice"), QStringLiteral("pw"));

        manager = std::make_shared<presence::PresenceManager>();
        if (realHandler) {
            presence::PresenceModule::registerXCapClients();
            manager->setHandlerFactory(3, [] { return std::make_shared<presence::XCapRFC5025Handler>(); });
        } else {
            manager->setHandlerFactory(3, [this] { return std::make_shared<RulesHandler>(client); });
        }
        core::Askable::registerConstValue(manager, presence::kPresenceMgr.text());
        members = std::make_shared<accounts::MembersManager>();
        // Attached before the first account is added, so the manager can follow both additions.
        members->addDelegate(manager);
        // An account without presence. The tests expect exactly one source and one destination, so
        // this one must not be offered.
        members->addAccount(account(4, QStringLiteral("plain"), 0));
        const auto alice = account(5, QStringLiteral("alice"), 3);
        // Set before the account is added, because the real handler has its own client and must
        // find the address on the account.
        alice->setValueForKey(server.http.url(QStringLiteral("/xcap")), QStringLiteral("xcapBaseUrl"));
        members->addAccount(alice);

        // The store's configuration has to be complete before start() brings it up.
        cfg.ctxStorageClasses = {QStringLiteral("CV2Database")};
        cfg.ctxMergerClasses = {QStringLiteral("ContactV2LinkedMerger"), QStringLiteral("ContactsV2BasicMerger")};
        start();
        // The importer gets its key before the users list is registered; after that,
        // listAvailSources() and listAvailDestinations() offer alice's list.
        core::Askable::registerConstValue(importer, contacts::kCtxCoreImporter.text());
        presence::PresenceModule::registerUsersList();
        importer->addDelegate(screen);
    }
    // Puts the real injector, working on the fixture's store as it is at this point, in place of
    // whatever held the key, so that imported containers end up in that store.
    void afterBind() override
    {
        core::Askable::unregisterKey(contacts::kCtxCoreInjector);
        core::Askable::registerConstValue(std::make_shared<contacts::ContactsV2InjectorImpl>(store),
                                          contacts::kCtxCoreInjector.text());
    }
    // Takes back what SetUp registered process-wide, the client factory included, so the next test
    // doesn't meet this one's objects.
    void TearDown() override
    {
        for (const char* key : {"ctxCore.injector", "ctxCore.importer", "presence.mgr"})
            core::Askable::unregisterKey(QString::fromLatin1(key));
        presence::XCapPresRulesClient::setFactory({});
        sip::SipUrlTransformer::unregisterAsTransformer();
    }

    // Asks the first source for its list and waits for the outcome. It returns the new container,
    // or null when the request ended with a logged error or the wait timed out. With no source,
    // value(0) passes an empty row.
    std::shared_ptr<contacts::ContactsV2IOContainer> fetch()
    {
        const auto sources = importer->listAvailSources();
        const qsizetype before = screen->containers.size();
        // The count is needed because logEnded() searches the whole log of the test: an error line
        // counts as an end only once the server has seen a new request.
        const qsizetype requests = server.http.requests().size();
        importer->fetchFromSource(sources.value(0));
        // A request that gets no container at all still ends.
        waitFor([&] {
            return screen->containers.size() > before || (server.http.requests().size() > requests && logEnded());
        });
        return screen->containers.size() > before ? screen->containers.last() : nullptr;
    }
    // Captures from the construction of the fixture, so lines written during SetUp are in it too.
    testing_support::LogCapture log;
    bool logEnded() const
    {
        for (const QString& line : log.messages())
            if (line.startsWith(QStringLiteral("Error:")))
                return true;
        return false;
    }

    // Flattens the store into one "First Last=address" line per sub-account, sorted so that the
    // store's own order doesn't matter. The space stays when there is no last name, hence "Gus
    // =gsm:+4412345". A contact without sub-accounts leaves no trace here.
    QStringList callItems() const
    {
        QStringList items;
        for (const auto& c : store->contacts())
            for (const auto& sub : c->subAccounts())
                items << c->firstName() + QLatin1Char(' ') + c->lastName() + QLatin1Char('=') + sub->callItem();
        items.sort();
        return items;
    }
};

} // namespace

TEST_F(UsersList, AnExportedListIsStoredOnTheServerAndImportedBackAsContacts)
{
    const auto destinations = importer->listAvailDestinations();
    ASSERT_EQ(destinations.size(), 1);
    EXPECT_EQ(destinations[0], (QVariantList{QStringLiteral("XCap alice@example.org"), QStringLiteral("0/5"), true}));
    ASSERT_EQ(importer->listAvailSources(),
              (QList<QVariantList>{{QStringLiteral("XCap alice@example.org"), QStringLiteral("0/5")}}));

    contacts::ContactsV2IOContainer outgoing(
        5, 0, {"Contacts", "Work"},
        {{{"bob@example.org", "Bob Stone"}, {"gsm:+4412345", "Gus"}, {"skip@example.org", "Skip"}},
         {{"sip:carol@example.org", "Carol & Co"}}},
        {{true, true, false}, {true}});
    importer->exportContainer(outgoing, destinations[0]);
    // The export only starts the upload; the document can be looked at once the delegate has been
    // told of the end.
    ASSERT_TRUE(waitFor([&] { return !screen->finished.isEmpty(); }));
    EXPECT_EQ(screen->finished[0], (std::pair<bool, qint64>{true, 5}));
    const auto puts = server.http.requests(documentPath);
    ASSERT_FALSE(puts.isEmpty());
    EXPECT_EQ(puts.last().method, QByteArray("PUT"));
    // The target is the raw request line, so this checks the escaping that the decoded path hides.
    EXPECT_EQ(puts.last().target, QByteArray("/xcap/resource-lists/users/sip%3Aalice%40example.org/index"));
    EXPECT_EQ(puts.last().header("Content-Type"), QByteArray("application/resource-lists+xml"));
    QString error;
    // Reading the stored document back also proves that the ampersand in "Carol & Co" was escaped,
    // since a bare one would make the XML malformed.
    const auto stored = XCapRef5025UsersList::groupsFrom(server.documents.value(documentPath), &error);
    ASSERT_TRUE(stored) << error.toStdString();
    const QVariantMap expected{{"Contacts", group({{"bob@example.org", "Bob Stone"}, {"gsm:+4412345", "Gus"}})},
                               {"Work", group({{"carol@example.org", "Carol & Co"}})}};
    EXPECT_EQ(*stored, expected);
    const QByteArray document = server.documents.value(documentPath);
    // A bare address gets sip: when written, while one with another scheme keeps it.
    EXPECT_TRUE(document.contains("uri=\"sip:bob@example.org\"")) << document.toStdString();
    EXPECT_TRUE(document.contains("uri=\"gsm:+4412345\""));
    // Bob, Gus and Carol; a fourth would be the deselected entry.
    EXPECT_EQ(document.count("<display-name>"), 3);

    const auto incoming = fetch();
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->accountUID(), 5);
    // The container's hash is that of the groups as read, so it can be computed from the expected
    // map.
    EXPECT_EQ(incoming->dropHash(), XCapRef5025UsersList::hashFrom(expected));
    EXPECT_EQ(incoming->groupsNames(), (QStringList{"Contacts", "Work"}));
    importer->importContainer(*incoming);
    const QStringList imported{"Bob Stone=sip:bob@example.org", "Carol & Co=sip:carol@example.org",
                               "Gus =gsm:+4412345"};
    EXPECT_EQ(callItems(), imported);
    // The second comparison shows that the imported contacts outlast a restart of the store and
    // weren't just held in memory.
    restart();
    EXPECT_EQ(callItems(), imported);
}

// A failure of "GET" is used as a key of the server's failures and is answered with the status.
// For "timeout" and "broken" the test arranges the fault itself and the status isn't read.
struct FailureCase {
    const char* name;
    const char* failure; // method that fails, or a special case
    int status;
};

// The fixture already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would add a second Test base.
class UsersListFailure : public UsersList, public testing::WithParamInterface<FailureCase> {};

TEST_P(UsersListFailure, ChangesNoContactAndReachesTheScreenAsNothing)
{
    const FailureCase& c = GetParam();
    // One contact is there beforehand and the server offers a different one. Either a lost "Kept"
    // or an added "new" would show in the final comparison.
    ASSERT_TRUE(store->store(contact(QStringLiteral("Kept"), {QStringLiteral("sip:kept@example.org")})));
    server.documents.insert(documentPath, lists("<list name=\"a\"><entry uri=\"sip:new@example.org\"/></list>"));
    const QString failure = QString::fromLatin1(c.failure);
    if (failure == QLatin1String("timeout")) {
        // The client gives up after 300 ms while the server holds its answer for 3000 ms, so the
        // timeout wins by a wide margin.
        client->setRequestTimeout(300);
        server.delayMs = 3000;
    } else if (failure == QLatin1String("broken")) {
        server.documents.insert(documentPath, "<resource-lists><list name=\"a\">");
    } else {
        server.failures.insert(failure, c.status);
    }

    const auto container = fetch();
    // A malformed body ends in an error line and no container, which is why fetch() also watches
    // the log. The other failures deliver an empty container with hash 0 that still names its
    // account, and importing it must leave the store as it was.
    if (failure == QLatin1String("broken")) {
        EXPECT_FALSE(container);
        EXPECT_TRUE(logEnded());
    } else {
        ASSERT_TRUE(container);
        EXPECT_TRUE(container->groupsNames().isEmpty());
        EXPECT_EQ(container->dropHash(), 0u);
        EXPECT_EQ(container->accountUID(), 5);
        importer->importContainer(*container);
        bool logged = false;
        for (const QString& line : log.messages())
            logged = logged || line.startsWith(QStringLiteral("fetchRemoteUsersList failed, reason:"));
        EXPECT_TRUE(logged);
    }
    EXPECT_EQ(callItems(), QStringList{"Kept =sip:kept@example.org"});

    // An export that fails is told as such.
    server.failures.insert(QStringLiteral("PUT"), 409);
    contacts::ContactsV2IOContainer outgoing(5, 0, {"g"}, {{{"x@example.org", "X"}}}, {{true}});
    // In the timeout case the server's delay is still in force, so this export ends by timeout
    // before the 409 arrives; both must be reported as not ok.
    importer->exportContainer(outgoing, importer->listAvailDestinations().value(0));
    ASSERT_TRUE(waitFor([&] { return !screen->finished.isEmpty(); }));
    EXPECT_FALSE(screen->finished[0].first);
}

// A 404 is treated like the other failures, so an account with no stored list gets an empty
// container rather than none.
INSTANTIATE_TEST_SUITE_P(Cases, UsersListFailure,
                         testing::Values(FailureCase{"ServerError", "GET", 500}, FailureCase{"NotFound", "GET", 404},
                                         FailureCase{"TimedOut", "timeout", 0},
                                         FailureCase{"NotWellFormed", "broken", 0}),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

namespace {

// Presence mode 3 as built: the handler's own XCAP client.
struct UsersListOfMode3 : UsersList {
    // The constructor runs before SetUp, which is where the flag is read.
    UsersListOfMode3() { realHandler = true; }
};

} // namespace

TEST_F(UsersListOfMode3, OneClientUploadsThePresRulesAndServesTheUsersList)
{
    const auto handler = std::dynamic_pointer_cast<presence::XCapRFC5025Handler>(manager->handlerForAccount(5));
    ASSERT_TRUE(handler);
    const auto helper = core::as<presence::XCapRFC5025Client>(
        manager->requestHelperObject(presence::XCapRFC5025Client::helperClass, members->accountByUID(5).get()));
    ASSERT_TRUE(helper);
    // The handler exposes its client through another type, so the cast is needed to compare
    // addresses. Equal addresses prove that the users list borrows the handler's client instead of
    // a second one.
    EXPECT_EQ(helper.get(), dynamic_cast<presence::XCapRFC5025Client*>(handler->client().get()));
    // An unknown helper name yields a null value through the manager too.
    EXPECT_TRUE(manager->requestHelperObject(QStringLiteral("Other"), members->accountByUID(5).get()).isNull());

    const auto destinations = importer->listAvailDestinations();
    ASSERT_EQ(destinations.size(), 1);
    EXPECT_EQ(destinations[0], (QVariantList{QStringLiteral("XCap alice@example.org"), QStringLiteral("0/5"), true}));
    contacts::ContactsV2IOContainer outgoing(5, 0, {"Friends"}, {{{"bob@example.org", "Bob"}}}, {{true}});
    importer->exportContainer(outgoing, destinations[0]);
    ASSERT_TRUE(waitFor([&] { return !screen->finished.isEmpty(); }));
    EXPECT_EQ(screen->finished[0], (std::pair<bool, qint64>{true, 5}));

    // Same user and document name as the users list, but under pres-rules, so the two uploads
    // cannot overwrite each other.
    const QString rulesPath = QStringLiteral("/xcap/pres-rules/users/sip:alice@example.org/index");
    handler->sendPresenceRules();
    // Waits for the document itself, as this upload isn't reported to the screen.
    ASSERT_TRUE(waitFor([&] { return server.documents.contains(rulesPath); }));
    const auto puts = server.http.requests(rulesPath);
    ASSERT_FALSE(puts.isEmpty());
    EXPECT_EQ(puts.last().method, QByteArray("PUT"));
    EXPECT_EQ(puts.last().header("Content-Type"), QByteArray("application/auth-policy+xml"));
    EXPECT_TRUE(server.documents.value(rulesPath).contains("ruleset"));

    // Fetching after the rules upload shows that the shared client still serves the users list and
    // that the list was left alone.
    const auto incoming = fetch();
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->groupsNames(), QStringList{"Friends"});
}
