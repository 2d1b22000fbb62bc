/*
 * Checks the call-through service: how it builds a tel address from access number, PIN and target,
 * which route it picks, and how it exchanges the caller ID with the operator's portal. Its inputs
 * are the callThrough map in the settings, the separately kept PIN, the telephony switch and the
 * faked network state. Results are read from the opened URLs, the alerts, the recent calls, the
 * log and the requests a local server received. The service is taken from the registry, where the
 * fixture puts it, so the fixture's set-up has to run first.
 */
#include "CallThroughFixture.h"
#include "accounts/Keys.h"
#include "calling/CallThroughCallMaker.h"
#include "calling/CallingAlerts.h"
#include "calling/Keys.h"
#include "calling/ServiceHttp.h"
#include "core/CryptoHashes.h"
#include "core/Keys.h"
#include "platform/Composer.h"
#include "support/LogCapture.h"
#include "support/OperatorHttpServer.h"
#include "support/QtPrinters.h"

#include <QTest>

using calling::CallThroughCallMaker;

namespace {

// The recorder is put in the registry under the key of the recent calls, where the service finds
// it when a call is made.
class Recents : public QObject, public calling::RecentCallsRecorder {
public:
    void addToRecents(const QVariantMap& call) override { rows.append(call); }
    QList<QVariantMap> rows;
};

} // namespace

class CallThroughTest : public CallThroughFixture {
protected:
    void SetUp() override
    {
        CallThroughFixture::SetUp();
        // The fixture's SetUp registers the service, so asking for it any earlier would find
        // nothing.
        service = core::Askable::require<CallThroughCallMaker>(core::kCallthInst);
    }

    std::shared_ptr<CallThroughCallMaker> service;
};

TEST_F(CallThroughTest, TelAddressFromCheckedPartsOnly)
{
    // In the first row the prefix 1 asks for a PIN, the space is dropped and the plus becomes 00:
    // 1.555 12, PIN 1234 and +4930 give 55512,,1234,,004930. In generic mode the PIN depends on
    // accessNumberAuthType, not on the prefix, so the dot stays in the number and the address is
    // refused. Any part with a foreign character gives no address at all.
    const struct {
        const char* what;
        QVariant access;
        bool generic;
        int authType;
        QString pin;
        // An unset separator means two commas; a single comma may replace it, but the letter p is
        // refused.
        QVariant separator;
        QString number;
        QString expected; // empty: nothing dialled
    } cases[] = {
        {"pin and plus", "1.555 12", false, 0, "1234", {}, "+4930", "tel:55512,,1234,,004930"},
        {"no pin, spaces", "0.55\t5 1", false, 0, "", {}, "030", "tel:5551,,030"},
        {"no dot", "5551", false, 0, "", {}, "030", "tel:5551,,030"},
        {"bad auth prefix dials without pin", "7.5551", false, 0, "1234", {}, "030", "tel:5551,,030"},
        {"own separator", "0.5551", false, 0, "", ",", "030", "tel:5551,030"},
        {"star and hash", "1.5551", false, 0, "12#", {}, "*31#030", "tel:5551,,12%23,,*31%23030"},
        {"generic with pin", "5551", true, 1, "99", {}, "030", "tel:5551,,99,,030"},
        {"generic keeps its dot, which no dialler dials", "1.5551", true, 1, "99", {}, "030", ""},
        {"generic bad auth type", "5551", true, 3, "99", {}, "030", ""},
        {"number with a parameter", "5551", false, 0, "", {}, "030;phone-context=x", ""},
        {"access number with a scheme", "0.5551@evil", false, 0, "", {}, "030", ""},
        {"pin with a letter", "1.5551", false, 0, "12a", {}, "030", ""},
        {"separator of other pauses", "0.5551", false, 0, "", "p", "030", ""},
    };
    for (const auto& c : cases) {
        // The whole map is replaced in each row, so no setting of the row before can leak into the
        // next.
        store->setValue("callThrough",
                        QVariantMap{{"accessNumber", c.access},
                                    {"generic", c.generic},
                                    {"accessNumberAuthType", c.authType},
                                    {"numberSeparator", c.separator}});
        CallThroughCallMaker::setPin(c.pin);
        const auto url = CallThroughCallMaker::callThroughUrl(c.number);
        // Full encoding shows a hash as %23, as it must be in the address, since a bare one would
        // start a URL fragment. No address at all is compared as an empty string.
        EXPECT_EQ(url ? url->toString(QUrl::FullyEncoded) : QString(), c.expected) << c.what;
    }
    // The last row set a PIN, yet the settings map must not hold one.
    EXPECT_TRUE(store->value("callThrough").toMap().value("accessNumberPIN").isNull()) << "the PIN is a secret";
}

TEST_F(CallThroughTest, MissingAccessNumberOrPinAlertsAndTheCallIsStillRecorded)
{
    auto recents = std::make_shared<Recents>();
    core::Askable::registerConstValue(recents, calling::kRecentCallsMgr.text());
    // Dots alone count as no access number. In the last row the number is usable, but its prefix 1
    // asks for a PIN that this test never sets.
    const struct {
        QVariant access;
        QString alert;
    } cases[] = {
        {{}, "Set access number to make call-through connection."},
        {"...", "Set access number to make call-through connection."},
        {"1.5551", "Set pin to make call-through connection."},
    };
    for (const auto& c : cases) {
        alerts.clear();
        store->setValue("callThrough", QVariantMap{{"accessNumber", c.access}});
        service->makeCall("030");
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first().title, "Error");
        EXPECT_EQ(alerts.first().message, c.alert);
    }
    EXPECT_TRUE(opened.isEmpty());
    // Each of the three failed attempts leaves a row, although no address was opened.
    ASSERT_EQ(recents->rows.size(), 3);
    EXPECT_EQ(recents->rows.first().value("remoteSipUri"), QVariant("030"));
    EXPECT_EQ(recents->rows.first().value("callState"), QVariant(258));
}

TEST_F(CallThroughTest, TheDialledAddressAndPinNeverReachTheLog)
{
    // The capture starts before the PIN is set, so messages from storing it are checked as well as
    // those from dialling.
    testing_support::LogCapture log;
    store->setValue("callThrough", QVariantMap{{"accessNumber", "1.5551"}});
    CallThroughCallMaker::setPin("80417");
    service->makeCall("+4930");
    // This proves that the PIN really was dialled; without a call the log would hold neither text
    // and the checks below would mean nothing.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(), "tel:5551,,80417,,004930");
    for (const QString& line : log.messages()) {
        EXPECT_FALSE(line.contains("80417")) << line.toStdString();
        EXPECT_FALSE(line.contains("tel:")) << line.toStdString();
    }
}

TEST_F(CallThroughTest, RouteFromNetworkAndTelephony)
{
    makeDefaultAccount();
    // Each network kind has a code of its own, so the answer tells which entry was read. With
    // telephony, network 1 gives the wifi code 3, 2 gives the 3G code 2, and 0 gives the offline
    // code 4. Without telephony, networks 1 and 2 both give route 1 and 0 gives route 0, whatever
    // the settings say.
    store->setValue("callThrough", QVariantMap{{"wifi", 3}, {"3G", 2}, {"offline", 4}});
    const struct {
        bool telephony;
        std::optional<int> network;
        int route;
    } cases[] = {
        {false, 0, 0}, {false, 1, 1}, {false, 2, 1}, {false, std::nullopt, 4},
        {true, 1, 3},  {true, 2, 2},  {true, 0, 4},  {true, std::nullopt, 4},
    };
    for (const auto& c : cases) {
        CallThroughCallMaker::setSupportsTelephony(c.telephony);
        gate->network = c.network;
        EXPECT_EQ(service->callThroughAction(), c.route) << c.telephony << " " << c.network.value_or(-1);
    }
    core::Askable::unregisterKey(accounts::kAccountsAccountsDef);
    EXPECT_EQ(service->callThroughAction(), 4);
}

TEST_F(CallThroughTest, PinVisibility)
{
    // Outside generic mode the prefix decides: 1.555 shows the PIN field, while 0.555 and a number
    // without a dot hide it. In generic mode only the auth type counts, so 1.555 with type 0 hides
    // it.
    const struct {
        QVariant access;
        bool generic;
        int authType;
        bool visible;
    } cases[] = {{"1.555", false, 0, true}, {"0.555", false, 0, false}, {"555", false, 0, false},
                 {{}, false, 0, false},     {"555", true, 1, true},     {"1.555", true, 0, false}};
    for (const auto& c : cases) {
        store->setValue(
            "callThrough",
            QVariantMap{{"accessNumber", c.access}, {"generic", c.generic}, {"accessNumberAuthType", c.authType}});
        // The default passed is the opposite of the expected answer, so a name without a provider
        // fails the row instead of passing by chance.
        EXPECT_EQ(core::Askable::askForBool(calling::kCallThroughPINVisible, !c.visible), c.visible)
            << c.access.toString().toStdString();
    }
}

TEST_F(CallThroughTest, CallerIdFetchedOnceWithHashedPasswordInTheHeader)
{
    testing_support::OperatorHttpServer server;
    ASSERT_TRUE(server.start());
    testing_support::CannedAnswer answer;
    answer.body = R"({"callerId":"4930111"})";
    answer.headers = {{"Content-Type", "application/json"}};
    server.setAnswer("/json/syncreply/client.callerid.get", answer);
    server.setAnswer("/json/syncreply/client.callerid.set", answer);
    makeDefaultAccount();
    store->setValue("callThrough", QVariantMap{{"portalCalleridUrlBase", server.url()}});

    service->obtainCallerRid();
    // Waiting for the stored flag rather than for the request makes sure that the answer has been
    // handled before the caller ID is read below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->value("__obtainCallerRid").toBool(); }, 10000));
    const auto requests = server.requests("/json/syncreply/client.callerid.get");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().method, "POST");
    EXPECT_EQ(requests.first().body, "{}");
    EXPECT_TRUE(requests.first().query.isEmpty());
    // The password goes out as its SHA-1 hash, joined to the user name and then Base64 encoded as
    // Basic authentication requires.
    EXPECT_EQ(requests.first().header("Authorization"),
              "Basic " + ("alice:" + core::CryptoHashes::hashSHA1(QString("secret"))).toUtf8().toBase64());
    EXPECT_EQ(store->value("callThrough").toMap().value("ani_number"), QVariant("4930111"));

    // The flag is set by now, so this call must send nothing; the count of one get request below
    // proves it.
    service->obtainCallerRid();
    // The quote inside the number would end the JSON string early. It is dropped before sending,
    // so 49"30 arrives as 4930.
    store->setValue("callThrough", QVariantMap{{"portalCalleridUrlBase", server.url()}, {"ani_number", "49\"30"}});
    service->setCallerRid();
    // The count covers all paths: one get from before and the set sent now.
    ASSERT_TRUE(server.waitForRequests(2, 10000));
    EXPECT_EQ(server.requests("/json/syncreply/client.callerid.get").size(), 1);
    EXPECT_EQ(server.requests("/json/syncreply/client.callerid.set").first().body, R"({"callerId":"4930"})");
}

TEST_F(CallThroughTest, PlainHttpOnlyTowardsThisMachine)
{
    // HTTPS may go to any host, plain HTTP only to localhost and the loopback addresses. The host
    // must match as a whole, so 127.0.0.1.example.org is refused, and other schemes are refused
    // even towards this machine.
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {{"https://portal.example.org/x", true}, {"http://127.0.0.1:8080/x", true},
                 {"http://localhost/x", true},           {"http://[::1]/x", true},
                 {"http://portal.example.org/x", false}, {"http://127.0.0.1.example.org/x", false},
                 {"ftp://127.0.0.1/x", false},           {"", false},
                 {"file:///etc/passwd", false}};
    for (const auto& c : cases)
        EXPECT_EQ(calling::ServiceHttp::isAllowedUrl(QUrl(c.url)), c.allowed) << c.url;
}
