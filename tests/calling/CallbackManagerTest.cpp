/*
 * Runs the callback client against a local HTTP server and checks both sides: the requests the
 * server recorded and the statuses the delegate received. A call starts with a login by POST,
 * whose reply brings a GUID; later commands such as connect, getStatus, hangUp and end travel in
 * the query. Replies arrive through the event loop, so tests prepare the server's answers, start
 * the call and then wait for a code or a request before checking. Disposal is asynchronous too,
 * and tests follow it through a weak pointer. The last test covers the XML reader by itself.
 */
#include "calling/CallbackManager.h"
#include "CallingFixture.h"
#include "accounts/Keys.h"
#include "calling/Keys.h"
#include "core/SafeXml.h"
#include "support/LogCapture.h"
#include "support/OperatorHttpServer.h"
#include "support/QtPrinters.h"

#include <QTest>

using calling::CallbackManager;
using testing_support::CannedAnswer;
using testing_support::RecordedRequest;

namespace {

// Keeps the statuses in the order they were reported, so tests can check the sequence and its
// length. The list grows until a test clears it.
class Statuses : public calling::CallbackManagerDelegate {
public:
    void onCallbackStatusChange(const QString& status, int code) override { list.append({status, code}); }
    QList<QPair<QString, int>> list;
};

CannedAnswer xml(const QByteArray& body)
{
    CannedAnswer answer;
    answer.body = body;
    answer.headers = {{"Content-Type", "text/xml"}};
    return answer;
}

// The message is inserted unescaped, so it may be plain text or markup. reply(103) carries no GUID
// and therefore counts as a failed login; the fixture's login member is the usable one.
CannedAnswer reply(int code, const QByteArray& message = {})
{
    return xml("<response><code>" + QByteArray::number(code) + "</code><message>" + message + "</message></response>");
}

// A login has no query, so it gives an empty command and is not counted among the polls.
QString command(const RecordedRequest& request) { return QUrlQuery(request.query).queryItemValue("cmd"); }

} // namespace

class CallbackManagerTest : public CallingFixture {
protected:
    void SetUp() override
    {
        CallingFixture::SetUp();
        ASSERT_TRUE(server.start());
        store->setValue("callback", QVariantMap{{"serviceUrl", server.url("/cb")}});
        makeDefaultAccount();
        client = std::make_shared<CallbackManager>();
        client->setPollInterval(50);
        // The delegate is a member of the fixture and is handed over by address. TearDown waits
        // for the manager's end, so the manager is gone before this member is.
        client->setDelegate(&statuses);
    }

    void TearDown() override
    {
        // Its pending requests end while the server still answers, so none outlives the test.
        const std::weak_ptr<CallbackManager> weak = client;
        // The test's pointer need not be the last owner, so reset() alone does not prove the
        // manager is gone; the weak pointer expires only when the last owner lets go. client must
        // not be null here, which is why tests that dispose of the manager themselves create a new
        // one at their end.
        client->invalidateAndDestroy();
        client.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return weak.expired(); }, 10000));
        CallingFixture::TearDown();
    }

    // Status replies in turn; the last one repeats.
    void answerStatusWith(QList<CannedAnswer> answers)
    {
        // The lambda is mutable because it uses up its own copy of the list. login is read through
        // this when the request comes in, so the responder uses the member's value at that time.
        server.setResponder("/cb", [this, answers](const RecordedRequest& request) mutable {
            if (request.method == "POST")
                return login;
            // The last answer is never taken out. With {105, 11} the first poll gets 105 and every
            // later one 11.
            if (command(request) == "getStatus")
                return answers.size() > 1 ? answers.takeFirst() : answers.first();
            // The remaining commands, such as connect, hangUp and end, get code 100.
            return reply(100);
        });
    }

    // Counts what has been reported since the list was last cleared, not since this call.
    bool waitForCodes(int count)
    {
        return QTest::qWaitFor([&] { return statuses.list.size() >= count; }, 10000);
    }

    testing_support::OperatorHttpServer server;
    std::shared_ptr<CallbackManager> client;
    Statuses statuses;
    CannedAnswer login = xml("<response><code>103</code><message><guid>G-1</guid></message></response>");
};

TEST_F(CallbackManagerTest, LoginPollNoAnswerStopsThePollAndTheGuidIsKept)
{
    answerStatusWith({reply(105), reply(11, "No answer from dest")});
    testing_support::LogCapture log;
    // The source holds a plus, a space and an ampersand on purpose: each would change the form
    // body if it went out unencoded. "+49 30&1" must arrive as "%2B49%2030%261".
    ASSERT_TRUE(client->requestCall("+49 30&1", "0301 2", 1));
    // Two codes come from three replies: the login's 103 and the second poll's 11. The 105 between
    // them reports nothing.
    ASSERT_TRUE(waitForCodes(2));
    EXPECT_EQ(statuses.list.value(0), qMakePair(QString("Logged in"), 103));
    EXPECT_EQ(statuses.list.value(1), qMakePair(QString("No answer"), 11));
    EXPECT_FALSE(client->callInProgress());
    EXPECT_EQ(client->lastServerMessage(), "No answer from dest");

    const RecordedRequest first = server.requests().first();
    EXPECT_EQ(first.method, "POST");
    EXPECT_TRUE(first.query.isEmpty()) << "credentials never in the address";
    EXPECT_EQ(first.body, "source=%2B49%2030%261&dest=0301%202&login=alice&password=secret&type=1");
    // The capture began before the call, so it covers the login, where the password is sent.
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains("secret")) << line.toStdString();

    // 105 gave nothing, and after 11 no further status request goes out.
    int polls = 0;
    for (const auto& request : server.requests())
        polls += command(request) == "getStatus";
    EXPECT_EQ(polls, 2);
    // A poll still scheduled after the final code would reach the server during this pause and
    // raise the count.
    QTest::qWait(300);
    int after = 0;
    for (const auto& request : server.requests())
        after += command(request) == "getStatus";
    EXPECT_EQ(after, polls);

    // The next call connects with the kept GUID.
    server.clearRequests();
    // Since the GUID outlived the ended call, no new login is needed. The records were cleared
    // just before, so the first request is the connect.
    ASSERT_TRUE(client->requestCall("1", "2", 0));
    ASSERT_TRUE(server.waitForRequests(1, 10000));
    const QUrlQuery connect(server.requests().first().query);
    EXPECT_EQ(connect.queryItemValue("cmd"), "connect");
    EXPECT_EQ(connect.queryItemValue("guid"), "G-1");
    EXPECT_EQ(connect.queryItemValue("type"), "0");
}

TEST_F(CallbackManagerTest, HangUpForgetsTheGuid)
{
    answerStatusWith({reply(26)});
    // Status 26 does not end the call, so it stays in progress until endCall().
    ASSERT_TRUE(client->requestCall("1", "2", 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->callInProgress(); }, 10000));
    client->endCall();
    // Checked without waiting: endCall() drops the GUID and the in-progress state at once, before
    // the service has answered the hang-up.
    EXPECT_FALSE(client->guid());
    EXPECT_FALSE(client->callInProgress());
    // The hangUp must have arrived before the records are cleared. Otherwise it could land in the
    // emptied list and be taken for the first request of the next call.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& request : server.requests())
                if (command(request) == "hangUp")
                    return true;
            return false;
        },
        10000));
    server.clearRequests();
    ASSERT_TRUE(client->requestCall("1", "2", 0));
    ASSERT_TRUE(server.waitForRequests(1, 10000));
    EXPECT_EQ(server.requests().first().method, "POST") << "logs in again";
}

// Each case gives the login a different reply. -1 is the client's own code for a reply it cannot
// use, while a readable reply without a code is reported as 0.
TEST_F(CallbackManagerTest, FailuresAndUnusableReplies)
{
    const struct {
        const char* what;
        CannedAnswer answer;
        int code;
    } cases[] = {
        {"server error status", CannedAnswer::text("<response><code>103</code></response>", 500), -1},
        {"json content type",
         [] {
             CannedAnswer a = reply(103);
             a.headers = {{"Content-Type", "application/json"}};
             return a;
         }(),
         -1},
        {"not xml", xml("<response><code>"), -1},
        {"entity expansion refused",
         xml("<?xml version=\"1.0\"?><!DOCTYPE response [<!ENTITY g \"G-1\">]>"
             "<response><code>103</code><message><guid>&g;</guid></message></response>"),
         -1},
        {"external entity refused",
         xml("<?xml version=\"1.0\"?><!DOCTYPE response [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
             "<response><code>101</code><message>&x;</message></response>"),
         -1},
        {"no code reads as 0", xml("<response><message>hm</message></response>"), 0},
        // Logged in without a usable id nothing can follow: a failure, never "Logged in".
        {"guid with other characters",
         xml("<response><code>103</code><message><guid>a&amp;cmd=x</guid>"
             "</message></response>"),
         -1},
        {"logged in without a guid", reply(103), -1},
        {"reply of 10 MB",
         xml("<response><code>103</code><message><guid>G-1</guid></message>" + QByteArray(10 * 1024 * 1024, ' ')
             + "</response>"),
         -1},
    };
    // One manager serves all the cases. None may leave a GUID or a call in progress, or the next
    // case would not start from a login.
    for (const auto& c : cases) {
        // waitForCodes(1) would return at once on the previous case's entry if the list were kept.
        statuses.list.clear();
        server.setAnswer("/cb", c.answer);
        ASSERT_TRUE(client->requestCall("1", "2", 0)) << c.what;
        ASSERT_TRUE(waitForCodes(1)) << c.what;
        EXPECT_EQ(statuses.list.first().second, c.code) << c.what;
        if (c.code == -1) {
            EXPECT_EQ(statuses.list.first().first, "Communication problem") << c.what;
        }
        EXPECT_FALSE(client->guid()) << c.what;
        EXPECT_FALSE(client->callInProgress()) << c.what;
    }
    // After the reply cut short the next request is answered as usual. Its answer also means that
    // Qt's network thread has taken the cut request's abort, queued there before it: a process
    // ending with the abort still queued leaves that request behind, half torn down.
    statuses.list.clear();
    server.setAnswer("/cb", xml("<response><message>hm</message></response>"));
    ASSERT_TRUE(client->requestCall("1", "2", 0));
    ASSERT_TRUE(waitForCodes(1));
    EXPECT_EQ(statuses.list.first().second, 0);
    EXPECT_EQ(CallbackManager::statusText(0), "Processing...");
}

// The three obstacles show in two ways. Without an account or an address requestCall() refuses and
// returns false. With a plain HTTP address on another host it returns true, and the failure
// follows through the delegate as -1.
TEST_F(CallbackManagerTest, NothingSentWithoutAccountOrAddressOrOverPlainHttpElsewhere)
{
    core::Askable::unregisterKey(accounts::kAccountsAccountsDef);
    EXPECT_FALSE(client->requestCall("1", "2", 0));
    makeDefaultAccount();
    store->setValue("callback", QVariantMap());
    EXPECT_FALSE(client->requestCall("1", "2", 0));
    store->setValue("callback", QVariantMap{{"serviceUrl", "http://callback.example.org/cb"}});
    ASSERT_TRUE(client->requestCall("1", "2", 0));
    ASSERT_TRUE(waitForCodes(1));
    EXPECT_EQ(statuses.list.first().second, -1);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CallbackManagerTest, DisposingEndsTheLogin)
{
    answerStatusWith({reply(26)});
    ASSERT_TRUE(client->requestCall("1", "2", 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->callInProgress(); }, 10000));
    // The state can also be read through the registry, without a pointer to the manager.
    EXPECT_TRUE(core::Askable::askForBool(calling::kCallbackInProgress, false));
    std::weak_ptr<CallbackManager> weak = client;
    client->invalidateAndDestroy();
    client.reset();
    // Expiry marks the end of the manager's work, so the recorded requests can be searched for the
    // closing command afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return weak.expired(); }, 10000));
    bool ended = false;
    for (const auto& request : server.requests())
        ended = ended || command(request) == "end";
    EXPECT_TRUE(ended);
    // TearDown calls into client, so it needs a manager again.
    client = std::make_shared<CallbackManager>();
}

TEST_F(CallbackManagerTest, ALoginReplyAfterDisposalStartsNoPolling)
{
    // The delay holds the login reply back, so the disposal below happens while the login is still
    // open.
    login.delayMs = 300;
    answerStatusWith({reply(26)});
    ASSERT_TRUE(client->requestCall("1", "2", 0));
    const std::weak_ptr<CallbackManager> weak = client;
    client->invalidateAndDestroy();
    client.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return weak.expired(); }, 10000));
    // By now the manager is gone, so a poll started by the late login reply would already be on
    // record or can no longer come.
    for (const auto& request : server.requests())
        EXPECT_NE(command(request), "getStatus");
    client = std::make_shared<CallbackManager>();
}

TEST(SafeXmlTest, DocumentTypesAndEntitiesAreRefused)
{
    EXPECT_TRUE(core::SafeXml::parse("<a><b>x &amp; y</b></a>"));
    // The entities predefined by XML still have to work: "&amp;" reads as "&", though declared
    // entities are refused.
    EXPECT_EQ(core::SafeXml::parse("<a><b>x &amp; y</b></a>")->at("b")->text, "x & y");
    for (const QByteArray& bad :
         {QByteArray("<!DOCTYPE a [<!ENTITY e \"e\">]><a>&e;</a>"),
          QByteArray("<!DOCTYPE a SYSTEM \"http://127.0.0.1:1/x.dtd\"><a/>"), QByteArray("<a>&undeclared;</a>"),
          QByteArray("<a>"), QByteArray(), QByteArray(40, '<')})
        EXPECT_FALSE(core::SafeXml::parse(bad)) << bad.toStdString();
    QByteArray deep;
    for (int i = 0; i < 100; ++i)
        deep += "<a>";
    EXPECT_FALSE(core::SafeXml::parse(deep));
}
