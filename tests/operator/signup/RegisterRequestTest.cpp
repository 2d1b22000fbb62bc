/*
 * Drives sign-up requests against a local TLS server and checks what goes out, what the delegate
 * hears and what the log shows. Each test sets a canned answer for a path, starts a
 * RegisterRequest and runs the event loop until the Recorder has been called. A request that
 * starts ends as a reply, an error code or a communication error, while one refused at the start
 * returns false and calls nobody. The wait view is set on the class and not on a request, so it
 * has to be cleared between tests.
 */
#include "operator/RegisterRequest.h"
#include "core/DeviceIdentity.h"
#include "platform/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/LoopWaits.h"
#include "support/OperatorHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

using operator_services::RegisterRequest;
using operator_services::RegisterRequestDelegate;
using operator_services::SignupServiceConfig;
using testing_support::CannedAnswer;
using testing_support::OperatorHttpServer;

namespace {

// Keeps the three outcomes in separate lists, so a test can check both that the expected one came
// and that the others did not.
struct Recorder : RegisterRequestDelegate {
    QStringList replies, errors, failures;
    void onRequestReply(RegisterRequest*, const QString& reply) override { replies << reply; }
    void onRequestEndWithError(RegisterRequest*, const QString& code) override { errors << code; }
    void onRequestCommunicationError(RegisterRequest*, const QString& text) override { failures << text; }
    int total() const { return int(replies.size() + errors.size() + failures.size()); }
    // Callbacks arrive through the event loop of this thread, so waiting has to process events; a
    // plain sleep would hold them back. It returns as soon as count outcomes are in, and false
    // after 10 s. An outcome arriving later is not waited for.
    bool wait(int count = 1)
    {
        QDeadlineTimer deadline(10000);
        while (total() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return total() >= count;
    }
};

class RegisterRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TLS is set up before the server starts and before its address is read, since requests to
        // a plain HTTP address are refused.
        ASSERT_TRUE(server.useTrustedTls());
        ASSERT_TRUE(server.start());
        config.serviceUrl = server.url();
        config.credentialUser = QStringLiteral("ios");
        config.credentialPassword = QStringLiteral("service-secret");
        config.timeoutMs = 10000;
    }
    // A view set by a test may capture that test's local variables, so it must not remain for the
    // next one.
    void TearDown() override { RegisterRequest::setWaitView({}); }

    // An answer given only for the service credential, the same pair that SetUp puts into the
    // configuration. A test that receives this body has therefore also shown that the credential
    // was sent.
    CannedAnswer guarded(const QByteArray& body)
    {
        CannedAnswer answer = CannedAnswer::text(body);
        answer.basicUser = QStringLiteral("ios");
        answer.basicPassword = QStringLiteral("service-secret");
        return answer;
    }

    OperatorHttpServer server;
    SignupServiceConfig config;
    // Requests hold a bare pointer to their delegate. They are locals of the test body, so they
    // are gone before this member is.
    Recorder recorder;
};

TEST_F(RegisterRequestTest, TheCodeRequestSendsTheDialCodeAndTheNumberJoined)
{
    server.setAnswer(QStringLiteral("/create.ashx"), guarded("OK"));
    RegisterRequest request(config);
    ASSERT_TRUE(request.requestCode(QStringLiteral("48"), QStringLiteral("601234567"), &recorder));
    ASSERT_TRUE(recorder.wait());
    EXPECT_EQ(recorder.replies, QStringList{QStringLiteral("OK")});
    const auto sent = server.requests(QStringLiteral("/create.ashx"));
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last().method, QByteArray("POST"));
    // The number goes out with its dial code in front, 48 and 601234567 giving 48601234567, while
    // cc repeats the dial code alone. A request for a code has none to send yet and carries -1 in
    // that field.
    EXPECT_EQ(QString::fromUtf8(sent.last().body),
              QStringLiteral("os=ios&udid=%1&cc=48&pn=48601234567&code=-1")
                  .arg(core::DeviceIdentity::uniqueDeviceIdentifier()));
    EXPECT_EQ(sent.last().header("Content-Length"), QByteArray::number(sent.last().body.size()));
}

TEST_F(RegisterRequestTest, EveryFormValueIsPercentEncoded)
{
    // Dial code and number are joined first and encoded afterwards: "+48" and "6 1&x=2" give
    // %2B486%201%26x%3D2. A space becomes %20 and not a plus.
    EXPECT_EQ(RegisterRequest::codeRequestBody(QStringLiteral("AB"), QStringLiteral("+48"), QStringLiteral("6 1&x=2")),
              QStringLiteral("os=ios&udid=AB&cc=%2B48&pn=%2B486%201%26x%3D2&code=-1"));
    EXPECT_EQ(RegisterRequest::codeSubmissionBody(QStringLiteral("12.1"), QStringLiteral("AB"), QStringLiteral("PC"),
                                                  QStringLiteral("p&w=1"), QStringLiteral("48"), QStringLiteral("601"),
                                                  QStringLiteral("1234")),
              QStringLiteral("os=ios&osvn=12.1&udid=AB&d=PC&p=p%26w%3D1&cc=48&pn=48601&code=1234"));
}

TEST_F(RegisterRequestTest, TheCodeSubmissionCarriesANewPasswordKeptOutOfTheUserDefaults)
{
    auto& defaults = platform::UserDefaults::standard();
    // Values that the submission must leave alone; they are compared again after the reply.
    defaults.setObject(QStringLiteral("password"), QStringLiteral("kept"));
    defaults.setObject(QStringLiteral("username"), QStringLiteral("someone"));
    // An error code as the answer shows that the generated password can still be read from the
    // request after a failed submission.
    server.setAnswer(QStringLiteral("/create.ashx"), guarded("405"));
    testing_support::LogCapture log;
    RegisterRequest request(config);
    ASSERT_TRUE(request.sendCode(QStringLiteral("48"), QStringLiteral("601234567"), QStringLiteral("1234"), &recorder));
    ASSERT_TRUE(recorder.wait());
    EXPECT_EQ(recorder.errors, QStringList{QStringLiteral("405")});
    const QString password = request.pendingPassword();
    ASSERT_EQ(password.size(), 13);
    const auto form = server.requests(QStringLiteral("/create.ashx")).last().form();
    // The password holds only letters and digits, so its encoded and plain forms are the same and
    // can be compared directly.
    EXPECT_EQ(form.queryItemValue(QStringLiteral("p")), password);
    EXPECT_EQ(form.queryItemValue(QStringLiteral("pn")), QStringLiteral("48601234567"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("cc")), QStringLiteral("48"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("code")), QStringLiteral("1234"));
    EXPECT_EQ(defaults.string(QStringLiteral("password")), QStringLiteral("kept"));
    EXPECT_EQ(defaults.string(QStringLiteral("username")), QStringLiteral("someone"));
    for (const QString& line : log.messages()) {
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
        // The reply's code as a word of its own: the server's port may hold the same digits.
        EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("\\b405\\b")))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("service-secret"))) << line.toStdString();
    }
}

// A body of 404, 412 or 503 is an error code even though HTTP reports success, while 200 and OK
// are replies. The whole body has to match: 4040 begins like an error but is a reply. With an HTTP
// status of 500 the status is reported and the body "busy" is dropped.
TEST_F(RegisterRequestTest, RepliesAreToldAsReplyErrorCodeOrTransportFailure)
{
    struct Case {
        CannedAnswer answer;
        // Exactly one of reply and error is set in each case; a null pointer means that this list
        // must stay empty.
        const char* reply;
        const char* error;
    };
    const Case cases[] = {
        {guarded("200"), "200", nullptr},   {guarded("OK"), "OK", nullptr},
        {guarded("404"), nullptr, "404"},   {guarded("412"), nullptr, "412"},
        {guarded("503"), nullptr, "503"},   {CannedAnswer::text("busy", 500), nullptr, "500"},
        {guarded("4040"), "4040", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.body.toStdString());
        server.setAnswer(QStringLiteral("/balancing.ashx"), c.answer);
        // A new recorder for each case keeps earlier outcomes out of the count. It is declared
        // before the request so that it outlives it.
        Recorder r;
        RegisterRequest request(config);
        ASSERT_TRUE(request.requestDialPlan(&r));
        ASSERT_TRUE(r.wait());
        EXPECT_TRUE(request.finished());
        EXPECT_EQ(r.replies, c.reply ? QStringList{QString::fromLatin1(c.reply)} : QStringList());
        EXPECT_EQ(r.errors, c.error ? QStringList{QString::fromLatin1(c.error)} : QStringList());
        EXPECT_TRUE(r.failures.isEmpty());
    }
    // The dial plan request has no form fields, so its body is empty.
    EXPECT_TRUE(server.requests(QStringLiteral("/balancing.ashx")).last().body.isEmpty());
}

TEST_F(RegisterRequestTest, TheCredentialGoesOnlyToTheServiceHost)
{
    server.setAnswer(QStringLiteral("/create.ashx"), guarded("OK"));
    RegisterRequest request(config);
    // The same server under another name is not the service.
    const QString elsewhere = QStringLiteral("https://localhost:%1/create.ashx").arg(server.port());
    // The host is compared by name, so localhost does not count as the service although it leads
    // to the same server and port. The request does start, ends as one communication error, and no
    // request that reached the server may carry an Authorization header.
    ASSERT_TRUE(request.startRequest(elsewhere, QStringLiteral("os=ios"), &recorder));
    ASSERT_TRUE(recorder.wait());
    EXPECT_EQ(recorder.failures.size(), 1);
    EXPECT_TRUE(recorder.replies.isEmpty());
    for (const auto& sent : server.requests())
        EXPECT_TRUE(sent.header("Authorization").isEmpty());
}

// The password of the new account, the phone number and the device identifier never go out in
// clear, nor does the service credential.
TEST_F(RegisterRequestTest, NothingIsSentOverPlainHttp)
{
    testing_support::LogCapture log;
    OperatorHttpServer plain;
    ASSERT_TRUE(plain.start());
    plain.setAnswer(QStringLiteral("/create.ashx"), guarded("OK"));
    // Changed before the request is built, because the configuration is handed over in the
    // constructor.
    config.serviceUrl = plain.url();
    RegisterRequest request(config);
    EXPECT_FALSE(request.requestCode(QStringLiteral("48"), QStringLiteral("601234567"), &recorder));
    EXPECT_FALSE(
        request.sendCode(QStringLiteral("48"), QStringLiteral("601234567"), QStringLiteral("1234"), &recorder));
    EXPECT_FALSE(request.requestDialPlan(&recorder));
    // The refusal is told by the return value alone. Running the pending events gives a wrongly
    // queued callback the chance to show before the count is checked.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(recorder.total(), 0);
    EXPECT_TRUE(plain.requests().isEmpty());
    const QString refused
        = QStringLiteral("Sign-up request to %1/create.ashx refused: https required").arg(plain.url());
    // Two and not three: requestCode and sendCode both use create.ashx, while the dial plan has
    // its own path and so its own log line.
    EXPECT_EQ(log.count(refused), 2) << log.messages().join('\n').toStdString();
}

// A service that never answers or answers without end ends the request as a communication error.
TEST_F(RegisterRequestTest, ASilentOrEndlessServiceIsACommunicationError)
{
    CannedAnswer silent = guarded("OK");
    // Ten minutes lies far beyond every time-out used here, so the answer cannot arrive while the
    // test runs.
    silent.delayMs = 10 * 60 * 1000;
    // The endless answer has time enough to reach the cap: its end is the cap's, not the time-out's.
    const struct {
        const char* what;
        CannedAnswer answer;
        // The silent case has to end by its own 500 ms. In the large case the recorder gives up
        // after 10 s, well before the 60 s set here, so the size cap has to end the request within
        // those 10 s.
        int timeoutMs;
        // Compared as the beginning of a log line. The first case leaves the rest open, as the
        // transport's wording follows, while the second names the cap: 10 MB is 10485760 bytes,
        // forty times 262144.
        const char* logged;
    } cases[] = {
        {"never answers", silent, 500, "Sign-up request failed: "},
        {"answers 10 MB", guarded(QByteArray(10 * 1024 * 1024, 'A')), 60000,
         "Sign-up request failed: reply larger than 262144 bytes"},
    };
    for (const auto& c : cases) {
        testing_support::LogCapture log;
        Recorder seen;
        // The time-out has to be in the configuration before the request of this round is built
        // from it.
        config.timeoutMs = c.timeoutMs;
        server.setAnswer(QStringLiteral("/create.ashx"), c.answer);
        RegisterRequest request(config);
        ASSERT_TRUE(request.requestCode(QStringLiteral("48"), QStringLiteral("601234567"), &seen)) << c.what;
        ASSERT_TRUE(seen.wait()) << c.what;
        EXPECT_EQ(seen.failures.size(), 1) << c.what;
        EXPECT_TRUE(seen.replies.isEmpty()) << c.what;
        const QStringList lines = log.messages();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
            return line.startsWith(QLatin1String(c.logged));
        })) << lines.join('\n').toStdString();
    }
}

TEST_F(RegisterRequestTest, ARefusedCredentialIsNotSentAgain)
{
    CannedAnswer answer = guarded("OK");
    // The server now expects a password that the configuration does not hold, so the credential
    // sent is refused.
    answer.basicPassword = QStringLiteral("another");
    server.setAnswer(QStringLiteral("/create.ashx"), answer);
    RegisterRequest request(config);
    ASSERT_TRUE(request.requestCode(QStringLiteral("48"), QStringLiteral("601234567"), &recorder));
    ASSERT_TRUE(recorder.wait());
    EXPECT_EQ(recorder.failures.size(), 1);
    // Leaves room for one request without the credential and one that answers the server's
    // challenge with it; a third would mean that the refused credential was sent again.
    EXPECT_LE(server.requests().size(), 2);
}

TEST_F(RegisterRequestTest, TheWaitViewFollowsTheFlag)
{
    server.setAnswer(QStringLiteral("/create.ashx"), guarded("OK"));
    QList<bool> shown;
    RegisterRequest::setWaitView([&](bool show) { shown << show; });
    {
        RegisterRequest request(config);
        // The flag belongs to one request: this one runs to its end without touching the view, and
        // the next one starts with the flag on again.
        request.setShowWait(false);
        ASSERT_TRUE(request.requestCode(QStringLiteral("48"), QStringLiteral("601234567"), &recorder));
        ASSERT_TRUE(recorder.wait());
        EXPECT_TRUE(shown.isEmpty());
    }
    RegisterRequest request(config);
    EXPECT_TRUE(request.showWait());
    // A caller without a delegate gets nothing, but the wait view still goes.
    ASSERT_TRUE(request.requestCode(QStringLiteral("48"), QStringLiteral("601234567"), nullptr));
    // Without a delegate there is no recorder to wait on, so the loop processes events until the
    // request itself says it has finished.
    QDeadlineTimer deadline(10000);
    while (!request.finished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // One show and one hide, in that order. A missing false would leave the view standing after
    // the request had ended.
    EXPECT_EQ(shown, (QList<bool>{true, false}));
}

TEST_F(RegisterRequestTest, AnUnusableAddressStartsNothing)
{
    RegisterRequest request(config);
    // One address has a scheme that is not https and the other has no scheme at all. Both are
    // refused at once through the return value, and the delegate hears nothing later either.
    EXPECT_FALSE(request.startRequest(QStringLiteral("ftp://127.0.0.1/x"), QString(), &recorder));
    EXPECT_FALSE(request.startRequest(QStringLiteral("nothing"), QString(), &recorder));
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(recorder.total(), 0);
}

// Each password must hold a lower-case letter, an upper-case letter and a digit. Purely random
// picks would miss one of these now and then, so 500 rounds are run to bring such a gap to light.
TEST(GeneratedPassword, HasThirteenCharactersOfEachKind)
{
    static const QRegularExpression shape(QStringLiteral("^[a-zA-Z0-9]{13}$"));
    QSet<QString> seen;
    QSet<QChar> letters;
    for (int i = 0; i < 500; ++i) {
        const QString password = RegisterRequest::generatePassword();
        ASSERT_TRUE(shape.match(password).hasMatch()) << password.toStdString();
        EXPECT_TRUE(password.contains(QRegularExpression(QStringLiteral("[a-z]"))));
        EXPECT_TRUE(password.contains(QRegularExpression(QStringLiteral("[A-Z]"))));
        EXPECT_TRUE(password.contains(QRegularExpression(QStringLiteral("[0-9]"))));
        seen.insert(password);
        for (const QChar c : password)
            letters.insert(c);
    }
    // A repeat among 500 passwords of this length would point to a poor or reseeded random source.
    EXPECT_EQ(seen.size(), 500);
    // Every character of the alphabet turns up, the last ones too.
    EXPECT_EQ(letters.size(), 62);
}

} // namespace
