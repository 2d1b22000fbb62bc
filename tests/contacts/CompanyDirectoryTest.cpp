// The company directory against the test HTTP server: the whole directory fetched when nothing
// is kept, the kept one reported after a restart without asking, the change check, and failed
// or unreadable replies that keep the previous directory.
#include "contacts/CV2WebApiManager.h"
#include "contacts/ContactsDatabase.h"

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/LoopWaits.h"
#include "support/OperatorHttpServer.h"
#include "webapi/WebAPI.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace contacts;
using testing_support::CannedAnswer;

namespace {

const QByteArray kDirectory = R"([
  {"firstName": "Ann", "lastName": "Able", "subAccounts": [{"callItem": "sip:ann@corp"}, {"callItem": "gsm:+4912"}]},
  {"firstName": "Ben", "subAccounts": [{"callItem": "sip:ben@corp"}]}
])";

// Keeps one list per report, so added.size() counts reports, not contacts: the two people of
// kDirectory arriving together count as one.
class Recorder : public CV2SourceDelegate {
public:
    void onAddContacts(const QList<ContactRef>& list, ContactV2Storage*) override { added << list; }
    void onRemoveContacts(const std::optional<QList<ContactRef>>&, ContactV2Storage*) override { ++removals; }
    QList<QList<ContactRef>> added;
    int removals = 0;
};

// Runs this thread's event loop in slices of up to 10 ms, so that replies and queued calls can be
// delivered while waiting. The condition is asked once more at the end, so one that came true in
// the last slice still counts. With a condition that is never true this is a plain wait of
// timeoutMs.
bool waitMain(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class CompanyDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.start());
        // The + and & have a meaning of their own in form data, so this password shows whether the
        // values are escaped.
        keychain.setGenericPassword(CV2WebApiManager::keychainService, "dir-user", "p+w&d");
        defaults().setObject("companyDirectory",
                             QVariantMap{{"endpoint", server.url()}, {"user", "dir-user"}, {"clientToken", "token-1"}});
        // The standard defaults are shared by the whole process, so a time left by another test
        // could make the change check seem not yet due.
        defaults().removeObject(CV2WebApiManager::lastTimeKey);
        server.setAnswer(CV2WebApiManager::path, CannedAnswer::text(kDirectory));
    }
    void TearDown() override
    {
        defaults().removeObject("companyDirectory");
        defaults().removeObject(CV2WebApiManager::lastTimeKey);
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    // A storage over the same database file, as after a restart.
    std::shared_ptr<CV2WebApiManager> directory()
    {
        database = std::make_shared<ContactsDatabase>(dir.filePath("ContactV2"));
        auto made = std::make_shared<CV2WebApiManager>(
            database, &defaults(), [this] { return webApi; }, &keychain);
        // A recorder of its own for each manager, so the counts start at zero after every
        // simulated restart.
        recorder = std::make_shared<Recorder>();
        made->setObserver(recorder.get());
        return made;
    }
    // Only compared with an earlier count of the same table, so the tests don't depend on how many
    // rows a contact takes.
    int rows() { return int(database->load({}, CV2WebApiManager::table).size()); }

    QTemporaryDir dir;
    testing_support::OperatorHttpServer server;
    // Must stay below dir: members are initialised in the order of declaration, and the path comes
    // from dir.
    platform::Keychain keychain{dir.filePath("keychain.plist")};
    std::shared_ptr<webapi::WebAPI> webApi = std::make_shared<webapi::WebAPI>();
    std::shared_ptr<ContactsDatabase> database;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(CompanyDirectoryTest, AnEmptyCacheFetchesTheWholeDirectoryWhichIsKeptForTheNextStart)
{
    auto first = directory();
    first->loadAll();
    ASSERT_TRUE(server.waitForRequests(1));
    const auto request = server.requests(CV2WebApiManager::path).first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.form().queryItemValue("l"), "dir-user");
    // Fully decoded to compare with the plain password. An unescaped & would end the value early
    // and leave "p+w".
    EXPECT_EQ(request.form().queryItemValue("p", QUrl::FullyDecoded), "p+w&d");
    EXPECT_EQ(request.form().queryItemValue("cl"), "token-1");
    // The server having seen the request doesn't mean that the reply was handled, so the report is
    // waited for separately.
    ASSERT_TRUE(waitMain([&] { return !recorder->added.isEmpty(); }));
    const QList<ContactRef> got = recorder->added.first();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got.at(0)->uid(), QUrl("web://0"));
    EXPECT_EQ(got.at(0)->subAccounts().at(1)->uid(), QUrl("web://0/1"));
    // The two numbers match kDirectory: two people, and two plus one call items.
    EXPECT_EQ(first->verifyInfo().value("acc").toInt(), 2);
    EXPECT_EQ(first->verifyInfo().value("anc").toInt(), 3);
    for (const QVariantMap& row : database->load({}, CV2WebApiManager::table))
        EXPECT_EQ(row.value("detail").toInt(), 0);
    // Both calls report success, yet the next start below still lists both people: removing a
    // directory contact doesn't take it out of the kept directory.
    EXPECT_TRUE(first->storeOrUpdate(got.at(0)));
    EXPECT_TRUE(first->remove(got.at(0)));
    const int stored = rows();

    // The next start reports the kept directory; within 600 seconds nobody is asked.
    defaults().setObject(CV2WebApiManager::lastTimeKey, double(QDateTime::currentSecsSinceEpoch()));
    server.clearRequests();
    auto second = directory();
    second->loadAll();
    // Checked without running the event loop first, so the kept directory has to be reported
    // before loadAll() returns.
    ASSERT_EQ(recorder->added.size(), 1);
    const QList<ContactRef> cached = recorder->added.first();
    ASSERT_EQ(cached.size(), 2);
    EXPECT_EQ(cached.at(0)->uid(), QUrl("web://0"));
    EXPECT_EQ(cached.at(0)->sourceKeys(), QList<QUrl>{QUrl("web://0")});
    EXPECT_EQ(cached.at(0)->subAccounts().size(), 2);
    EXPECT_EQ(cached.at(0)->subAccounts().at(1)->uid(), QUrl("web://0/1"));
    // Reporting the kept directory must not write it a second time.
    EXPECT_EQ(rows(), stored);
    // Gives a request that was only queued the chance to go out before the server is found
    // unasked.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CompanyDirectoryTest, FailedOrUnreadableRepliesKeepTheOldDirectory)
{
    auto first = directory();
    first->loadAll();
    // The first fetch has to be complete, since the cases below need a kept directory to fall back
    // on.
    ASSERT_TRUE(waitMain([&] { return !recorder->added.isEmpty(); }));
    const int stored = rows();

    struct Case {
        const char* name;
        CannedAnswer answer;
    };
    // The replies fail at three different stages: the HTTP status, the JSON syntax, and valid JSON
    // whose array holds a number and a string instead of objects.
    const std::vector<Case> cases{{"a server error", CannedAnswer::text("busy", 500)},
                                  {"no JSON", CannedAnswer::text("<html>nope</html>")},
                                  {"entries that are no contacts", CannedAnswer::text(R"([1, "two"])")}};
    for (const Case& c : cases) {
        // The change check is due and says the directory changed; the full reply then fails.
        defaults().removeObject(CV2WebApiManager::lastTimeKey);
        server.clearRequests();
        // Both requests go to the same path and differ in the form field sm: the check is told of
        // a change, and the request after it gets the bad reply of the case.
        server.setResponder(CV2WebApiManager::path, [&](const testing_support::RecordedRequest& r) {
            return r.form().queryItemValue("sm") == "check" ? CannedAnswer::text(R"({"changed": true})") : c.answer;
        });
        auto again = directory();
        again->loadAll();
        ASSERT_EQ(recorder->added.size(), 1) << c.name << ": the kept directory is reported";
        ASSERT_TRUE(server.waitForRequests(2)) << c.name;
        // Nothing is expected to happen, so there is no condition to wait for; 200 ms are left for
        // the bad reply to be handled.
        waitMain([] { return false; }, 200);
        EXPECT_EQ(recorder->removals, 0) << c.name;
        EXPECT_EQ(recorder->added.size(), 1) << c.name;
        EXPECT_EQ(rows(), stored) << c.name;
        // The time was removed at the top of the loop and a missing value reads as 0, so it was
        // written in this round although the full reply was unusable.
        EXPECT_GT(defaults().object(CV2WebApiManager::lastTimeKey).toDouble(), 0) << c.name;
    }
}

TEST_F(CompanyDirectoryTest, CredentialsGoOverHttpsOnly)
{
    defaults().setObject("companyDirectory",
                         QVariantMap{{"endpoint", "http://directory.example.com"}, {"user", "dir-user"}});
    // The database is new in this test, so there is no kept directory that loadAll() could report.
    auto plain = directory();
    plain->loadAll();
    waitMain([] { return false; }, 200);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(recorder->added.isEmpty());
}

} // namespace
