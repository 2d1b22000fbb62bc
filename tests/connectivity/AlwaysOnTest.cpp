// The always-online push server requests at the test HTTP server, their JSON bodies and result
// codes, and the account state machine with its two registrations against Kamailio.
#include "ConnectivityFixture.h"

#include "connectivity/AlwaysOnCaseHandler.h"
#include "connectivity/AlwaysOnRequests.h"
#include "connectivity/AlwaysOnlineModule.h"
#include "connectivity/AonConnector.h"
#include "connectivity/BMAlwaysOn.h"
#include "connectivity/SubAccountForAlwaysOn.h"
#include "platform/NetworkReachability.h"
#include "sip/SubSipAccount.h"
#include "support/OperatorHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace connectivity_test;
using connectivity::AlwaysOnCaseHandler;
using connectivity::AlwaysOnRequests;
using testing_support::CannedAnswer;
using testing_support::OperatorHttpServer;

namespace {

// A body that is not a JSON object gives an empty map, so the checks that follow fail on missing
// values instead of crashing.
QVariantMap jsonOf(const QByteArray& body) { return QJsonDocument::fromJson(body).object().toVariantMap(); }

// Appends the JSON content type to whatever headers the plain text answer has. The status stays
// separate from the body, so a case can put an error object into a 200 answer.
CannedAnswer json(const QByteArray& body, int status = 200)
{
    CannedAnswer answer = CannedAnswer::text(body, status);
    answer.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
    return answer;
}

struct Result {
    int code, method;
    std::shared_ptr<accounts::Member> account;
};

// Collects the results in order of arrival, so all[0] belongs to the first request of a test and
// all[1] to the second, provided the test waits for one before sending the next.
class Results : public connectivity::AlwaysOnRequestsDelegate {
public:
    void requestResult(int code, int method, const std::shared_ptr<accounts::Member>& account) override
    {
        all.push_back({code, method, account});
    }
    std::vector<Result> all;
};

// Builds an account with the fixed password "s3cret". Without a "username" in the values the
// account is created with an empty one, which is how the authname fallback gets tested.
std::shared_ptr<accounts::Member> member(int uid, QVariantMap values)
{
    auto account = accounts::Member::create(uid, values.value("username", QStringLiteral("")).toString(), "s3cret",
                                            "sip.example.net");
    for (auto it = values.begin(); it != values.end(); ++it)
        account->setValueForKey(it.value(), it.key());
    // Server and port are written after the loop, so they replace any the caller passed. The proxy
    // fallback test relies on these two values.
    account->setValueForKey("sip.example.net", "server");
    account->setValueForKey(5080, "port");
    return account;
}

// Runs one request object against the local HTTP server, without engine or accounts manager.
// Requests only start here; their outcome arrives later through the delegate, so a test sends,
// waits with waitResults and then reads both the recorded result and the request the server saw.
class AlwaysOnRequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its server.
        ASSERT_TRUE(server.start());
        platform::UserDefaults::standard().setObject("alwaysOn.serverUrl", server.url("/"));
        requests.setDelegate(results);
    }
    void TearDown() override
    {
        // Ends the simulated link state here as well, because a failed ASSERT leaves the test body
        // before its own call. The link state and the defaults are shared by the whole process and
        // would otherwise reach the next test.
        platform::NetworkReachability::endSimulation();
        platform::UserDefaults::standard().removeObject("alwaysOn.serverUrl");
    }
    // The number is the total since the test began, not the number of new results: after one
    // result, the next request needs waitResults(2).
    bool waitResults(size_t n)
    {
        return waitFor([&] { return results->all.size() >= n; });
    }

    // Declared first, so it is constructed before the server and the request object and destroyed
    // after them.
    testing_support::LogCapture log;
    OperatorHttpServer server;
    AlwaysOnRequests requests;
    std::shared_ptr<Results> results = std::make_shared<Results>();
};

TEST_F(AlwaysOnRequestsTest, RegisterSendsTheAccountAndTokenWithTheServiceCredentialAndKeepsTheCallerId)
{
    server.setAnswer("/aon.ashx", json(R"({"result":"caller-7"})"));
    // With useOutboundProxy set, the proxy fields must come from the outbound proxy, port 5099,
    // and not from the account's own server and port 5080 that member() writes.
    auto account = member(3,
                          {{"username", "alice"},
                           {"useOutboundProxy", true},
                           {"outboundProxyServer", "proxy.example.net"},
                           {"outboundProxyPort", 5099}});
    // True only says that the request was started. The caller ID and the result code exist once
    // the delegate has been called.
    ASSERT_TRUE(requests.alwaysOnRegisterAccount(account, "tok-1"));
    ASSERT_TRUE(waitResults(1));
    EXPECT_EQ(results->all[0].code, 0);
    // The delegate's method number is 1 for registering, 2 for the contact import and 0 for
    // unregistering. For registering and unregistering the same number is the "id" of the JSON
    // body.
    EXPECT_EQ(results->all[0].method, 1);
    EXPECT_EQ(results->all[0].account, account);
    EXPECT_EQ(account->valueForKey("callerID").toString(), "caller-7");
    const auto request = server.requests("/aon.ashx").first();
    // Registration uses a fixed name with an empty password, not the account's credential. The
    // account's login and password travel in the parameters instead.
    EXPECT_EQ(request.header("Authorization"), "Basic " + QByteArray("tolvdev:").toBase64());
    EXPECT_TRUE(request.header("User-Agent").startsWith("tolvdev;ios;"));
    const QVariantMap body = jsonOf(request.body);
    EXPECT_EQ(body.value("id").toInt(), 1);
    EXPECT_EQ(body.value("method").toString(), "quendel.api.aon.register");
    const QVariantMap params = body.value("params").toMap();
    EXPECT_EQ(params.value("login").toString(), "alice");
    EXPECT_EQ(params.value("authUserName").toString(), "alice");
    EXPECT_EQ(params.value("password").toString(), "s3cret");
    EXPECT_EQ(params.value("domain").toString(), "sip.example.net");
    EXPECT_EQ(params.value("proxy").toString(), "proxy.example.net");
    EXPECT_EQ(params.value("proxyPort").toInt(), 5099);
    EXPECT_EQ(params.value("proxyTransport").toString(), "UDP");
    EXPECT_EQ(params.value("deviceType").toString(), "phone");
    EXPECT_EQ(params.value("deviceToken").toString(), "tok-1");
    // The password is part of the body just sent, so this guards against logging request bodies as
    // they are. The next check finds a line about the same request, which shows that the log was
    // really being captured.
    EXPECT_FALSE(logged(log, "s3cret")) << "the password stays out of the log";
    EXPECT_TRUE(logged(log, "Sending alwaysOnRegisterAccount to"));

    // Later requests authenticate with the account's own credential.
    server.setAnswer("/client.ashx", json(R"({"result":true})"));
    // The call names no account: the request object uses the one from the registration before it,
    // so this must follow on the same object.
    requests.alwaysOnSendAddressBook({QVariantMap{{"Name", "Bob"}, {"Phones", QVariantList{"0049301"}}}});
    ASSERT_TRUE(waitResults(2));
    EXPECT_EQ(results->all[1].code, 0);
    EXPECT_EQ(results->all[1].method, 2);
    const auto import = server.requests("/client.ashx").first();
    // The credential is login@domain:password, all three taken from the registered account.
    EXPECT_EQ(import.header("Authorization"), "Basic " + QByteArray("alice@sip.example.net:s3cret").toBase64());
    const QVariantMap importBody = jsonOf(import.body);
    EXPECT_EQ(importBody.value("method").toString(), "quendel.api.aon.push.importContacts");
    EXPECT_EQ(importBody.value("params").toMap().value("contacts").toList().first().toMap().value("Phones").toList(),
              (QVariantList{"0049301"}));
}

TEST_F(AlwaysOnRequestsTest, WithoutAUserNameBothLoginsAreTheAuthname)
{
    // registerParams builds the map without sending, so no server answer is needed. With neither
    // username nor outbound proxy given, the authname fills both logins and the account's server
    // and port 5080 fill the proxy fields.
    const QVariantMap params = AlwaysOnRequests::registerParams(*member(1, {{"authname", "a-99"}}), "t");
    EXPECT_EQ(params.value("login").toString(), "a-99");
    EXPECT_EQ(params.value("authUserName").toString(), "a-99");
    EXPECT_EQ(params.value("proxy").toString(), "sip.example.net");
    EXPECT_EQ(params.value("proxyPort").toInt(), 5080);
}

// One server answer with the result code it must lead to and a text that some log line must
// contain. The name becomes part of the test name, so it may hold only letters, digits and
// underscores.
struct ReplyCase {
    const char* name;
    CannedAnswer answer;
    int code;
    const char* logLine;
};

class AlwaysOnReplies : public AlwaysOnRequestsTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(AlwaysOnReplies, GiveTheirResultCode)
{
    server.setAnswer("/client.ashx", GetParam().answer);
    // Before any registration: a credential without account values, and no account in the result.
    ASSERT_TRUE(requests.alwaysOnUnregister());
    ASSERT_TRUE(waitResults(1));
    EXPECT_EQ(results->all[0].code, GetParam().code);
    EXPECT_EQ(results->all[0].method, 0);
    EXPECT_FALSE(results->all[0].account);
    const auto request = server.requests("/client.ashx").first();
    // The same login@domain:password form as after a registration, with all three parts empty,
    // leaves just "@:".
    EXPECT_EQ(request.header("Authorization"), "Basic " + QByteArray("@:").toBase64());
    // The whole map is compared, so an additional key such as "params" would fail the test.
    EXPECT_EQ(jsonOf(request.body), (QVariantMap{{"id", 0}, {"method", "quendel.api.aon.unregister"}}));
    EXPECT_TRUE(logged(log, GetParam().logLine));
}

// Only a JSON "result" gives 0. An error object decides by its own code even when HTTP says 200,
// so Forbidden gives 403, and without a code the constant is used. A body that is no JSON falls
// back to the HTTP status, which is why the HTML page ends as 200: in a result code, 200 is a
// failure.
INSTANTIATE_TEST_SUITE_P(
    Replies, AlwaysOnReplies,
    ::testing::Values(
        ReplyCase{"Success", json(R"({"result":1})"), 0, "AlwaysOn status: Unregistration finished succes"},
        ReplyCase{"Forbidden", json(R"({"error":{"code":403,"message":"no"}})"), 403, "AlwaysOn status: forbidden."},
        ReplyCase{"ErrorWithoutCode", json(R"({"error":{"message":"odd"}})"), AlwaysOnRequests::kErrorWithoutCode,
                  "error reply without a code"},
        ReplyCase{"HtmlPage", CannedAnswer::text("<html></html>"), 200, "finished with error"},
        ReplyCase{"NotFound", CannedAnswer::text("gone", 404), 404, "finished with error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlwaysOnRequestsTest, NoInternetSendsNothingAndAFailedConnectionIs666)
{
    // With every link flag false the call returns false, yet the delegate still gets a result,
    // code 100. Callers that only wait for the delegate therefore hear of this failure too.
    platform::NetworkReachability::simulateLinkState({false, false, false});
    EXPECT_FALSE(requests.alwaysOnUnregister());
    ASSERT_TRUE(waitResults(1));
    EXPECT_EQ(results->all[0].code, 100);
    platform::NetworkReachability::endSimulation();
    // Checked after the simulation has ended, so a request merely held back until the link
    // returned would have a chance to show up as well.
    EXPECT_TRUE(server.requests().isEmpty());
    // A free port has no listener, so the connection itself fails and gives 666. The same request
    // object is used throughout, which also shows that the server URL is read anew for each
    // request.
    platform::UserDefaults::standard().setObject(
        "alwaysOn.serverUrl", QStringLiteral("http://127.0.0.1:%1").arg(testing_support::freeSipPort()));
    requests.alwaysOnUnregister();
    ASSERT_TRUE(waitResults(2));
    EXPECT_EQ(results->all[1].code, 666);
    // A plain http URL to a host other than this machine. The refusal is told from an ordinary
    // connection failure by the log line, so only a code other than 0 is required.
    platform::UserDefaults::standard().setObject("alwaysOn.serverUrl", "http://192.0.2.1:9");
    requests.alwaysOnUnregister();
    ASSERT_TRUE(waitResults(3));
    EXPECT_NE(results->all[2].code, 0) << "credentials refused over plain http to another host";
    EXPECT_TRUE(logged(log, "credentials would travel unencrypted"));
}

// The module booted in mode 4 beside the engine: two registrations per account, the push server
// at the test HTTP server.
class AlwaysOnAccounts : public EngineFixture {
protected:
    // The base SetUp comes first because it imports the settings; the values written here then
    // stand over the imported ones. Both server paths answer with success unless a test replaces
    // an answer before it adds an account.
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(server.start());
        server.setAnswer("/aon.ashx", json(R"({"result":"cid-1"})"));
        server.setAnswer("/client.ashx", json(R"({"result":true})"));
        setDefault("alwaysOn.serverUrl", server.url());
        // Sends the second registration to this machine as well; addAlwaysOn supplies the port
        // Kamailio listens on.
        setDefault("alwaysOn.outboundProxy", "127.0.0.1");
        setDefault("useMultitasking", 4);
        // A contact hash left by an earlier test could make the same address book count as already
        // sent, and the expected import would not come.
        platform::UserDefaults::standard().removeObject("aon_hash_contacts");
    }
    void TearDown() override
    {
        // The module goes first, while engine and manager still exist; the base TearDown destroys
        // both.
        module.reset();
        platform::NetworkReachability::endSimulation();
        for (const char* key : {"alwaysOn.serverUrl", "alwaysOn.outboundProxy", "aon_hash_contacts"})
            platform::UserDefaults::standard().removeObject(key);
        EngineFixture::TearDown();
    }
    // Called after startEngine, when the engine can already be found under its key. Of the two
    // contacts only Bob is exported, as "4930123": Sippy's address is not a phone number.
    void bootModule()
    {
        module = std::make_unique<connectivity::AlwaysOnlineModule>();
        module->bootSetup("normal");
        module->bootBind("normal");
        module->connector()->setContactsReader([] {
            return QList<connectivity::AonConnector::Item>{{"+49 30-123", "Bob"}, {"sip:x@y", "Sippy"}};
        });
    }
    // The proxy port is set before addAccount, because adding an account is what starts its push
    // server request. Needs startKamailio and startEngine first, for the port and the manager.
    std::shared_ptr<accounts::Member> addAlwaysOn(const QString& user)
    {
        auto member = account(user, "pw");
        // The second registration's proxy port.
        member->setValueForKey(kamailio->port(), "outboundProxyPort");
        manager->addAccount(member);
        manager->accountEnabledChanged(member->uid(), true);
        manager->setDefaultAccount(member);
        return member;
    }
    // The states these tests meet are 0 for unregistered, 1 for registered at the push server, 2
    // for waiting for internet and 4 for refused by the server. A key never written also reads as
    // 0, so waiting for 0 proves something only after the account was seen in another state.
    int caseOf(const std::shared_ptr<accounts::Member>& account) const
    {
        return account->valueForKey("alwaysOnCase").toInt();
    }

    OperatorHttpServer server;
    std::unique_ptr<connectivity::AlwaysOnlineModule> module;
};

TEST_F(AlwaysOnAccounts, ARegisteredAccountGetsBothRegistrationsAndItsContactsThenGoesThroughTheBackground)
{
    startKamailio({{"alice", "pw"}});
    startEngine();
    bootModule();
    // The token is set before the account is added, so the first registration already carries it.
    module->notifications()->setDeviceToken("feed01");
    auto alice = addAlwaysOn("alice");
    ASSERT_TRUE(waitFor([&] { return caseOf(alice) == 1 && server.requests("/client.ashx").size() == 1; }));
    const QVariantMap registerBody = jsonOf(server.requests("/aon.ashx").first().body);
    EXPECT_EQ(registerBody.value("params").toMap().value("deviceToken").toString(), "feed01");
    EXPECT_EQ(alice->valueForKey("callerID").toString(), "cid-1");
    const QVariantMap importBody = jsonOf(server.requests("/client.ashx").first().body);
    EXPECT_EQ(importBody.value("params").toMap().value("contacts").toList(),
              (QVariantList{QVariantMap{{"Name", "Bob"}, {"Phones", QVariantList{"4930123"}}}}));
    // The hash is kept per account and stored only after the server's answer, while the server
    // counts the request on arrival. Hence a second wait instead of a plain check.
    ASSERT_TRUE(
        waitFor([&] { return AlwaysOnCaseHandler::acceptedHash(alice->uid()) == module->connector()->getHash(); }));

    // The second registration first, then the main one.
    ASSERT_TRUE(waitFor([&] { return registered(0) && registered(1); }));
    // Index 1 is the second registration. The cast proves its type, and mainAccountUid ties it to
    // the account it was made for.
    const auto sub = std::dynamic_pointer_cast<sip::SubSipAccount>(engine->findPjAccountFor(1));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->mainAccountUid(), alice->uid());
    // Started at -1, so a value that describe() leaves unwritten fails the checks. The first is
    // the account's state, the second the SIP status of the second registration.
    int ao = -1, subStatus = -1;
    module->notifications()->describe(*alice, &ao, &subStatus);
    EXPECT_EQ(ao, 1);
    EXPECT_EQ(subStatus, 200);

    // In the background both are removed; back in front both return.
    toBackground();
    ASSERT_TRUE(waitFor([&] { return !engine->isRegisterd(0) && !engine->isRegisterd(1); }));
    toForeground();
    EXPECT_TRUE(waitFor([&] { return registered(0) && registered(1); }));

    // The same contacts again: nothing sent. A changed address book reaches the server through
    // the exporter's own handler.
    module->notifications()->sendAddressBookForAllAccounts();
    // Replacing the reader changes nothing by itself, because the connector keeps the list it has
    // built. onAddContacts rebuilds it and moves the hash, and only then does the export differ
    // from the accepted one.
    module->connector()->setContactsReader([] {
        return QList<connectivity::AonConnector::Item>{{"+49 30-123", "Bob"}, {"0171 234", "Carol"}};
    });
    module->connector()->onAddContacts({QDateTime(QDate(2024, 5, 6), QTime(7, 8))});
    ASSERT_TRUE(waitFor([&] { return server.requests("/client.ashx").size() == 2; }));
    // This also catches a repeated send of the unchanged list: that would be the second request,
    // and its contacts would be Bob alone.
    EXPECT_EQ(jsonOf(server.requests("/client.ashx").last().body).value("params").toMap().value("contacts").toList(),
              (QVariantList{QVariantMap{{"Name", "Bob"}, {"Phones", QVariantList{"4930123"}}},
                            QVariantMap{{"Name", "Carol"}, {"Phones", QVariantList{"0171234"}}}}));
    // Leaving mode 4 unregisters at the push server.
    setDefault("useMultitasking", 0);
    module->notifications()->applySettings();
    // The third request on this path, after the two imports.
    ASSERT_TRUE(waitFor([&] { return server.requests("/client.ashx").size() == 3; }));
    EXPECT_EQ(jsonOf(server.requests("/client.ashx").last().body).value("method").toString(),
              "quendel.api.aon.unregister");
    EXPECT_TRUE(waitFor([&] { return caseOf(alice) == 0; }));
}

TEST_F(AlwaysOnAccounts, WithoutPushServerRegistrationTheAccountStaysUnregistered)
{
    // Replaces the success answer from SetUp before any account exists. The push server's refusal
    // must then keep the account from registering at Kamailio too, although Kamailio knows the
    // user.
    server.setAnswer("/aon.ashx", json(R"({"error":{"code":1,"message":"unknown device"}})"));
    startKamailio({{"alice", "pw"}});
    startEngine();
    bootModule();
    module->notifications()->setDeviceToken("feed01");
    auto alice = addAlwaysOn("alice");
    ASSERT_TRUE(waitFor([&] { return caseOf(alice) == 4; }));
    // That nothing happens can only be shown by giving it time: three seconds after the refusal,
    // neither registration may have appeared and no contacts may have been sent.
    spin(3000);
    EXPECT_FALSE(engine->isRegisterd(0));
    EXPECT_FALSE(engine->isRegisterd(1));
    EXPECT_TRUE(server.requests("/client.ashx").isEmpty());
}

TEST_F(AlwaysOnAccounts, ARegistrationWithoutInternetWaitsForItAndEachAccountGetsItsContacts)
{
    startKamailio({{"alice", "pw"}, {"bob", "pw"}});
    startEngine();
    bootModule();
    module->notifications()->setDeviceToken("feed01");
    setDefault("useMultiAccounts", 2);
    // The link goes down before the accounts are added, so both registrations wait in state 2 and
    // the server sees nothing. Raising the first flag later must start them without any further
    // call.
    platform::NetworkReachability::simulateLinkState({false, false, false});
    auto alice = addAlwaysOn("alice");
    auto bob = addAlwaysOn("bob");
    ASSERT_TRUE(waitFor([&] { return caseOf(alice) == 2 && caseOf(bob) == 2; }));
    EXPECT_TRUE(server.requests().isEmpty());
    platform::NetworkReachability::simulateLinkState({true, false, false});
    ASSERT_TRUE(waitFor([&] { return caseOf(alice) == 1 && caseOf(bob) == 1; }));
    // The same list for both accounts: each gets it once.
    EXPECT_TRUE(waitFor([&] { return server.requests("/client.ashx").size() == 2; }));
    // The wait ends as soon as two imports have arrived. The short pause lets a surplus third one
    // show up before the exact count is checked.
    spin(300);
    EXPECT_EQ(server.requests("/client.ashx").size(), 2);
    setDefault("useMultiAccounts", 0);
}

// The case handler with the accounts manager alone: which requests each event starts.
TEST_F(AlwaysOnAccounts, TokensAccountsAndRemovalsStartTheirRequests)
{
    // No engine is started in this test, so it makes its own manager. Member::create is used
    // directly because account() would need a running Kamailio for its port.
    manager = std::make_shared<accounts::MembersManager>();
    auto handler = std::make_shared<AlwaysOnCaseHandler>(manager);
    handler->applySettings();
    handler->setDeviceToken("t1");
    spin(200);
    EXPECT_TRUE(server.requests().isEmpty()) << "no account has a request object yet";
    auto alice = accounts::Member::create(manager->nextFreeUID(), "alice", "pw", "127.0.0.1");
    manager->addAccount(alice);
    ASSERT_TRUE(waitFor([&] { return server.requests("/aon.ashx").size() == 1; }));
    // Waits until the answer has been processed and not just until the request was seen, so the
    // token checks below start from a settled account.
    ASSERT_TRUE(waitFor([&] { return caseOf(alice) == 1; }));
    // Neither the known token nor an empty one may start a request, so the count stays at 1. "t2"
    // is a real change and registers the account again.
    handler->setDeviceToken("t1");
    handler->setDeviceToken("");
    spin(200);
    EXPECT_EQ(server.requests("/aon.ashx").size(), 1) << "the same token again starts nothing";
    handler->setDeviceToken("t2");
    ASSERT_TRUE(waitFor([&] { return server.requests("/aon.ashx").size() == 2; }));
    EXPECT_EQ(jsonOf(server.requests("/aon.ashx").last().body).value("params").toMap().value("deviceToken"), "t2");
    // Taken as a starting point because the number of imports before the removal is not what this
    // test checks. The removal must add exactly one request, the unregistration.
    const int imports = int(server.requests("/client.ashx").size());
    manager->removeAccountWithUID(alice->uid());
    ASSERT_TRUE(waitFor([&] { return server.requests("/client.ashx").size() == imports + 1; }));
    EXPECT_EQ(jsonOf(server.requests("/client.ashx").last().body).value("method"), "quendel.api.aon.unregister");
    // The manager no longer has the account, but the test still holds the object and can watch its
    // state change.
    EXPECT_TRUE(waitFor([&] { return caseOf(alice) == 0; })) << "the removed record only";
    // The base TearDown detaches only an engine, so the handler is detached here before it goes
    // out of scope.
    manager->removeDelegate(handler);
}

} // namespace
