/*
 * Checks how XCapRFC5025Handler turns allow and deny decisions into a presence rules document and
 * hands it to a client. The fixture installs a factory, so configuring the handler yields a
 * RecordingClient that keeps the credentials and documents it was given. The tests cover three
 * things: when a document is uploaded and what it contains, how it is built from a template, and
 * when a changed account setting leads to a new client. Uploads are checked straight after the
 * call that causes them, with no queue to drain.
 */
#include "presence/XCapRFC5025Handler.h"
#include "accounts/Member.h"
#include "presence/PresenceAccount.h"
#include "presence/XCapPresRulesClient.h"
#include "support/LogCapture.h"

#include <QMutex>
#include <gtest/gtest.h>

using presence::XCapPresRulesClient;
using presence::XCapRFC5025Handler;

namespace {

struct RecordingClient : XCapPresRulesClient {
    explicit RecordingClient(QUrl url)
        : url(std::move(url))
    {
    }
    QUrl baseURL() const override { return url; }
    void setSipUri(const QString& value) override { sipUri = value; }
    void setDefaultCredential(const QString& u, const QString& p, bool persistent) override
    {
        user = u;
        password = p;
        kept = persistent;
    }
    void sendPresenceRules(const QByteArray& document) override
    {
        QMutexLocker locker(&lock);
        documents << document;
    }
    QUrl url;
    QString sipUri, user, password;
    bool kept = false;
    QMutex lock;
    QList<QByteArray> documents;
};

class XCapRules : public testing::Test {
protected:
    void SetUp() override
    {
        // The factory has to be in place before configureWith, which asks it for a client. It is a
        // global that captures this fixture, so TearDown must clear it.
        XCapPresRulesClient::setFactory([this](const QUrl& url) {
            ++made;
            last = std::make_shared<RecordingClient>(url);
            return last;
        });
        account->setValueForKey(QStringLiteral("https://xcap.example.org/xcap-root"), QStringLiteral("xcapBaseUrl"));
        record = presence::PresenceAccount::initWithSipUri(QStringLiteral("carol@example.org"));
        handler.configureWith(account.get(), record);
    }
    void TearDown() override { XCapPresRulesClient::setFactory(nullptr); }

    // Counts the clients created, which tells a reused client from a replaced one.
    int made = 0;
    std::shared_ptr<RecordingClient> last;
    std::shared_ptr<accounts::Member> account = accounts::Member::create(
        5, QStringLiteral("carol"), QStringLiteral("carol-pw"), QStringLiteral("example.org"));
    std::shared_ptr<presence::PresenceAccount> record;
    XCapRFC5025Handler handler;
};

TEST_F(XCapRules, DecisionsWithoutAPendingRequestUploadTheRules)
{
    ASSERT_TRUE(last);
    EXPECT_EQ(last->sipUri, QStringLiteral("carol@example.org"));
    EXPECT_EQ(last->user, QStringLiteral("carol"));
    // With no XCAP user name set, the account's own name is used and the credential is marked
    // persistent.
    EXPECT_TRUE(last->kept);
    // Nothing goes out before the account is active and registered.
    handler.allowMyStatusFor(QStringLiteral("dave@example.org"));
    // The decision for dave is remembered, not lost: becoming active and registered then uploads
    // one document.
    EXPECT_TRUE(last->documents.isEmpty());
    handler.setRegisteredState(true);
    handler.activate();
    ASSERT_EQ(last->documents.size(), 1);
    handler.allowMyStatusFor(QStringLiteral("erin@example.org"));
    ASSERT_EQ(last->documents.size(), 2);
    const QByteArray document = last->documents.last();
    EXPECT_TRUE(document.startsWith("<?xml")) << document.constData();
    // Each upload carries the full set of decisions, so erin's document names dave as well.
    EXPECT_TRUE(document.contains("<cr:one id=\"sip:dave@example.org\"/>")) << document.constData();
    EXPECT_TRUE(document.contains("<cr:one id=\"sip:erin@example.org\"/>")) << document.constData();
    EXPECT_TRUE(document.contains("id=\"whitelist\""));
    // A rule with nobody in it is left out of the document.
    EXPECT_FALSE(document.contains("id=\"blacklist\"")) << document.constData();

    handler.denyMyStatusFor(QStringLiteral("dave@example.org"));
    const QByteArray after = last->documents.last();
    EXPECT_TRUE(after.contains("id=\"blacklist\""));
    const qsizetype blacklist = after.indexOf("id=\"blacklist\"");
    // indexOf gives the first occurrence, so this also shows that dave no longer appears ahead of
    // the blacklist rule.
    EXPECT_GT(after.indexOf("sip:dave@example.org"), blacklist) << after.constData();
}

TEST_F(XCapRules, Documents)
{
    // With nobody allowed or denied, the ruleset collapses to a single empty element.
    const QByteArray none = XCapRFC5025Handler::presenceRulesDocument(XCapRFC5025Handler::presRulesTemplate(), {}, {});
    EXPECT_TRUE(none.endsWith("<cr:ruleset xmlns=\"urn:ietf:params:xml:ns:pres-rules\" "
                              "xmlns:pr=\"urn:ietf:params:xml:ns:pres-rules\" "
                              "xmlns:cr=\"urn:ietf:params:xml:ns:common-policy\"/>"))
        << none.constData();
    // An address that could break out of its attribute stays out.
    const QByteArray odd = XCapRFC5025Handler::presenceRulesDocument(
        XCapRFC5025Handler::presRulesTemplate(), {QStringLiteral("a\"b@example.org"), QStringLiteral("ok@example.org")},
        {});
    EXPECT_TRUE(odd.contains("sip:ok@example.org"));
    // Looks for the escaped form, to show that the address is omitted altogether and not merely
    // escaped.
    EXPECT_FALSE(odd.contains("a&quot;b")) << odd.constData();
    testing_support::LogCapture log;
    QString error;
    // A template that doesn't parse gives an empty document, and the same error text goes to the
    // caller and the log.
    EXPECT_TRUE(XCapRFC5025Handler::presenceRulesDocument("<cr:ruleset", {}, {}, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Error while parsing xCapPresRulesTemplate.xml: ") + error));
}

// configureWith keeps the current client while the root is unchanged, and a trailing slash doesn't
// count as a change. A different root brings a new client.
TEST_F(XCapRules, TheRootComparesWithOrWithoutItsSlashAndIsRequired)
{
    ASSERT_EQ(made, 1);
    account->setValueForKey(QStringLiteral("https://xcap.example.org/xcap-root/"), QStringLiteral("xcapBaseUrl"));
    handler.configureWith(account.get(), {});
    EXPECT_EQ(made, 1);
    account->setValueForKey(QStringLiteral("xu"), QStringLiteral("xcapUsername"));
    account->setValueForKey(QStringLiteral("xp"), QStringLiteral("xcapPassword"));
    account->setValueForKey(QStringLiteral("https://other.example.org/"), QStringLiteral("xcapBaseUrl"));
    handler.configureWith(account.get(), {});
    EXPECT_EQ(made, 2);
    EXPECT_EQ(last->user, QStringLiteral("xu"));
    // Separate XCAP credentials take precedence over the account's and are not marked persistent.
    EXPECT_FALSE(last->kept);
    account->setValueForKey(QStringLiteral("http://plain.example.org/"), QStringLiteral("xcapBaseUrl"));
    handler.configureWith(account.get(), {});
    ASSERT_EQ(made, 3);
    // The names xu and xp are still set on the account, but a plain http root gets empty
    // credentials.
    EXPECT_TRUE(last->user.isEmpty());
    EXPECT_TRUE(last->password.isEmpty());
    testing_support::LogCapture log;
    // Without an account there is no base URL, so the existing client is dropped, the reason is
    // logged and the helper object is no longer available.
    handler.configureWith(nullptr, {});
    EXPECT_FALSE(handler.client());
    EXPECT_TRUE(log.contains(QStringLiteral("Requested XCap presence but no base URL provided, check 'xcapBaseUrl'")));
    EXPECT_FALSE(handler.requestHelperObject(QStringLiteral("XCapRFC5025Client")).isValid());
}

} // namespace
