/*
 * Runs the web client against an HTTP server on the loopback address and checks both ends of an
 * exchange: which delegate callback the reply ends in, and what really went over the wire. A
 * typical test first gives the server a canned answer for a path, then passes a request for that
 * path through send, and last reads the recorded answer and the requests the server saw. The
 * fixture holds one server per test, so request counts start from zero. The client's settings
 * start from loopbackConfig, and tests about refusal or timeouts change single fields of it. Keys
 * in core::Askable outlive a test, which is why tear-down removes them.
 */
#include "webapi/WebAPI.h"
#include "WebApiTestSupport.h"
#include "accounts/Keys.h"
#include "core/Askable.h"
#include "core/ProgrammingError.h"
#include "support/LogCapture.h"
#include "support/OperatorHttpServer.h"
#include "support/QtPrinters.h"
#include "webapi/Keys.h"
#include "webapi/WebApiHelper.h"

#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

using namespace webapi;
using testing_support::CannedAnswer;
using testing_support::OperatorHttpServer;
using webapi_test::RecordingDelegate;

namespace {

// Shared by the client settings and the guarded answers, so that a challenge succeeds unless a
// test changes one side on purpose.
const QString kDefaultPassword = QStringLiteral("default-secret");

// Settings under which the client may answer a challenge from the local server. The host entry and
// allowPlainHttp are both needed for that: CredentialRefusalTest takes away one at a time and the
// credential is no longer sent.
WebAPIConfig loopbackConfig()
{
    WebAPIConfig config;
    config.credentialUser = QStringLiteral("ios");
    config.credentialPassword = kDefaultPassword;
    config.operatorHosts = {QStringLiteral("127.0.0.1")};
    config.allowPlainHttp = true;
    config.timeoutMs = 5000;
    return config;
}

// GoogleTest builds a fresh fixture for each test, so canned answers and recorded requests of one
// test do not reach the next.
class WebAPITest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a server
    // that did not start.
    void SetUp() override { ASSERT_TRUE(server.start()); }
    void TearDown() override
    {
        // Done here and not at the end of the test that registers the keys, because a failed
        // ASSERT leaves the test body early. A key left behind would make later tests send the
        // device headers too.
        core::Askable::unregisterKey(webapi::kAppIsTolvPbx);
        core::Askable::unregisterKey(accounts::kAccountsAccountsDef);
    }

    // Sends one request and waits for its one answer.
    webapi_test::Answer send(const std::shared_ptr<WebAPIRequest>& request,
                             const WebAPIConfig& config = loopbackConfig())
    {
        // The client is a local, so the wait below has to finish before this function returns and
        // destroys it.
        WebAPI client(config);
        auto delegate = std::make_shared<RecordingDelegate>();
        EXPECT_TRUE(client.startRequest(request, delegate));
        EXPECT_TRUE(delegate->waitFor(1));
        // waitFor lingers for a moment after the first answer, so a request that is answered twice
        // fails here.
        EXPECT_EQ(delegate->answers.size(), 1);
        // With no answer at all, value(0) gives a default Answer with an empty kind, where
        // indexing would run past the end of the list.
        return delegate->answers.value(0);
    }

    // The default code 7 is what ReplyClassTest looks for in the answer and in the log line.
    std::shared_ptr<WebAPIRequest> request(const QString& path, const QString& body = QStringLiteral("a=1"),
                                           qint32 code = 7)
    {
        return std::make_shared<WebAPIRequest>(server.url(path), body, code);
    }

    OperatorHttpServer server;
};

// One reply as the server sends it, with the delegate callback it must lead to. The kind uses the
// strings that RecordingDelegate writes.
struct ReplyCase {
    int status;
    QByteArray body;
    QString kind;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in ::testing::Test a
// second time next to the one in WebAPITest.
class ReplyClassTest : public WebAPITest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyClassTest, ClassifiesTheReplyUnderItsHttpStatus)
{
    server.setAnswer("/svc", CannedAnswer::text(GetParam().body, GetParam().status));
    // Opened before the request goes out, since the line checked below is written while the reply
    // is handled.
    testing_support::LogCapture log;
    const webapi_test::Answer answer = send(request("/svc"));

    EXPECT_EQ(answer.kind, GetParam().kind);
    EXPECT_EQ(answer.text, QString::fromUtf8(GetParam().body));
    EXPECT_TRUE(answer.onMainThread);
    EXPECT_EQ(answer.request->code(), 7);
    // The logged length counts bytes, not characters: "über 12" has 7 characters but is logged as
    // length 8, because ü takes two bytes in UTF-8.
    EXPECT_TRUE(log.contains(QStringLiteral("httpanswer: %1 length of data %2 for code 7")
                                 .arg(QString::fromUtf8(GetParam().body))
                                 .arg(GetParam().body.size())));
}

// Under HTTP 200 the body decides. "200" and "2xx" end as ok, "404" and "500" as error, and other
// text as result, including an empty body, the longer number "2000", the short "42" and "300".
// Under the HTTP statuses 404, 500 and 503 the outcome is an error whatever the body says, so a
// body of "200" sent with status 500 is still an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyClassTest,
    ::testing::Values(ReplyCase{200, "200", "ok"}, ReplyCase{200, "2xx", "ok"}, ReplyCase{200, "404", "error"},
                      ReplyCase{200, "500", "error"}, ReplyCase{200, "OK", "result"}, ReplyCase{200, "2000", "result"},
                      ReplyCase{200, "42", "result"}, ReplyCase{200, "", "result"}, ReplyCase{200, "300", "result"},
                      ReplyCase{200, "über 12", "result"}, ReplyCase{500, "200", "error"},
                      ReplyCase{404, "<html>not here</html>", "error"}, ReplyCase{503, "", "error"}));

// The client credential is held back until the server asks for it. The first request therefore
// carries no Authorization header, the 401 triggers a second one that does, and the server records
// two.
TEST_F(WebAPITest, AChallengeIsAnsweredOnceWithTheClientCredential)
{
    CannedAnswer guarded = CannedAnswer::text("200");
    guarded.basicUser = QStringLiteral("ios");
    guarded.basicPassword = kDefaultPassword;
    server.setAnswer("/guarded", guarded);

    EXPECT_EQ(send(request("/guarded")).kind, QStringLiteral("ok"));
    const auto requests = server.requests("/guarded");
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].header("Authorization").isEmpty());
    EXPECT_EQ(requests[1].header("Authorization"), WebApiHelper::basicCredential("ios", kDefaultPassword));
}

// The server expects another password, so the repeated request is challenged again. The client
// must then give up: two recorded requests show that it neither loops nor tries a third time, and
// the outcome is an error with the text 401, not a communication error.
TEST_F(WebAPITest, ASecondChallengeFailsTheRequest)
{
    CannedAnswer guarded = CannedAnswer::text("200");
    guarded.basicUser = QStringLiteral("ios");
    guarded.basicPassword = QStringLiteral("another");
    server.setAnswer("/guarded", guarded);

    const webapi_test::Answer answer = send(request("/guarded"));
    EXPECT_EQ(answer.kind, QStringLiteral("error"));
    EXPECT_EQ(answer.text, QStringLiteral("401"));
    EXPECT_EQ(server.requests("/guarded").size(), 2);
}

// One combination of settings under which the client credential must stay at home.
struct RefusalCase {
    QStringList operatorHosts;
    bool allowPlainHttp;
};

class CredentialRefusalTest : public WebAPITest, public ::testing::WithParamInterface<RefusalCase> {};

// The server would accept the password, so the error can only come from the client declining to
// answer the challenge. One recorded request without an Authorization header confirms that nothing
// was sent after the 401.
TEST_P(CredentialRefusalTest, TheClientCredentialStaysOffForeignHostsAndPlainHttp)
{
    CannedAnswer guarded = CannedAnswer::text("200");
    guarded.basicUser = QStringLiteral("ios");
    guarded.basicPassword = kDefaultPassword;
    server.setAnswer("/guarded", guarded);
    WebAPIConfig config = loopbackConfig();
    config.operatorHosts = GetParam().operatorHosts;
    config.allowPlainHttp = GetParam().allowPlainHttp;

    EXPECT_EQ(send(request("/guarded"), config).kind, QStringLiteral("error"));
    const auto requests = server.requests("/guarded");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].header("Authorization").isEmpty());
}

// In turn: a list that names another host, an empty list, and the right host with plain HTTP
// forbidden. The empty list stands for no host at all, not for every host.
INSTANTIATE_TEST_SUITE_P(Cases, CredentialRefusalTest,
                         ::testing::Values(RefusalCase{{QStringLiteral("operator.example")}, true},
                                           RefusalCase{{}, true}, RefusalCase{{QStringLiteral("127.0.0.1")}, false}));

// A credential set on the request itself does not wait for a challenge. The server sees a single
// request that already carries it, unlike the two requests of the client credential.
TEST_F(WebAPITest, ARequestCredentialGoesAheadWithTheUserAgentAndNeverToTheLog)
{
    // The & and = make the plain and the escaped form differ, p&ss=w0rd against p%26ss%3Dw0rd. The
    // body carries the escaped one, so the log has to be searched for both.
    const QString password = QStringLiteral("p&ss=w0rd");
    CannedAnswer guarded = CannedAnswer::text("200");
    guarded.basicUser = QStringLiteral("alice");
    guarded.basicPassword = password;
    server.setAnswer("/own", guarded);
    auto own = request("/own", WebApiHelper::buildPostBody({{"l", "alice"}, {"p", password}}));
    own->setNotDefaultCredentialUser(QStringLiteral("alice"), password);

    testing_support::LogCapture log;
    EXPECT_EQ(send(own).kind, QStringLiteral("ok"));
    const auto requests = server.requests("/own");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].headerCount("Authorization"), 1);
    EXPECT_EQ(requests[0].header("User-Agent"), WebApiHelper::userAgent().toUtf8());
    // A credential on the request brings our user agent along but not the device headers.
    EXPECT_TRUE(requests[0].header("Qn-Device-Uuid").isEmpty());
    for (const QString& line : log.messages()) {
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
        EXPECT_FALSE(line.contains(WebApiHelper::percentEscape(password))) << line.toStdString();
    }
}

// One recorded request shows two things: the wrong credential is not repeated after the 401, and
// the client does not fall back to its own credential, although these settings would allow that on
// this host.
TEST_F(WebAPITest, ARejectedRequestCredentialIsNotSentAgain)
{
    CannedAnswer guarded = CannedAnswer::text("200");
    guarded.basicUser = QStringLiteral("alice");
    guarded.basicPassword = QStringLiteral("right");
    server.setAnswer("/own", guarded);
    auto own = request("/own");
    own->setNotDefaultCredentialUser(QStringLiteral("alice"), QStringLiteral("wrong"));

    EXPECT_EQ(send(own).kind, QStringLiteral("error"));
    EXPECT_EQ(server.requests("/own").size(), 1);
}

// Since this credential would travel with the first request, the refusal has to come before
// anything is sent. The delegate still gets its one answer, as a communication error.
TEST_F(WebAPITest, ARequestCredentialIsRefusedOverPlainHttpUnlessAllowed)
{
    auto own = request("/own");
    own->setNotDefaultCredentialUser(QStringLiteral("alice"), QStringLiteral("secret"));
    WebAPIConfig config = loopbackConfig();
    config.allowPlainHttp = false;

    EXPECT_EQ(send(own, config).kind, QStringLiteral("communicationError"));
    // Gives a stray connection time to arrive, so that the empty list is not read too early.
    QTest::qWait(50);
    EXPECT_TRUE(server.requests().isEmpty());
}

// A null password makes the pair count as not set. The request then goes out like an ordinary one,
// without an Authorization header and without our user agent.
TEST_F(WebAPITest, AUserWithoutPasswordIsNoCredential)
{
    server.setAnswer("/svc", CannedAnswer::text("200"));
    auto half = request("/svc");
    half->setNotDefaultCredentialUser(QStringLiteral("alice"), QString());

    EXPECT_EQ(send(half).kind, QStringLiteral("ok"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].header("Authorization").isEmpty());
    // The HTTP client's own user agent may stand there; ours does not.
    EXPECT_NE(server.requests()[0].header("User-Agent"), WebApiHelper::userAgent().toUtf8());
}

TEST_F(WebAPITest, ASilentServerTimesOut)
{
    CannedAnswer slow = CannedAnswer::text("200");
    // Longer than the client's 300 ms but shorter than the 5000 ms of waitFor. If the client
    // ignored its timeout, the reply would still come in and the kind would be wrong, instead of
    // the test merely running out of time.
    slow.delayMs = 4000;
    server.setAnswer("/slow", slow);
    WebAPIConfig config = loopbackConfig();
    config.timeoutMs = 300;
    testing_support::LogCapture log;

    const webapi_test::Answer answer = send(request("/slow", "a=1", 9), config);
    EXPECT_EQ(answer.kind, QStringLiteral("communicationError"));
    // The whole line is compared, so both the request code 9 and the configured 300 ms must appear
    // in it.
    bool logged = false;
    for (const QString& line : log.messages(core::LogError))
        logged = logged || line == QStringLiteral("WEBAPI error for code 9: no answer within 300 ms");
    EXPECT_TRUE(logged);
}

TEST_F(WebAPITest, NoServerIsACommunicationError)
{
    // Listening on port 0 lets the system pick a free port. Closing the socket at once leaves a
    // port number on which nothing is expected to answer.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();

    const auto lost = std::make_shared<WebAPIRequest>(QStringLiteral("http://127.0.0.1:%1/x").arg(port), "a=1");
    EXPECT_EQ(send(lost).kind, QStringLiteral("communicationError"));
    // A scheme the client does not serve is reported through the same callback as a refused
    // connection, so callers need no separate path for it.
    EXPECT_EQ(send(std::make_shared<WebAPIRequest>(QStringLiteral("ftp://127.0.0.1/x"), "a=1")).kind,
              QStringLiteral("communicationError"));
}

TEST_F(WebAPITest, FormBodiesArriveEncodedAsUtf8)
{
    server.setAnswer("/form", CannedAnswer::text("200"));
    // Left unescaped, the & would split the value and give the form a third item. Escaped, it
    // travels as a%26b%3Dc%20%C3%A9 and decodes back to the same text.
    const QString password = QStringLiteral("a&b=c é");
    EXPECT_EQ(send(request("/form", WebApiHelper::buildPostBody({{"l", "user"}, {"p", password}}))).kind,
              QStringLiteral("ok"));

    ASSERT_EQ(server.requests().size(), 1);
    const auto got = server.requests().at(0); // a copy: requests() returns a temporary list
    EXPECT_EQ(got.method, QByteArray("POST"));
    EXPECT_EQ(got.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // The header has to count the encoded bytes, as the server measures the body it received.
    EXPECT_EQ(got.header("Content-Length").toInt(), got.body.size());
    const QUrlQuery form = got.form();
    EXPECT_EQ(form.queryItems().size(), 2);
    EXPECT_EQ(form.queryItemValue("p", QUrl::FullyDecoded), password);
    EXPECT_EQ(form.queryItemValue("l", QUrl::FullyDecoded), QStringLiteral("user"));
}

// A body given as plain text is turned into UTF-8 but not percent-escaped; escaping is the job of
// buildPostBody.
TEST_F(WebAPITest, ARawBodyKeepsEveryCharacter)
{
    server.setAnswer("/raw", CannedAnswer::text("200"));
    auto raw = request("/raw", QStringLiteral("n=é€"));
    // Seven bytes for four characters: one each for n and =, two for é and three for €.
    EXPECT_EQ(raw->data(), QByteArray("n=\xC3\xA9\xE2\x82\xAC"));
    send(raw);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].body, raw->data());
}

// Method 1 selects GET. The data stays in the message body and is not moved into the URL, so the
// length header is still sent: n=12345 is 7 bytes.
TEST_F(WebAPITest, GetCarriesTheBodyAsPostDoes)
{
    server.setAnswer("/get", CannedAnswer::text("200"));
    auto get = request("/get", QStringLiteral("n=12345"));
    get->setRequestMethod(1);

    EXPECT_EQ(send(get).kind, QStringLiteral("ok"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, QByteArray("GET"));
    EXPECT_EQ(server.requests()[0].body, QByteArray("n=12345"));
    EXPECT_EQ(server.requests()[0].header("Content-Length"), QByteArray("7"));
}

// Registering a true value under the edition key is what turns the device headers on. The account
// supplies the identifier from which the device id is made.
TEST_F(WebAPITest, ThePbxEditionSendsTheDeviceHeadersAndUserAgent)
{
    // 64 characters, of which only the first 32 end up in the Qn-Device-Uuid header checked below.
    const QString instanceId = QStringLiteral("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
    core::Askable::registerConstValue(true, webapi::kAppIsTolvPbx.text());
    core::Askable::registerConstValue(
        std::make_shared<webapi_test::FakeAccount>(QVariantMap{{"RFC5626InstanceId", instanceId}}),
        accounts::kAccountsAccountsDef.text());
    server.setAnswer("/pbx", CannedAnswer::text("200"));

    EXPECT_EQ(send(request("/pbx")).kind, QStringLiteral("ok"));
    ASSERT_EQ(server.requests().size(), 1);
    const auto got = server.requests().at(0); // a copy: requests() returns a temporary list
    // Counting catches a header that is missing as well as one that was added twice.
    for (const char* name : {"Qn-Device-Uuid", "X-DORVO-DEVICE-ID", "X-DORVO-DEVICE-NAME", "Qn-Device-Name",
                             "Qn-Device-Model", "Qn-Os-Family", "Qn-Os-Version", "Qn-Os-Locale", "User-Agent"})
        EXPECT_EQ(got.headerCount(name), 1) << name;
    EXPECT_EQ(got.header("Qn-Device-Uuid"), QByteArray("00112233-4455-6677-8899-AABBCCDDEEFF"));
    EXPECT_EQ(got.header("User-Agent"), WebApiHelper::userAgent().toUtf8());
    // The edition adds headers, not a credential; without a challenge none is sent.
    EXPECT_TRUE(got.header("Authorization").isEmpty());
}

// The bytes FF and FE cannot occur in UTF-8. Such a reply is reported as a failure and not handed
// on as a result with replacement characters.
TEST_F(WebAPITest, AReplyThatIsNotUtf8IsACommunicationError)
{
    server.setAnswer("/bad", CannedAnswer::text("\xFF\xFE"));
    EXPECT_EQ(send(request("/bad")).kind, QStringLiteral("communicationError"));
}

// The request is started on a worker, yet the callback must arrive on the main thread.
TEST_F(WebAPITest, ARequestFromAnotherThreadIsAnsweredOnTheMainThread)
{
    server.setAnswer("/svc", CannedAnswer::text("200"));
    WebAPI client(loopbackConfig());
    auto delegate = std::make_shared<RecordingDelegate>();
    const QString url = server.url("/svc");
    std::unique_ptr<QThread> worker(QThread::create([&] { client.startRequestURL(url, "a=1", 3, delegate); }));
    worker->start();
    // This blocks the main thread, so its event loop stands still. startRequestURL must therefore
    // return without waiting for that thread, and the answer can come only once waitFor runs the
    // loop again.
    ASSERT_TRUE(worker->wait(5000));

    ASSERT_TRUE(delegate->waitFor(1));
    ASSERT_EQ(delegate->answers.size(), 1);
    EXPECT_EQ(delegate->answers[0].kind, QStringLiteral("ok"));
    EXPECT_EQ(delegate->answers[0].request->code(), 3);
    EXPECT_TRUE(delegate->answers[0].onMainThread);
}

// A QObject belongs to the thread that creates it. Had the client stayed with the builder thread,
// which is finished by now, events queued for it would not be delivered and the request would get
// no answer.
TEST_F(WebAPITest, AClientBuiltOnAnotherThreadRunsOnTheMainThread)
{
    server.setAnswer("/svc", CannedAnswer::text("200"));
    std::unique_ptr<WebAPI> client;
    std::unique_ptr<QThread> builder(QThread::create([&] { client = std::make_unique<WebAPI>(loopbackConfig()); }));
    builder->start();
    ASSERT_TRUE(builder->wait(5000));
    ASSERT_EQ(client->thread(), QCoreApplication::instance()->thread());

    auto delegate = std::make_shared<RecordingDelegate>();
    client->startRequestURL(server.url("/svc"), "a=1", delegate);
    ASSERT_TRUE(delegate->waitFor(1));
    EXPECT_EQ(delegate->answers.value(0).kind, QStringLiteral("ok"));
}

// A missing delegate is treated as a mistake of the caller: it throws at once and is not reported
// as a failed request, since nobody could receive the report.
TEST_F(WebAPITest, ADelegateIsRequired)
{
    WebAPI client(loopbackConfig());
    EXPECT_THROW(client.startRequest(request("/svc"), nullptr), core::ProgrammingError);
}

// The built-in settings forbid plain HTTP, which is why loopbackConfig has to allow it. A client
// constructed without arguments carries the same user as these settings.
TEST_F(WebAPITest, TheBuildGivesTheClientCredential)
{
    const WebAPIConfig build = WebAPIConfig::fromBuild();
    EXPECT_EQ(build.credentialUser, QStringLiteral("ios"));
    EXPECT_FALSE(build.allowPlainHttp);
    EXPECT_GT(build.timeoutMs, 0);
    EXPECT_EQ(WebAPI().credentialUser(), QStringLiteral("ios"));
}

} // namespace
