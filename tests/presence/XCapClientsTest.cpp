/*
 * Exercises two XCAP clients. XCapImpl is used through static calls whose requests go out one at a
 * time; its names and URLs are checked first, then its traffic against a local XCapServer.
 * XCapRFC5025Client is an object with its own base URL, identity and credential, and is checked
 * against prepared HTTP answers and against XCapServer. Results arrive later than the calls, so
 * tests wait with drainQueue or waitFor before they look. The root address of XCapImpl is shared
 * by the whole process, so tests that set it clear it again.
 */
#include "accounts/Member.h"
#include "platform/UserDefaults.h"
#include "presence/XCapImpl.h"
#include "presence/XCapQueue.h"
#include "presence/XCapRFC5025Client.h"
#include "presence/XCapRFC5025ClientDelegate.h"
#include "presence/XCapTransport.h"
#include "support/LogCapture.h"

#include "XCapServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <atomic>

#include <gtest/gtest.h>

using presence::XCapImpl;
using presence::XCapRFC5025Client;
using presence_tests::drainQueue;
using presence_tests::waitFor;
using presence_tests::XCapServer;

namespace {

// The domain given here is the host in the sip: identifiers and in the credential that the tests
// expect.
std::shared_ptr<accounts::Member> account(const QString& user, const QString& password = QStringLiteral("pw"))
{
    return accounts::Member::create(5, user, password, QStringLiteral("example.org"));
}

} // namespace

TEST(XCapImplNames, UserIdentifierListNamesAndUrlEscaping)
{
    // A missing plus is put in front of the number and an existing one is not doubled, so both
    // spellings give the same identifier.
    EXPECT_EQ(XCapImpl::buildUserFrom(*account(QStringLiteral("4471234"))), QStringLiteral("sip:+4471234@example.org"));
    EXPECT_EQ(XCapImpl::buildUserFrom(*account(QStringLiteral("+4471234"))),
              QStringLiteral("sip:+4471234@example.org"));
    EXPECT_EQ(XCapImpl::xCapMap(0), QStringLiteral("rcs"));
    EXPECT_EQ(XCapImpl::xCapMap(1), QStringLiteral("rcs_blockedcontacts"));
    EXPECT_EQ(XCapImpl::xCapMap(2), QStringLiteral("rcs_revokedcontacts"));
    // Three lists exist, 0 to 2; any code that takes a list number has to cope with an empty name
    // for others.
    EXPECT_FALSE(XCapImpl::xCapMap(3));

    // The root comes from two places: a value given to setXCapRoot wins over the stored setting,
    // and an empty one removes the override so that the setting shows again. The missing final
    // slash is added on reading.
    platform::UserDefaults::standard().setObject(QStringLiteral("xCapRoot"), QStringLiteral("https://x.example.org/s"));
    EXPECT_EQ(XCapImpl::xCapRoot(), QStringLiteral("https://x.example.org/s/"));
    XCapImpl::setXCapRoot(QStringLiteral("https://other.example.org/"));
    EXPECT_EQ(XCapImpl::xCapRoot(), QStringLiteral("https://other.example.org/"));
    XCapImpl::setXCapRoot(QString());
    EXPECT_EQ(XCapImpl::xCapRoot(), QStringLiteral("https://x.example.org/s/"));
    // The setting is process-wide too and would otherwise reach the tests that follow.
    platform::UserDefaults::standard().removeObject(QStringLiteral("xCapRoot"));

    // Text is escaped byte by byte as UTF-8, so the accented letter becomes the two groups C3 and
    // A9. The characters from the colon onwards have a meaning in these URLs and stay as they are.
    EXPECT_EQ(presence::xcap::escapedUrlString(QStringLiteral("a b\"#%<>[\\]^`{|}é:@/~=+;&")),
              QStringLiteral("a%20b%22%23%25%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%C3%A9:@/~=+;&"));

    // In XCAP "~~" separates the document path from the selector inside the document. The
    // selector's brackets and quotes are escaped, while "@", "=" and the ampersand are not.
    const auto url = XCapImpl::elementUrl(QStringLiteral("https://xcap.example.org/services/"),
                                          QStringLiteral("sip:+1@example.org"), QStringLiteral("rcs"),
                                          QStringLiteral("sip:bob&co@example.org"));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toEncoded(),
              QByteArray("https://xcap.example.org/services/resource-lists/users/sip:+1@example.org/index/~~/"
                         "resource-lists/list%5B@name=%22rcs%22%5D/entry%5B@uri=%22sip:bob&co@example.org%22%5D"));
    // The address is placed inside quotes in the selector, so a quote in it would end the value
    // early: with sip:a"]/x the rest would be read as a further selector step. Brackets, line
    // breaks and an empty address are refused as well, and no URL is built.
    for (const char* bad : {"sip:a\"]/x@example.org", "sip:a[1]@example.org", "sip:a\n@example.org", ""})
        EXPECT_FALSE(XCapImpl::elementUrl(QStringLiteral("https://x/"), QStringLiteral("sip:+1@x"),
                                          QStringLiteral("rcs"), QString::fromUtf8(bad)))
            << bad;
    // The same ampersand that stays plain in the URL has to be written as an entity here, because
    // the body is XML.
    EXPECT_EQ(XCapImpl::entryBody(QStringLiteral("sip:bob&co@example.org")),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><entry "
                         "xmlns=\"urn:ietf:params:xml:ns:resource-lists\" uri=\"sip:bob&amp;co@example.org\" />"));
}

// Gives each test a fresh server that accepts one credential. Its user name is the full identifier
// built from the account, plus sign included, not the bare account name.
struct XCapImplServer : ::testing::Test {
    XCapServer server;
    std::shared_ptr<accounts::Member> me = account(QStringLiteral("4471234"), QStringLiteral("s3cret"));

    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.user = QStringLiteral("sip:+4471234@example.org");
        server.password = QStringLiteral("s3cret");
        // Given without a final slash, so the requests also depend on the slash being added.
        XCapImpl::setXCapRoot(server.http.url(QStringLiteral("/services")));
    }
    // Without this, later tests would still address a server that is gone.
    void TearDown() override { XCapImpl::setXCapRoot(QString()); }
};

TEST_F(XCapImplServer, ElementWritesReachTheServerInOrderWithTheirTypeAndCredential)
{
    const QString bob = QStringLiteral("sip:bob@example.org");
    // Six calls make seven requests: the last one names no list, and takes bob out of the revoked
    // and the blocked list but leaves him in rcs.
    XCapImpl::getFor(*me);
    XCapImpl::putFrom(*me);
    XCapImpl::deleteFrom(*me, 2);
    XCapImpl::putFrom(*me, bob, 1);
    XCapImpl::putFrom(*me, bob, 0);
    XCapImpl::deleteFrom(*me, bob);
    ASSERT_TRUE(drainQueue());

    const auto requests = server.http.requests();
    ASSERT_EQ(requests.size(), 7);
    // Basic authentication is the Base64 form of "user:password". The loop below expects it on
    // each request, the first included, so the client does not wait to be challenged.
    const QByteArray authorization = "Basic " + QByteArray("sip:+4471234@example.org:s3cret").toBase64();
    QStringList seen;
    for (const auto& r : requests) {
        seen << QString::fromLatin1(r.method + ' ' + r.target);
        EXPECT_EQ(r.header("Authorization"), authorization);
        if (r.method != "GET") {
            EXPECT_EQ(r.header("Content-Type"), QByteArray("application/xcap-el+xml"));
        }
    }
    // Stops inside the quotes of the list name, so that each expected line can add the list and
    // then the entry.
    const QString index = QStringLiteral("/services/resource-lists/users/sip:+4471234@example.org/index/~~/"
                                         "resource-lists/list%5B@name=%22");
    EXPECT_EQ(
        seen,
        (QStringList{"GET /services/org.openmobilealliance.xcap-directory/users/sip:+4471234@example.org/directory.xml",
                     "PUT " + index + "rcs%22%5D/entry%5B@uri=%22sip:+4471234@example.org%22%5D",
                     "DELETE " + index + "rcs_revokedcontacts%22%5D/entry%5B@uri=%22sip:+4471234@example.org%22%5D",
                     "PUT " + index + "rcs_blockedcontacts%22%5D/entry%5B@uri=%22sip:bob@example.org%22%5D",
                     "PUT " + index + "rcs%22%5D/entry%5B@uri=%22sip:bob@example.org%22%5D",
                     "DELETE " + index + "rcs_revokedcontacts%22%5D/entry%5B@uri=%22sip:bob@example.org%22%5D",
                     "DELETE " + index + "rcs_blockedcontacts%22%5D/entry%5B@uri=%22sip:bob@example.org%22%5D"}));
    EXPECT_EQ(requests[1].body, XCapImpl::entryBody(QStringLiteral("sip:+4471234@example.org")));
    // Request 1 is the PUT of the user's own entry and carries the entry element; request 2 is a
    // DELETE, where the URL says everything.
    EXPECT_TRUE(requests[2].body.isEmpty());
    // What the server holds at the end: bob was blocked and later released, and both PUTs into rcs
    // remain, in the order sent.
    EXPECT_EQ(server.lists.value(QStringLiteral("rcs")), (QStringList{"sip:+4471234@example.org", bob}));
    EXPECT_TRUE(server.lists.value(QStringLiteral("rcs_blockedcontacts")).isEmpty());
}

TEST_F(XCapImplServer, EachRequestWaitsForThePreviousOneAndReportsItsOutcome)
{
    // Holds back each answer, so that requests sent side by side would arrive much closer together
    // than requests that wait for one another.
    server.delayMs = 400;
    std::vector<std::pair<QString, bool>> outcomes;
    std::mutex lock;
    const auto note = [&](const char* what) {
        // The text pointer is copied because it is a parameter of the outer lambda and is gone by
        // the time the callback runs. The list and the lock belong to the test and can be used by
        // reference.
        return [&, what](bool ok) {
            std::lock_guard guard(lock);
            outcomes.emplace_back(QString::fromLatin1(what), ok);
        };
    };
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    // Notes the arrival time and then lets the server answer as usual, so the delay and the
    // failure below still apply.
    server.http.setDefaultResponder([&](const testing_support::RecordedRequest& r) {
        arrivals << clock.elapsed();
        return server.answer(r);
    });
    server.failures.insert(QStringLiteral("DELETE"), 500);
    XCapImpl::putFrom(*me, QStringLiteral("sip:carol@example.org"), 0, note("put"));
    XCapImpl::deleteFrom(*me, QStringLiteral("sip:carol@example.org"), 0, note("delete"));
    // This address and list 7 on the next call cannot be turned into a URL. They send nothing, but
    // their callbacks still run in their turn, with false.
    XCapImpl::putFrom(*me, QStringLiteral("sip:\"]/evil@example.org"), 0, note("refused"));
    XCapImpl::putFrom(*me, QStringLiteral("sip:dan@example.org"), 7, note("no list"));
    ASSERT_TRUE(drainQueue());
    ASSERT_EQ(arrivals.size(), 2);
    // With an answer delay of 400 ms the second request should come at least that much later; 350
    // leaves 50 ms for inexact timing.
    EXPECT_GE(arrivals[1] - arrivals[0], 350);
    EXPECT_EQ(outcomes,
              (std::vector<std::pair<QString, bool>>{
                  {"put", true}, {"delete", false}, {"refused", false}, {"no list", false}}));
    // Carol is still listed because the DELETE was answered with 500.
    EXPECT_EQ(server.lists.value(QStringLiteral("rcs")), QStringList{"sip:carol@example.org"});
}

TEST(XCapImplRefusal, APlainHttpRootElsewhereGetsNoRequest)
{
    testing_support::LogCapture log;
    XCapImpl::setXCapRoot(QStringLiteral("http://xcap.example.org:8080/services/"));
    // Starts as true, so a callback that never runs also fails the test.
    bool result = true;
    XCapImpl::putFrom(*account(QStringLiteral("1")), QStringLiteral("sip:bob@example.org"), 0,
                      [&](bool ok) { result = ok; });
    ASSERT_TRUE(drainQueue());
    // Cleared before the checks, since the value would carry over into other tests.
    XCapImpl::setXCapRoot(QString());
    EXPECT_FALSE(result);
    bool refused = false;
    for (const QString& line : log.messages())
        refused = refused || line.startsWith(QStringLiteral("XCAP PUT refused"));
    EXPECT_TRUE(refused);
}

struct BaseCase {
    const char* given;
    const char* base;
};

class XCapBaseUrl : public testing::TestWithParam<BaseCase> {};

TEST_P(XCapBaseUrl, GetsItsTrailingSlashAndComparesEqualWithoutIt)
{
    const QUrl given(QString::fromLatin1(GetParam().given));
    EXPECT_EQ(XCapRFC5025Client(given).baseURL().toString(), QString::fromLatin1(GetParam().base));
    // The comparison must treat the address as given and the one with the slash as the same root,
    // or a client could look changed when it is not.
    EXPECT_TRUE(XCapRFC5025Client::sameBaseUrl(given, QUrl(QString::fromLatin1(GetParam().base))));
}

// Covers a path without a slash, one that already has it, a bare host and an address with a port,
// which has to survive.
INSTANTIATE_TEST_SUITE_P(Cases, XCapBaseUrl,
                         testing::Values(BaseCase{"https://x.example.org/xcap", "https://x.example.org/xcap/"},
                                         BaseCase{"https://x.example.org/xcap/", "https://x.example.org/xcap/"},
                                         BaseCase{"https://x.example.org", "https://x.example.org/"},
                                         BaseCase{"https://x.example.org:8443/a/b",
                                                  "https://x.example.org:8443/a/b/"}));

TEST(XCapBaseUrlCompare, OtherRootsDiffer)
{
    // One path is the beginning of the other, so comparing prefixes would wrongly call them equal.
    // The second pair differs in the scheme alone.
    EXPECT_FALSE(XCapRFC5025Client::sameBaseUrl(QUrl(QStringLiteral("https://x.example.org/xcap")),
                                                QUrl(QStringLiteral("https://x.example.org/xcap2"))));
    EXPECT_FALSE(XCapRFC5025Client::sameBaseUrl(QUrl(QStringLiteral("https://x.example.org/xcap")),
                                                QUrl(QStringLiteral("http://x.example.org/xcap"))));
}

// The status, body and type are what the server answers once the credential is right, and the
// password is what the client offers. The name becomes part of the test's name, where gtest allows
// only letters, digits and underscores.
struct PresRulesCase {
    const char* name;
    int status;
    QByteArray body;
    QByteArray contentType;
    const char* password;
    bool ok;
};

class XCapPresRules : public testing::TestWithParam<PresRulesCase> {};

TEST_P(XCapPresRules, ArePutWithTheirTypeAndTheOutcomeIsLogged)
{
    const PresRulesCase& c = GetParam();
    testing_support::OperatorHttpServer http;
    ASSERT_TRUE(http.start());
    // Registered unescaped, while the client sends the colon and the at sign as %3A and %40; the
    // target check below shows the form on the wire.
    const QString path = QStringLiteral("/xcap/pres-rules/users/sip:alice@example.org/index");
    testing_support::CannedAnswer answer;
    answer.status = c.status;
    answer.body = c.body;
    if (!c.contentType.isEmpty())
        answer.headers = {{"Content-Type", c.contentType}};
    answer.basicUser = QStringLiteral("alice");
    answer.basicPassword = QStringLiteral("pw");
    http.setAnswer(path, answer);
    testing_support::LogCapture log;
    XCapRFC5025Client client(QUrl(http.url(QStringLiteral("/xcap"))));
    client.setSipUri(QStringLiteral("alice@example.org"));
    client.setDefaultCredential(QStringLiteral("alice"), QString::fromLatin1(c.password));
    client.sendPresenceRules(QStringLiteral("<ruleset xmlns=\"urn:ietf:params:xml:ns:common-policy\"/>"));
    const QString success = QStringLiteral("Presence rules put successfuly");
    // The test learns the outcome from the log alone, so it waits for either of the two final
    // messages.
    ASSERT_TRUE(waitFor([&] {
        for (const QString& line : log.messages())
            if (line == success || line.startsWith(QStringLiteral("Presence rules put failed, reason:")))
                return true;
        return false;
    }));
    EXPECT_EQ(log.contains(success), c.ok);
    const auto requests = http.requests();
    ASSERT_FALSE(requests.isEmpty());
    // The challenge is answered once; a refused credential is not sent again.
    EXPECT_LE(requests.size(), 2);
    EXPECT_EQ(requests.last().target, QByteArray("/xcap/pres-rules/users/sip%3Aalice%40example.org/index"));
    EXPECT_EQ(requests.last().header("Content-Type"), QByteArray("application/auth-policy+xml"));
    EXPECT_EQ(requests.last().body, QByteArray("<ruleset xmlns=\"urn:ietf:params:xml:ns:common-policy\"/>"));
}

// A 200 with a body counts as success only when the body is declared as XML and parses: plain text
// and the unclosed "<ok>" both fail. An empty 201 is enough. In the last row the 200 is never
// reached, because the password is refused first.
INSTANTIATE_TEST_SUITE_P(Cases, XCapPresRules,
                         testing::Values(PresRulesCase{"CreatedWithoutBody", 201, {}, {}, "pw", true},
                                         PresRulesCase{"OkWithXml", 200, "<ok/>", "application/xml; charset=utf-8",
                                                       "pw", true},
                                         PresRulesCase{"OkWithText", 200, "fine", "text/plain", "pw", false},
                                         PresRulesCase{"OkWithBrokenXml", 200, "<ok>", "text/xml", "pw", false},
                                         PresRulesCase{"Forbidden", 403, "<no/>", "application/xml", "pw", false},
                                         PresRulesCase{"WrongPassword", 200, {}, {}, "nope", false}),
                         [](const testing::TestParamInfo<PresRulesCase>& info) { return info.param.name; });

// The first client has an identity but a plain http address on another host; the second has a
// usable address but no identity to build the path from. Both must report failure without sending.
TEST(XCapClientRefusal, PlainHttpElsewhereAndAMissingIdentitySendNothing)
{
    testing_support::LogCapture log;
    XCapRFC5025Client remote(QUrl(QStringLiteral("http://xcap.example.org/xcap")));
    remote.setSipUri(QStringLiteral("alice@example.org"));
    remote.sendPresenceRules(QStringLiteral("<ruleset/>"));
    testing_support::OperatorHttpServer http;
    ASSERT_TRUE(http.start());
    XCapRFC5025Client anonymous(QUrl(http.url(QStringLiteral("/xcap"))));
    anonymous.sendPresenceRules(QStringLiteral("<ruleset/>"));
    ASSERT_TRUE(waitFor([&] {
        int failed = 0;
        for (const QString& line : log.messages())
            failed += line.startsWith(QStringLiteral("Presence rules put failed, reason:")) ? 1 : 0;
        return failed == 2;
    }));
    // This server could only have heard from the second client; for the first, the logged failure
    // is the evidence.
    EXPECT_TRUE(http.requests().isEmpty());
}

namespace {

// Collects both kinds of result, so that a test can wait on the list sizes and then look at the
// values.
class RecordingDelegate : public presence::XCapRFC5025ClientDelegate {
public:
    QList<QVariant> fetched;
    QList<bool> sent;
    void onRemoteUserListFetched(const QVariant& body, const std::shared_ptr<accounts::Member>&) override
    {
        fetched << body;
    }
    void onRemoteUserListSent(bool ok, const std::shared_ptr<accounts::Member>&) override { sent << ok; }
};

} // namespace

TEST(XCapClientLifetime, ARequestOfAReplacedClientRunsToItsEnd)
{
    XCapServer server;
    ASSERT_TRUE(server.start());
    server.user = QStringLiteral("alice");
    server.password = QStringLiteral("pw");
    // Keeps both requests unanswered long enough for the client to be released while they are
    // still running.
    server.delayMs = 200;
    const QString path = QStringLiteral("/xcap/resource-lists/users/sip:alice@example.org/index");
    server.documents.insert(path, "<resource-lists/>");
    const auto delegate = std::make_shared<RecordingDelegate>();
    auto client = std::make_shared<XCapRFC5025Client>(QUrl(server.http.url(QStringLiteral("/xcap/"))));
    client->setSipUri(QStringLiteral("alice@example.org"));
    client->setDefaultCredential(QStringLiteral("alice"), QStringLiteral("pw"));
    client->fetchRemoteUsersList(delegate, account(QStringLiteral("alice")));
    // The body is the same as the stored document, so the fetched text does not depend on which
    // request the server handles first.
    client->sendRemoteUsersList(QStringLiteral("<resource-lists/>"), delegate, account(QStringLiteral("alice")));
    // Drops the test's only reference to the client. Both results must still reach the delegate,
    // so a running request cannot rely on the test keeping its client alive.
    client.reset();
    ASSERT_TRUE(waitFor([&] { return delegate->fetched.size() == 1 && delegate->sent.size() == 1; }));
    EXPECT_EQ(delegate->fetched[0].toByteArray(), QByteArray("<resource-lists/>"));
    EXPECT_TRUE(delegate->sent[0]);
}
