// The callback screen's helper against the test service: one request at a time, the type flag,
// numbers the dialing plan refuses, hang-up without a callback and contact picks.
#include "calling/CallbackHelper.h"
#include "CallingFixture.h"
#include "calling/Keys.h"
#include "core/Transform.h"
#include "core/Utils.h"
#include "support/LogCapture.h"
#include "support/OperatorHttpServer.h"

#include <QPointer>
#include <QTest>
#include <QUrlQuery>

using calling::CallbackHelper;
using testing_support::CannedAnswer;
using testing_support::RecordedRequest;

namespace {

// Wraps a body as a 200-style XML answer is not enough for these tests, so the content type is set
// too and the reply reads as XML from the service.
CannedAnswer xml(const QByteArray& body)
{
    CannedAnswer answer;
    answer.body = body;
    answer.headers = {{"Content-Type", "text/xml"}};
    return answer;
}

// Remembers who asked for contacts. A non-null shown means the picker is open and tells for which
// delegate; dismiss() clears it, so a test sees from this one pointer whether the helper closed
// the picker.
class FakePicker : public calling::ContactsPicker {
public:
    void present(calling::ContactsPickerDelegate* to) override { shown = to; }
    void dismiss() override { shown = nullptr; }
    calling::ContactsPickerDelegate* shown = nullptr;
};

// "tel:NUMBER" items give their number; anything else gives none.
class RawItem : public core::Transformer {
public:
    // Both overloads must give the same answer, so this one forwards with an empty third argument.
    QVariant transform(const QVariant& value, const QString& purpose) override { return transform(value, purpose, {}); }
    QVariant transform(const QVariant& value, const QString&, const QVariant&) override
    {
        const QString text = value.toString();
        // mid(4) drops the four characters of "tel:", so "tel:0305" gives "0305". Other text such
        // as "mailto:bob" still gives a string value, just one without a number.
        return text.startsWith(QLatin1String("tel:")) ? QVariant(text.mid(4)) : QVariant(QString());
    }
};

QString setting(const char* key)
{
    return core::Utils::objectFromUserDefaultsForPath(QString::fromLatin1(key)).toString();
}
void set(const char* key, const QVariant& value)
{
    core::Utils::setObjectFromUserDefaultsForPath(QString::fromLatin1(key), value);
}

} // namespace

// Runs the helper with its own manager against a local server that accepts every login and then
// keeps answering status requests, so a started call stays in progress until the test ends it or
// tears down.
class CallbackHelperTest : public CallingFixture {
protected:
    void SetUp() override
    {
        CallingFixture::SetUp();
        ASSERT_TRUE(server.start());
        store->setValue("callback", QVariantMap{{"serviceUrl", server.url("/cb")}});
        makeDefaultAccount();
        // A POST is the login and gets code 103 with a GUID. Every other request gets 105, which
        // does not end the call, so polling goes on.
        server.setResponder("/cb", [](const RecordedRequest& request) {
            if (request.method == "POST")
                return xml("<response><code>103</code><message><guid>G-1</guid></message></response>");
            return xml("<response><code>105</code><message></message></response>");
        });
        // These settings are what the helper works from, so they are overwritten before it is
        // created and each test sets just the ones it needs.
        for (const char* key : {"callback.source", "callback.destination", "callback.status", "callback.simulInvite"})
            set(key, QString(""));
        helper = std::make_unique<CallbackHelper>();
        helper->manager()->setPollInterval(50);
    }
    // The QPointer is taken before the helper goes, because the manager cannot be reached through
    // it afterwards. It turns null once the manager is destroyed, and waiting for that keeps a
    // late request from running into the server's own destruction.
    void TearDown() override
    {
        // The manager lives on while its last request runs.
        const QPointer<calling::CallbackManager> manager = helper->manager();
        helper.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager.isNull(); }, 10000));
        // The installed picker is static state and would otherwise stay in place for the next
        // test.
        calling::ContactsPicker::install(nullptr);
        CallingFixture::TearDown();
    }
    int posts() const
    {
        int n = 0;
        for (const auto& request : server.requests())
            n += request.method == "POST";
        return n;
    }
    // Reads the flag from the form body of the first login, as the login carries its fields there
    // and not in the address. Without a POST the result is a null string.
    QString typeSent() const
    {
        for (const auto& request : server.requests())
            if (request.method == "POST")
                return QUrlQuery(QString::fromUtf8(request.body)).queryItemValue("type");
        return {};
    }

    // Declared before the helper, so it is destroyed after it.
    testing_support::OperatorHttpServer server;
    std::unique_ptr<CallbackHelper> helper;
};

TEST_F(CallbackHelperTest, CallingTwiceWhileTheFirstIsPolledSendsOneRequest)
{
    set("callback.source", "0301");
    set("callback.destination", "0302");
    helper->doCall();
    // The second doCall() has to come while the first is in progress, so the test waits for that
    // state first. The log capture starts after it, which ties the message to the second call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper->manager()->callInProgress(); }, 10000));
    testing_support::LogCapture log;
    helper->doCall();
    EXPECT_TRUE(log.contains("Callmanager already in use, ignoring..."));
    // Gives a second login, if one were sent, time to reach the server before the POSTs are
    // counted.
    QTest::qWait(100);
    EXPECT_EQ(posts(), 1);
    EXPECT_FALSE(setting("callback.status").isEmpty());
}

TEST_F(CallbackHelperTest, TheTypeFlagIsOneOnlyWhenTheSettingIsOn)
{
    // QVariant::toBool() reads the string "NO" as true, since it takes few strings as false. The
    // string cases therefore hold the helper to the YES/NO form as well as to real booleans and
    // numbers.
    const struct {
        QVariant value;
        int type;
    } cases[] = {{QVariant(), 0},      {QVariant("NO"), 0}, {QVariant(0), 0}, {QVariant(false), 0},
                 {QVariant("YES"), 1}, {QVariant(true), 1}, {QVariant(1), 1}};
    for (const auto& c : cases) {
        set("callback.simulInvite", c.value);
        EXPECT_EQ(CallbackHelper::simulInviteType(), c.type) << c.value.toString().toStdString();
    }
    set("callback.simulInvite", "NO");
    set("callback.source", "0301");
    set("callback.destination", "0302");
    // The same flag must also reach the service: with "NO" stored, the login body carries type=0.
    helper->doCall();
    ASSERT_TRUE(server.waitForRequests(1, 10000));
    EXPECT_EQ(typeSent(), "0");
}

TEST_F(CallbackHelperTest, ANumberThePlanRejectsSendsNothingAndTheStatusSaysWhich)
{
    set("callback.source", "0301");
    set("callback.destination", "sip:bob@example.org");
    helper->doCall();
    // Nothing is expected to arrive, so there is no event to wait for and a fixed pause stands in
    // for it.
    QTest::qWait(100);
    EXPECT_EQ(posts(), 0);
    EXPECT_TRUE(setting("callback.status").contains("sip:bob@example.org"));
}

// Only the source is set, so doCall() has no pair of numbers to send. The capture starts after it,
// and the hang-up message can then come only from doHangup(). The empty request list rules out a
// login as well as a hang-up request.
TEST_F(CallbackHelperTest, MissingNumbersAndAnIdleHangUpOnlyLog)
{
    set("callback.source", "0301");
    helper->doCall();
    testing_support::LogCapture log;
    helper->doHangup();
    EXPECT_TRUE(log.contains("Callmanager not in use, nothing to hangup"));
    QTest::qWait(100);
    EXPECT_TRUE(server.requests().isEmpty());
}

// contactPicked() returns false for both picks, so the result does not tell them apart; the picker
// does. "mailto:bob" yields no number and leaves it open, while "tel:0305" closes it and stores
// "0305" as the destination.
TEST_F(CallbackHelperTest, APickWithoutABareNumberKeepsThePicker)
{
    auto picker = std::make_shared<FakePicker>();
    calling::ContactsPicker::install(picker);
    core::Transform::registerTransformer(std::make_shared<RawItem>(), calling::kContactCoreCallItemRaw);
    helper->onSelectDestFromCtxPressed();
    ASSERT_EQ(picker->shown, helper.get());
    EXPECT_FALSE(helper->contactPicked(QVariant("bob"), QVariant("mailto:bob")));
    EXPECT_EQ(picker->shown, helper.get());
    EXPECT_FALSE(helper->contactPicked(QVariant("bob"), QVariant("tel:0305")));
    EXPECT_EQ(picker->shown, nullptr);
    EXPECT_EQ(setting("callback.destination"), "0305");
    // The fixture's teardown unregisters only the number and country transformers, so this one has
    // to be removed here.
    core::Transform::unregisterTransformerForPurpouse(calling::kContactCoreCallItemRaw);
}

// No picker is installed in this test, so the button has nothing to present and must get by with a
// log line.
TEST_F(CallbackHelperTest, ButtonsWithoutAPickerOnlyLog)
{
    testing_support::LogCapture log;
    helper->onSelectSrcFromCtxPressed();
    EXPECT_TRUE(log.contains("No contacts picker: the callback numbers are typed"));
}
