// The push service: the device token handed to the operator's web API ("pn.ashx") at the test
// HTTP server, the dispatch of push payloads, and the pick-up of a parked incoming call through
// Kamailio to SIPp.
#include "ConnectivityFixture.h"

#include "connectivity/AlwaysOnNotificationReceiver.h"
#include "connectivity/Keys.h"
#include "connectivity/PushNotificationsService.h"
#include "connectivity/SubAccountForAlwaysOn.h"
#include "core/Keys.h"
#include "core/NotificationCenter.h"
#include "core/Repeater.h"
#include "core/Utils.h"
#include "sip/Keys.h"
#include "sip/SipCall.h"
#include "support/OperatorHttpServer.h"
#include "webapi/WebApiHelper.h"

#include <QUrlQuery>

using namespace connectivity_test;
using connectivity::PushNotificationsService;
using testing_support::CannedAnswer;
using testing_support::OperatorHttpServer;

namespace {

// Builds a payload whose aps.alert.loc-key is locKey. The entries of extra stay beside "aps" at
// the top level, as "cl" and "ci" do in the pick-up test; an "aps" in extra would be replaced,
// since insert() overwrites an existing key.
QVariantMap push(const QString& locKey, QVariantMap extra = {})
{
    extra.insert("aps", QVariantMap{{"alert", QVariantMap{{"loc-key", locKey}}}});
    return extra;
}

// The service and the operator's web API, without the engine.
class PushService : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(server.start());
        setDefault("provisioning",
                   QVariantMap{{"serverEMCD", server.url()}, {"emcdUser", "ios"}, {"emcdPass", "emcd-pw"}});
        // Looks the path up in the user defaults when it is called, not when it is installed, so a
        // test may still rewrite "provisioning" after SetUp().
        webapi::WebApiHelper::setSettingReader(
            [](const QString& path) { return core::Utils::objectFromUserDefaultsForPath(path); });
        repeater = std::make_shared<core::Repeater>();
        core::Askable::registerConstValue(repeater, core::kCommonRep.text());
        manager = std::make_shared<accounts::MembersManager>();
        service = std::make_shared<PushNotificationsService>();
        // Small values keep the repetitions well inside the 400, 500 and 800 ms spins of the
        // tests. With longer ones, "no further request" would hold just because none was due yet.
        service->setDelays(0.05, 0.2);
        service->bootSetup("normal");
        PushNotificationsService::setPageSelector([this](const QString& page) { pages << page; });
    }
    void TearDown() override
    {
        // Their values are mirrored in the user defaults, where the next test's accounts begin.
        for (const auto& member : manager->allAccounts())
            manager->removeAccountWithUID(member->uid());
        // Both hooks are static and outlive the fixture, and the page selector holds a pointer to
        // it, so they are emptied here.
        PushNotificationsService::setPageSelector({});
        webapi::WebApiHelper::setSettingReader({});
        service.reset();
        repeater.reset();
        platform::UserDefaults::standard().removeObject("APNSLastToken");
        platform::UserDefaults::standard().removeObject("provisioning");
        EngineFixture::TearDown();
    }
    // Adds an enabled default account. Its password holds "@" and "&" so that a form field sent
    // without escaping would show. The authname is set before the manager gets the account, so
    // nothing that finds the account there can see the bare user name first; without one, the user
    // name is what the API receives as "l".
    std::shared_ptr<accounts::Member> addMember(const QString& user, const QString& authname = {})
    {
        auto member = accounts::Member::create(manager->nextFreeUID(), user, "p@ss&word", "127.0.0.1");
        if (!authname.isEmpty())
            member->setValueForKey(authname, "authname");
        manager->addAccount(member);
        manager->accountEnabledChanged(member->uid(), true);
        manager->setDefaultAccount(member);
        return member;
    }

    OperatorHttpServer server;
    std::shared_ptr<core::Repeater> repeater;
    std::shared_ptr<PushNotificationsService> service;
    QStringList pages;
};

TEST_F(PushService, TheTokenIsRegisteredOnceAnAccountExistsAndKeptWhenTheApiSays200)
{
    server.setAnswer("/pn.ashx", CannedAnswer::text("200"));
    service->registerRemoteToken("a1b2c3d4");
    spin(400);
    EXPECT_TRUE(server.requests("/pn.ashx").isEmpty()) << "no account, no request";
    addMember("alice", "alice-auth");
    ASSERT_TRUE(waitFor([&] { return server.requests("/pn.ashx").size() == 1; }));
    const auto request = server.requests("/pn.ashx").first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("Authorization"), "Basic " + QByteArray("ios:emcd-pw").toBase64());
    const QUrlQuery form = request.form();
    EXPECT_EQ(form.queryItemValue("l", QUrl::FullyDecoded), "alice-auth") << "the authname before the user name";
    // FullyDecoded is needed: the default decoding leaves an escaped "&" as "%26". Had the
    // password been sent unescaped, the field would end at "p@ss".
    EXPECT_EQ(form.queryItemValue("p", QUrl::FullyDecoded), "p@ss&word");
    EXPECT_EQ(form.queryItemValue("dt", QUrl::FullyDecoded), "a1b2c3d4");
    // The token is stored after the answer has come back, later than the server saw the request,
    // so this is waited for as well.
    ASSERT_TRUE(waitFor([] { return platform::UserDefaults::standard().string("APNSLastToken") == "a1b2c3d4"; }));
    spin(500);
    EXPECT_EQ(server.requests("/pn.ashx").size(), 1);
}

struct ReplyCase {
    const char* name;
    CannedAnswer answer;
    bool retried;
};

class PushServiceReply : public PushService, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(PushServiceReply, OnlyAFailureIsRetriedAndOnlyTheText200IsKept)
{
    server.setAnswer("/pn.ashx", GetParam().answer);
    addMember("alice");
    service->registerRemoteToken("beef");
    ASSERT_TRUE(waitFor([&] { return server.requests("/pn.ashx").size() >= 1; }));
    EXPECT_EQ(server.requests("/pn.ashx").first().form().queryItemValue("l"), "alice");
    if (GetParam().retried)
        EXPECT_TRUE(waitFor([&] { return server.requests("/pn.ashx").size() >= 2; })) << "again after the pause";
    else {
        spin(800);
        EXPECT_EQ(server.requests("/pn.ashx").size(), 1);
    }
    // Neither outcome stores the token: "201" arrives as a reply but is not the text "200", and
    // after a 503 or 404 the attempt has failed.
    EXPECT_TRUE(platform::UserDefaults::standard().string("APNSLastToken").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Replies, PushServiceReply,
                         ::testing::Values(ReplyCase{"OtherText", CannedAnswer::text("201"), false},
                                           ReplyCase{"ServerError", CannedAnswer::text("busy", 503), true},
                                           ReplyCase{"NotFound", CannedAnswer::text("404", 404), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PushService, ANewTokenWithdrawsTheRepetitionStillPendingSoOnlyOneRegistrationRuns)
{
    server.setAnswer("/pn.ashx", CannedAnswer::text("200"));
    service->registerRemoteToken("aaaa");
    // Replaces the first hand-over while both lack an account. If "aaaa" kept its repetition, the
    // account added below would set off two requests, and the size check would find 2 instead of
    // 1.
    service->registerRemoteToken("bbbb");
    // Both hand-overs wait for an account; only the newer one's repetition is left.
    ASSERT_TRUE(waitFor([&] { return repeater->count() == 1; }));
    addMember("alice");
    ASSERT_TRUE(waitFor([] { return platform::UserDefaults::standard().string("APNSLastToken") == "bbbb"; }));
    ASSERT_TRUE(waitFor([&] { return repeater->count() == 0; }));
    const auto sent = server.requests("/pn.ashx");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().form().queryItemValue("dt"), "bbbb");
}

TEST_F(PushService, AFailedAttemptOfAnEarlierTokenIsNotRetriedBesideTheNewOne)
{
    server.setAnswer("/pn.ashx", CannedAnswer::text("busy", 503));
    addMember("alice");
    service->registerRemoteToken("aaaa");
    // The request for "aaaa" has reached the server, but its 503 may still be on the way back. If
    // so, the failure is heard after "bbbb" has taken over and must not start a repetition of its
    // own.
    ASSERT_TRUE(server.waitForRequests(1));
    service->registerRemoteToken("bbbb");
    // The newer token is sent and retried on its own: never two repetitions at once.
    int most = 0;
    // Samples the repeater at each poll up to the third request, so two repetitions seen side by
    // side would raise most to 2.
    ASSERT_TRUE(waitFor([&] {
        most = std::max(most, repeater->count());
        return server.requests("/pn.ashx").size() >= 3;
    }));
    EXPECT_LE(most, 1);
    const auto sent = server.requests("/pn.ashx");
    EXPECT_EQ(sent.at(1).form().queryItemValue("dt"), "bbbb");
    EXPECT_EQ(sent.at(2).form().queryItemValue("dt"), "bbbb");
}

TEST_F(PushService, ThePasswordDoesNotTravelOverPlainHttpToAnotherHost)
{
    // Replaces the whole "provisioning" value, so the test server is no longer the target. The
    // refusal is recognised by its log line.
    setDefault("provisioning", QVariantMap{{"serverEMCD", "http://192.0.2.1:9"}});
    addMember("alice");
    service->registerRemoteToken("beef");
    ASSERT_TRUE(waitFor([&] { return logged(log, "the password would travel unencrypted"); }));
}

TEST_F(PushService, PushesWhileRunningSelectTheirPage)
{
    addMember("alice");
    // Nine keys here and the malformed payload below make ten pushes, but six pages are expected,
    // in this order: the other four must pass without a selection.
    for (const char* key : {"mc", "vn", "tm", "vm", "am", "gm", "gc_new", "zz", ""})
        service->onPushRecieved(push(key));
    service->onPushRecieved({{"aps", "not a dictionary"}});
    EXPECT_EQ(pages, (QStringList{"recent", "voicemail", "messages", "messages", "messages", "messages"}));
    manager->removeAccountWithUID(manager->defaultAccount()->uid());
    pages.clear();
    service->onPushRecieved(push("mc"));
    EXPECT_TRUE(pages.isEmpty()) << "no default account, no page";
}

QVariantMap withLocArgs(QVariantMap payload, const QVariantList& args)
{
    payload.insert("aps", QVariantMap{{"alert", QVariantMap{{"loc-args", args}}}});
    return payload;
}

struct ParkingCase {
    const char* name;
    QVariantMap payload;
    QString number;
};

class ParkingNumber : public ::testing::TestWithParam<ParkingCase> {};

// A number of digits alone gets a leading plus; one that has it already or holds letters is left
// as it is. An empty "cl" falls back to loc-args, so {"555"} gives "+555". With neither, or with
// values of the wrong type, the result is empty.
TEST_P(ParkingNumber, OfTheReceiversPickUp)
{
    EXPECT_EQ(connectivity::AlwaysOnNotificationReceiver::parkingNumber(GetParam().payload), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Payloads, ParkingNumber,
                         ::testing::Values(ParkingCase{"Digits", {{"cl", "4930123"}}, "+4930123"},
                                           ParkingCase{"Plus", {{"cl", "+4930123"}}, "+4930123"},
                                           ParkingCase{"Letters", {{"cl", "park7"}}, "park7"},
                                           ParkingCase{"FromLocArgs", withLocArgs({{"cl", ""}}, {"555"}), "+555"},
                                           ParkingCase{"EmptyLocArgs", withLocArgs({}, {}), ""},
                                           ParkingCase{"Neither", {{"ci", "x"}}, ""},
                                           ParkingCase{"WrongTypes", {{"cl", QVariantList{}}, {"aps", 3}}, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AlwaysOnReceiver, APayloadWithoutParkingNumberIsRejectedWithALogLine)
{
    const testing_support::LogCapture log;
    connectivity::AlwaysOnNotificationReceiver receiver;
    // Holds "ci" but no number, so there is nothing to call: button 1 leaves no data behind and a
    // log line tells why.
    receiver.setParkingData({{"ci", "c1"}});
    receiver.alertViewClickedButtonAtIndex(1);
    EXPECT_TRUE(receiver.parkingData().isEmpty());
    EXPECT_TRUE(logged(log, "without \"cl\" or \"loc-args\""));
    receiver.setParkingData({{"cl", "123"}});
    receiver.alertViewClickedButtonAtIndex(0);
    EXPECT_TRUE(receiver.parkingData().isEmpty()) << "any answer drops the data";
}

// The engine's account registered at Kamailio; the parking number 9999 a SIPp peer that Kamailio
// knows from a registration and that refuses the pick-up after checking its Replaces.
class PushPickUp : public EngineFixture {};

TEST_F(PushPickUp, AnIncomingCallPushCallsTheParkingNumberWithReplacesThroughKamailio)
{
    setDefault("useMultitasking", 0);
    startKamailio({{"alice", "pw"}, {"9999", "parking-pw"}});
    testing_support::Sipp parking("invite_replaces_486.xml");
    QString error;
    ASSERT_TRUE(parking.start(&error)) << error.toStdString();
    // Registers 9999 with the parking peer's port as contact, which is how Kamailio finds the peer
    // for the pick-up. The peer must be running first, as its port is read here, and the
    // registration finished before the call.
    testing_support::Sipp registrar("register_contact_uac.xml",
                                    {QStringLiteral("127.0.0.1:%1").arg(kamailio->port()), "-s", "9999", "-au", "9999",
                                     "-ap", "parking-pw", "-key", "contact_port", QString::number(parking.port())});
    ASSERT_TRUE(registrar.start(&error)) << error.toStdString();
    ASSERT_EQ(registrar.waitFinished(kWait), 0) << registrar.output().toStdString();

    startEngine();
    // A process launched by this push registers nothing until the pushed call is over.
    bool launchedByPush = true;
    auto launch = std::make_shared<QObject>();
    // The flag is read through a reference at each question, so the answer turns to false as soon
    // as the observer below clears it.
    core::Askable::registerAsDirectSource(
        launch.get(), "receivePush", [&] { return QVariant(launchedByPush); }, connectivity::kApplicationReceivePush);
    auto provider = std::make_shared<connectivity::SubAccountForAlwaysOn>();
    core::Askable::registerConstValue(provider, sip::kAlwaysOnSubaccount.text());
    // Plays the application's part: when the pushed call has been handled, the flag falls and the
    // registration may go ahead.
    const quint64 observer = core::NotificationCenter::defaultCenter().addObserver(
        connectivity::kPushCallHandledNotification, launch.get(),
        [&](const core::Notification&) { launchedByPush = false; });

    auto service = std::make_shared<PushNotificationsService>();
    service->bootSetup("push-call");
    addDefault("alice", "pw");
    spin(1500);
    EXPECT_FALSE(registered()) << "the check holds the registration back";

    // A "ct" of "v" makes it a video call, as checked below. "cl" is kept as sent, without the
    // plus that the receiver's parkingNumber() adds, and the INVITE goes to 9999 rather than to
    // it.
    service->onPushRecieved(push("ic", {{"cl", "4930123"}, {"ci", "parked-1@10.0.0.1"}, {"ct", "v"}}));
    // Read without waiting: the call object exists when onPushRecieved() returns, while its remote
    // address follows later.
    const auto call = service->lastPickUp();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->sipParkingDorvoNumber(), "4930123");
    EXPECT_TRUE(call->video());
    // Placed once the engine's thread has named the account.
    ASSERT_TRUE(waitFor([&] { return !call->remoteSipUri().isEmpty(); }));
    EXPECT_EQ(parking.waitFinished(kWait), 0) << parking.output().toStdString();
    EXPECT_EQ(call->accId(), 0) << "placed from the default account's main registration";
    bool reachedKamailio = false;
    // One line has to meet both conditions: addressed to 9999 and not marked auth=0/0. Lines that
    // miss one do not count, and a later one cannot undo a match.
    for (const QString& line : kamailio->traceOf("INVITE"))
        reachedKamailio = reachedKamailio || (line.contains("ruri=sip:9999@") && !line.contains("auth=0/0"));
    EXPECT_TRUE(reachedKamailio) << kamailio->output().toStdString();
    ASSERT_TRUE(waitFor([&] { return call->lastStatus().toInt() == 486; }));
    // The pushed call is over: the flag is reset and the account registers.
    ASSERT_TRUE(waitFor([&] { return !launchedByPush; }));
    EXPECT_TRUE(waitFor([&] { return registered(); }));
    // The observer and the source refer to this test's local flag, so both are taken out before it
    // goes.
    core::NotificationCenter::defaultCenter().removeObserver(observer);
    core::Askable::unregisterKey(connectivity::kApplicationReceivePush);
}

} // namespace
