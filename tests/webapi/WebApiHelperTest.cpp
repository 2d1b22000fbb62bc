/*
 * Checks how header values, device identifiers, form bodies and query strings are built, without
 * any network: headers are written to a bare QNetworkRequest and read back from it. The instance
 * identifier is the thread through several tests. It comes from the default account registered in
 * core::Askable or, failing that, from the installed setting reader, and its first 32 characters
 * become the device id in the headers. Both sources are shared by the whole process, so a test
 * installs what it needs before calling the helper, and tear-down clears them.
 */
#include "webapi/WebApiHelper.h"
#include "WebApiTestSupport.h"
#include "accounts/Keys.h"
#include "core/Askable.h"
#include "platform/Bundle.h"
#include "support/QtPrinters.h"

#include <QNetworkRequest>
#include <gtest/gtest.h>

using namespace webapi;

namespace {

// 64 characters, the sixteen hex digits four times over, so a wrongly placed cut or hyphen shows
// at once.
const QString kInstanceId = QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");

// Leaves neither a registered account nor a setting reader behind, even when a test stops at a
// failure. Either one would change the identifier the next test sees.
class WebApiHelperTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        core::Askable::unregisterKey(accounts::kAccountsAccountsDef);
        WebApiHelper::setSettingReader({});
    }
};

TEST_F(WebApiHelperTest, BasicCredentialIsOneBase64LineOfUserColonPassword)
{
    // The three bytes of u:p encode to exactly four characters, dTpw, with no padding.
    EXPECT_EQ(WebApiHelper::basicCredential(QStringLiteral("u"), QStringLiteral("p")), QByteArray("Basic dTpw"));

    // Long enough to expose an encoder that wraps its output. The user, the colon and the password
    // make 40 + 1 + 26 = 67 bytes, which encode to 92 characters, more than the 76 of a MIME line.
    // A line break would split the header.
    const QString user = QString(40, QLatin1Char('u'));
    const QString password = QStringLiteral("pässwörd-with-more-bytes");
    const QByteArray header = WebApiHelper::basicCredential(user, password);
    EXPECT_FALSE(header.contains('\n'));
    EXPECT_FALSE(header.contains('\r'));
    // Skips the six characters of "Basic " and decodes the rest, which also proves that the text
    // was encoded as UTF-8.
    EXPECT_EQ(QByteArray::fromBase64(header.mid(6)), (user + QLatin1Char(':') + password).toUtf8());
}

// Adding a header again replaces the earlier one. The request ends with the second credential, not
// with two Authorization headers.
TEST_F(WebApiHelperTest, AuthorizationAndUserAgentAreSetOnce)
{
    QNetworkRequest request;
    WebApiHelper::addAuthHeaders(request, QStringLiteral("first"), QStringLiteral("one"));
    WebApiHelper::addAuthHeaders(request, QStringLiteral("second"), QStringLiteral("two"));
    WebApiHelper::addUserAgent(request);
    WebApiHelper::addUserAgent(request);

    EXPECT_EQ(request.rawHeaderList().count("Authorization"), 1);
    EXPECT_EQ(request.rawHeaderList().count("User-Agent"), 1);
    EXPECT_EQ(request.rawHeader("Authorization"), WebApiHelper::basicCredential("second", "two"));
}

// The expected text is put together from the bundle's own values, so a new version does not break
// the test. A short version 1.2 and a build 3 would end the string in 1.2.3tv.
TEST_F(WebApiHelperTest, UserAgentCarriesProductAndVersion)
{
    const QString expected
        = QStringLiteral("dorvo;ios;%1.%2tv").arg(platform::Bundle::shortVersion(), platform::Bundle::buildVersion());
    EXPECT_EQ(WebApiHelper::userAgent(), expected);
}

// An instance identifier and the device id expected from it; an empty uuid means that no id can be
// made.
struct UuidCase {
    QString instanceId;
    QString uuid;
};

class DeviceUuidTest : public ::testing::TestWithParam<UuidCase> {};

// The groups are 8, 4, 4, 4 and 12 characters long, cut from the front of the identifier.
TEST_P(DeviceUuidTest, GroupsTheFirst32Characters)
{
    EXPECT_EQ(WebApiHelper::deviceUuid(GetParam().instanceId), GetParam().uuid);
}

// The full 64 characters and just the first 32 give the same id, so the tail has no influence.
// With 31 or none the result is empty; a short identifier is not padded.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceUuidTest,
    ::testing::Values(UuidCase{kInstanceId, QStringLiteral("01234567-89AB-CDEF-0123-456789ABCDEF")},
                      UuidCase{kInstanceId.left(32), QStringLiteral("01234567-89AB-CDEF-0123-456789ABCDEF")},
                      UuidCase{kInstanceId.left(31), QString()}, UuidCase{QString(), QString()}));

TEST_F(WebApiHelperTest, InstanceIdentifierComesFromTheDefaultAccountElseTheTemplate)
{
    // Stands in for the provisioning template and answers only this one path. Note the "account."
    // prefix, which the key inside an account record does not have.
    WebApiHelper::setSettingReader([](const QString& keyPath) {
        return keyPath == QLatin1String("account.RFC5626InstanceId") ? QVariant(QStringLiteral("template-id"))
                                                                     : QVariant();
    });
    // No account is registered yet, so the template is the only source.
    EXPECT_EQ(WebApiHelper::instanceIdentifier(), QStringLiteral("template-id"));

    // An account wins only with a value that is not empty. An empty string and a missing key both
    // fall back to the template.
    const struct {
        QVariantMap values;
        QString expected;
    } cases[] = {
        {{{"RFC5626InstanceId", kInstanceId}}, kInstanceId},
        {{{"RFC5626InstanceId", QString("")}}, QStringLiteral("template-id")},
        {{{"username", "alice"}}, QStringLiteral("template-id")},
    };
    for (const auto& c : cases) {
        // The word "absent" tells the missing key apart from the empty string in a failure
        // message.
        SCOPED_TRACE(c.values.value("RFC5626InstanceId", "absent").toString().toStdString());
        auto account = std::make_shared<webapi_test::FakeAccount>(c.values);
        core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
        EXPECT_EQ(WebApiHelper::instanceIdentifier(), c.expected);
        // Clears the key before the next pass registers its own account under it.
        core::Askable::unregisterKey(accounts::kAccountsAccountsDef);
    }
}

// Follows the fallback through to the headers. If the account's empty string were kept, deviceUuid
// would have too few characters and the id would come out empty.
TEST_F(WebApiHelperTest, ADefaultAccountWithoutIdentifierSendsTheTemplatesDeviceId)
{
    WebApiHelper::setSettingReader([](const QString& keyPath) {
        return keyPath == QLatin1String("account.RFC5626InstanceId") ? QVariant(kInstanceId) : QVariant();
    });
    auto account = std::make_shared<webapi_test::FakeAccount>(QVariantMap{{"RFC5626InstanceId", QString("")}});
    core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
    QNetworkRequest request;
    WebApiHelper::setupEMCDHeaders(request, false);
    EXPECT_EQ(request.rawHeader("Qn-Device-Uuid"), QByteArray("01234567-89AB-CDEF-0123-456789ABCDEF"));
    EXPECT_EQ(request.rawHeader("X-DORVO-DEVICE-ID"), request.rawHeader("Qn-Device-Uuid"));
}

TEST_F(WebApiHelperTest, DeviceHeadersComeInOrderWithTheUserAgent)
{
    // The return type is spelled out because the branches return different types, which a lambda
    // cannot deduce by itself.
    WebApiHelper::setSettingReader([](const QString& keyPath) -> QVariant {
        if (keyPath == QLatin1String("account.RFC5626InstanceId"))
            return kInstanceId;
        if (keyPath == QLatin1String("provisioning.emcdUser"))
            return QStringLiteral("emcd");
        if (keyPath == QLatin1String("provisioning.emcdPass"))
            return QStringLiteral("emcd&pass");
        return {};
    });
    QNetworkRequest plain;
    // With false as the second argument no Authorization header is added, so the list below has
    // none.
    WebApiHelper::setupEMCDHeaders(plain, false);
    const QList<QByteArray> expected{"Qn-Device-Uuid", "X-DORVO-DEVICE-ID", "X-DORVO-DEVICE-NAME",
                                     "Qn-Device-Name", "Qn-Device-Model",   "Qn-Os-Family",
                                     "Qn-Os-Version",  "Qn-Os-Locale",      "User-Agent"};
    // Comparing whole lists checks the order and also that nothing extra was set.
    EXPECT_EQ(plain.rawHeaderList(), expected);
    EXPECT_EQ(plain.rawHeader("Qn-Device-Uuid"), QByteArray("01234567-89AB-CDEF-0123-456789ABCDEF"));
    EXPECT_EQ(plain.rawHeader("X-DORVO-DEVICE-ID"), plain.rawHeader("Qn-Device-Uuid"));
    EXPECT_EQ(plain.rawHeader("Qn-Os-Family"), QByteArray("iOS"));
    EXPECT_FALSE(plain.rawHeader("Qn-Device-Model").isEmpty());

    QNetworkRequest withAuth;
    // With true, the credential is read from the two provisioning settings. The & in the password
    // stays as it is, because Base64 needs no percent-escaping.
    WebApiHelper::setupEMCDHeaders(withAuth, true);
    EXPECT_EQ(withAuth.rawHeader("Authorization"), WebApiHelper::basicCredential("emcd", "emcd&pass"));
}

// Form fields and the exact body they must produce.
struct BodyCase {
    QVariantMap fields;
    QString body;
};

class PostBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(PostBodyTest, EncodesEveryValue) { EXPECT_EQ(WebApiHelper::buildPostBody(GetParam().fields), GetParam().body); }

// The fields come out sorted by key, as QVariantMap keeps them: l, p, dt becomes dt, l, p. A space
// turns into %20 and not into a plus sign, reserved characters are escaped, and é is escaped as
// its two UTF-8 bytes. The marks - . _ ~ pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, PostBodyTest,
    ::testing::Values(BodyCase{{{"key", "a b&c"}}, QStringLiteral("key=a%20b%26c")},
                      BodyCase{{{"l", "user"}, {"p", "x=1&y=2"}, {"dt", "tok"}},
                               QStringLiteral("dt=tok&l=user&p=x%3D1%26y%3D2")},
                      BodyCase{{{"r", "!*'();:@&=+$,/?%#[]"}},
                               QStringLiteral("r=%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D")},
                      BodyCase{{{"n", QStringLiteral("é-._~")}}, QStringLiteral("n=%C3%A9-._~")}));

TEST_F(WebApiHelperTest, QueryValuesAreEncodedToo)
{
    EXPECT_EQ(WebApiHelper::urlWithQuery("https://op.example/log", {{"udid", "a&b"}, {"ver", "1 2"}}),
              QStringLiteral("https://op.example/log?udid=a%26b&ver=1%202"));
    // The URL already has a query, so the new pair is joined with & instead of a second question
    // mark.
    EXPECT_EQ(WebApiHelper::urlWithQuery("https://op.example/log?x=1", {{"y", "2"}}),
              QStringLiteral("https://op.example/log?x=1&y=2"));
}

} // namespace
