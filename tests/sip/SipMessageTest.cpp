// Texts sent and received by the running engine, against SIPp and through Kamailio on loopback.
#include "sip/SipMessage.h"
#include "GatedStore.h"
#include "LogLines.h"
#include "sip/OfflineHistoryProtocol.h"
#include "sip/QNSipServerSourceDetector.h"
#include "sip/SIP.h"
#include "sip/SipAccountTable.h"
#include "sip/SipBoot.h"
#include "sip/SipSmsSender.h"
#include "support/EventRecorder.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/SipServers.h"

#include "core/Askable.h"
#include "core/IOLayerImpl.h"
#include "core/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QUdpSocket>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace sip;
using sip_test::linesWith;
using testing_support::Kamailio;
using testing_support::LogCapture;
using testing_support::Sipp;

// The defaults are process-wide, so a value written here outlives the test that wrote it. That is
// why the fixture clears offlineHistory both before and after a test.
void setDefault(const QString& key, const QVariant& value) { platform::UserDefaults::standard().setObject(key, value); }

// Records the states a message reports to its delegate. The states arrive while the test waits, so
// they go through an EventLog, which the test can block on, and the whole sequence can be compared
// afterwards.
struct StateLog : SipMessageDelegateProtocol {
    testing_support::EventLog<QString> states;
    void messageState(const std::shared_ptr<SipMessage>&, const QString& state) override { states.push(state); }
    // Looks at the newest state alone: will-send, sending and sent keep it waiting, while
    // delivered, not delivered or error ends the wait. A false result means that no such state
    // came within timeoutMs.
    [[nodiscard]] bool waitFinal(int timeoutMs) const
    {
        return states.waitFor(
            [](const std::vector<QString>& s) {
                // The emptiness test has to come first, since back() on an empty vector is
                // undefined and the predicate may run before a state has arrived.
                return !s.empty()
                    && (s.back() == kSipMessageDelivered || s.back() == kSipMessageNotDelivered
                        || s.back() == kSipMessageError);
            },
            timeoutMs);
    }
    QStringList all() const
    {
        const auto s = states.snapshot();
        return QStringList(s.begin(), s.end());
    }
};

// The delivery notifications, in the order they came.
struct Announcements {
    testing_support::EventLog<core::Notification> log;
    QList<quint64> ids;
    Announcements()
    {
        // Both names feed one log, so an index counts arrivals of either kind. An object of this
        // type has to exist before the send it observes, or the notification is missed.
        for (const QString& name : {kMessageDelivered, kMessageNotDelivered})
            ids << core::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const core::Notification& n) { log.push(n); });
    }
    // The observers hold a pointer to this object, so they are removed before the log they write
    // to is destroyed.
    ~Announcements()
    {
        for (quint64 id : ids)
            core::NotificationCenter::defaultCenter().removeObserver(id);
    }
    // The count runs from construction and is not reset by a wait: after wait(1) a test asks for
    // wait(2) to see the second notification.
    [[nodiscard]] bool wait(size_t count, int timeoutMs) const { return log.waitForCount(count, timeoutMs); }
    // The index is bounds-checked and throws when too few notifications have come, so tests assert
    // a wait for i + 1 of them first.
    core::Notification at(size_t i) const { return log.snapshot().at(i); }
};

// What reaches the end of the engine's in-modules (where the message store's text handler sits).
struct ItemRecorder : core::IOInModule {
    testing_support::EventLog<std::pair<QString, QVariantMap>> items;
    bool processIn(const QString& item, QVariantMap& context, core::IOLayer&) override
    {
        // The context is copied because the modules share the original and may change it. The
        // shared entry is dropped from the copy alone, so that a test can compare the rest with a
        // plain map while the engine keeps its own.
        QVariantMap seen = context;
        seen.remove(QStringLiteral("shrCtx"));
        items.push({item, seen});
        return true;
    }
    qint64 priority() const override { return 9000; }
    std::vector<std::pair<QString, QVariantMap>> all() const { return items.snapshot(); }
};

// A sender that only records what reaches it.
struct RecordingSender : core::IOSender {
    testing_support::EventLog<std::pair<QString, QVariantMap>> sent;
    // Nothing is passed on, so a text that ends here produces no delivery state. Tests read the
    // recorded pair instead.
    void ioSend(const QVariant& message, const QVariantMap& context) override
    {
        sent.push({message.toString(), context});
    }
};

// The offline history service as the engine sees it, with a channel that only records.
struct FakeHistory : QObject, OfflineHistoryProtocol {
    // Atomic because the test flips it while the engine may read it from another thread.
    std::atomic<bool> now{false};
    std::shared_ptr<core::IOLayerImpl> layer = std::make_shared<core::IOLayerImpl>();
    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
    // Whatever the engine sends through this layer lands in the recorder, separate from the
    // engine's own channel. A test can therefore tell which of the two channels a text took.
    FakeHistory() { layer->setSender(sender); }
    bool useNowSip() const override { return now.load(); }
    std::shared_ptr<core::IOLayer> sipMessagesIOLayer() const override { return layer; }
};

// Gives each test a freshly booted engine on loopback with its own port, and an item recorder
// hooked into its incoming path. Tests add their accounts themselves, because some of them need an
// engine without one.
class SipMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The address, DNS choice and port are stored before SipBoot is created and run, so that
        // the engine comes up with them rather than with values left from an earlier test.
        setDefault("boundAddr", "127.0.0.1");
        setDefault("useSystemDNS", true);
        platform::UserDefaults::standard().removeObject("offlineHistory");
        port = testing_support::freeSipPort();
        // A fatal failure here skips the test body but not TearDown, which then runs with boot
        // still null; reset() accepts that.
        ASSERT_GT(port, 0);
        setDefault("sipPort", port);
        boot = std::make_unique<SipBoot>();
        boot->bootSetup({});
        boot->bootBind({});
        // Static entry points such as sendSMS take no engine argument and look it up under this
        // key. Without the registration a send ends in the error that the test without an engine
        // provokes.
        core::Askable::registerConstValue(boot->sipManager(), sip::kSipManagerInstance.text());
        ASSERT_TRUE(engine().start());
        engine().sipMessagesIOLayer()->addInModule(recorder);
    }
    void TearDown() override
    {
        // The key is withdrawn before the engine is destroyed, so that no lookup can hand out an
        // engine on its way down.
        core::Askable::unregisterKey(sip::kSipManagerInstance);
        boot.reset();
        platform::UserDefaults::standard().removeObject("offlineHistory");
    }

    SIP& engine() { return *boot->sipManager(); }
    // The cast gives null if the channel's sender is of another type, and callers dereference the
    // result at once. It reaches the engine's own channel, not that of a history service.
    std::shared_ptr<SipSmsSender> sender()
    {
        return std::dynamic_pointer_cast<SipSmsSender>(engine().sipMessagesIOLayer()->sender());
    }

    // An account lives in two places: the stack gives it an index, and the account table ties that
    // index to the uid and its settings. Both are filled here, in this order, because the table
    // entry needs the index. For example, the first account added gets index 0, whatever its uid
    // is.
    int addAccount(int uid, const stack::AccountConfig& config, const QVariantMap& settings, bool makeDefault = true)
    {
        int index = -1;
        // Starting from Unknown makes the check for Success fail too if the closure never ran.
        // Index likewise stays at -1 unless the stack assigns one.
        stack::Status status = stack::Status::Unknown;
        EXPECT_TRUE(engine().withEndpoint(
            [&](stack::Endpoint& endpoint) { return status = endpoint.addAccount(config, makeDefault, &index); }));
        EXPECT_EQ(status, stack::Status::Success);
        engine().accountTable()->add(std::make_shared<SipAccount>(uid, index, settings));
        return index;
    }
    // An account that does not register, for requests straight to a peer.
    int addPlainAccount(int peerPort = 0)
    {
        stack::AccountConfig config;
        config.id = QStringLiteral("sip:alice@127.0.0.1");
        // The credentials matter even without registration: they let the stack answer the first
        // challenge in message_407_twice.xml.
        config.credentials = {stack::Credential{QStringLiteral("*"), QStringLiteral("Digest"), "alice", "secret"}};
        // The port is used when a bare name is completed to an address. It may stay 0 where tests
        // pass full URIs as destinations.
        return addAccount(1, config, {{"username", "alice"}, {"server", "127.0.0.1"}, {"port", peerPort}});
    }

    // Only prepares the message; the caller may still change sender, method or account before
    // calling send(). The caller also keeps the states object, which it waits on afterwards.
    std::shared_ptr<SipMessage> message(const QString& destination, const QString& body,
                                        const std::shared_ptr<StateLog>& states)
    {
        auto sms = std::make_shared<SipMessage>();
        sms->setDestination(destination);
        sms->setBody(body);
        sms->setDelegate(states);
        return sms;
    }

    // Returns void because the ASSERT macros leave the function with a plain return. The peer has
    // to be listening before a message is sent to it.
    static void startPeer(Sipp& peer)
    {
        QString error;
        ASSERT_TRUE(peer.start(&error)) << error.toStdString();
    }

    int port = 0;
    // Built with the fixture and thus before SetUp boots the engine, so lines logged during
    // startup are captured as well.
    LogCapture log;
    std::unique_ptr<SipBoot> boot;
    std::shared_ptr<ItemRecorder> recorder = std::make_shared<ItemRecorder>();
};

// Runs one scripted peer per final answer and follows the message from send() to its last state.
// Any 2xx tried here counts as delivered, so 202 ends like 200, while 404 and a repeated 407 end
// as not delivered.
TEST_F(SipMessageTest, FinalAnswersOfAPeerGiveTheDeliveryState)
{
    struct Case {
        const char* scenario;
        QString final;
        int code;
    };
    const Case cases[] = {
        {"message_200.xml", kSipMessageDelivered, 200},
        {"message_202.xml", kSipMessageDelivered, 202},
        {"message_404.xml", kSipMessageNotDelivered, 404},
        // The stack answers the first challenge; a second one ends it.
        {"message_407_twice.xml", kSipMessageNotDelivered, 407},
    };
    addPlainAccount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Sipp peer(QString::fromLatin1(c.scenario));
        startPeer(peer);
        auto states = std::make_shared<StateLog>();
        auto sms = message(peer.uri("bob"), "are you there", states);
        ASSERT_TRUE(sms->send());
        ASSERT_TRUE(states->waitFinal(10000)) << states->all().join(' ').toStdString();
        // The full list is compared, so a state that is skipped, repeated or out of order fails
        // too, not just a wrong ending.
        EXPECT_EQ(states->all(), (QStringList{kSipMessageWillSend, kSipMessageSending, kSipMessageSent, c.final}));
        EXPECT_EQ(sms->lastStatusCode(), c.code);
        // SIPp's exit code 0 confirms that the exchange also ran as scripted from the peer's side.
        EXPECT_EQ(peer.waitFinished(10000), 0) << peer.output().toStdString();
    }
}

// Sets both kinds of Call-ID to show which one wins: the call's id call-77 replaces ignored-1, in
// the message object and on the wire.
TEST_F(SipMessageTest, InfoAndTheCallsCallIdAreUsedWhenAsked)
{
    addPlainAccount();
    Sipp peer(QStringLiteral("info_200.xml"));
    startPeer(peer);
    auto states = std::make_shared<StateLog>();
    auto sms = message(peer.uri("bob"), "Signal=5", states);
    sms->setMethodType(kSipMessageMethodInfo);
    sms->setCallid("ignored-1");
    sms->setCallCallId("call-77");
    ASSERT_TRUE(sms->send());
    ASSERT_TRUE(states->waitFinal(10000));
    EXPECT_EQ(states->all().last(), kSipMessageDelivered);
    EXPECT_EQ(sms->callid(), QVariant("call-77"));
    EXPECT_EQ(peer.waitFinished(10000), 0);
    EXPECT_TRUE(peer.output().contains("INFO sip:bob@127.0.0.1")) << peer.output().toStdString();
    EXPECT_TRUE(peer.output().contains("Call-ID: call-77"));
}

// The peer takes the message but never answers, so the ending must come from the sender's own time
// limit. The message is sent through the sender directly, since the test also inspects its list of
// pending messages.
TEST_F(SipMessageTest, NoAnswerEndsNotDeliveredAtTheTimeLimitAndLeavesThePendingList)
{
    Sipp peer(QStringLiteral("message_unanswered.xml"));
    startPeer(peer);
    addPlainAccount();
    Announcements announced;
    QElapsedTimer clock;
    clock.start();
    sender()->ioSend("anyone?", {{"des", peer.uri("bob")}, {"call_idStr", "silent-1"}});
    // This copy of the list is taken while the message is pending. It keeps the entry reachable
    // for the status check below, after the sender has dropped it from its own list.
    const auto pending = sender()->smses();
    ASSERT_EQ(pending.size(), 1u);
    ASSERT_TRUE(announced.wait(1, 8000));
    // The lower bound rules out an immediate failure, such as a refused destination, and the upper
    // bound a limit that fires late. The wait of 8000 ms is longer than the upper bound, so a
    // slightly late result is reported here with its time.
    EXPECT_GE(clock.elapsed(), 4500);
    EXPECT_LE(clock.elapsed(), 7000);
    EXPECT_EQ(announced.at(0).name, kMessageNotDelivered);
    EXPECT_EQ(announced.at(0).userInfo, (QVariantMap{{"Call-ID", "silent-1"}}));
    // 408 is SIP's Request Timeout. The peer sent no answer, so this code was set on the engine's
    // side.
    EXPECT_EQ(pending.front()->lastStatusCode(), 408);
    EXPECT_TRUE(sender()->smses().empty());
}

TEST_F(SipMessageTest, ABareNumberIsCompletedAndTheGeneratedCallIdIsAnnouncedEvenInHistoryModeWithoutService)
{
    // History mode on, but no history service: the engine's own channel sends.
    setDefault("offlineHistory", QVariantMap{{"messages", true}});
    Sipp peer(QStringLiteral("message_200.xml"));
    startPeer(peer);
    addPlainAccount(peer.port());
    Announcements announced;
    SipSmsSender::sendSMS("hello bob", "bob");
    ASSERT_TRUE(announced.wait(1, 10000));
    EXPECT_EQ(announced.at(0).name, kMessageDelivered);
    // No Call-ID was passed, so the test cannot know it beforehand. It is read from the
    // notification and then looked for in what the peer received, which proves that both carry the
    // same id.
    const QString callId = announced.at(0).userInfo.value("Call-ID").toString();
    EXPECT_FALSE(callId.isEmpty());
    EXPECT_EQ(peer.waitFinished(10000), 0);
    const QString wire = peer.output();
    EXPECT_TRUE(wire.contains(QStringLiteral("MESSAGE sip:bob@127.0.0.1:%1").arg(peer.port()))) << wire.toStdString();
    EXPECT_TRUE(wire.contains("Call-ID: " + callId)) << wire.toStdString();
    EXPECT_TRUE(sender()->smses().empty());
}

// Each case breaks one input and leaves the others valid, so the logged reason can be tied to that
// input. An empty sender and account index -1 leave the choice to the default account.
TEST_F(SipMessageTest, BadInputIsRefusedBeforeTheWire)
{
    addPlainAccount();
    // No peer is started for this address, because each case has to end before anything is sent.
    const QString peer = QStringLiteral("sip:bob@127.0.0.1:9");
    struct Case {
        const char* name;
        QString destination;
        QString from;
        QString body;
        int accountIndex;
        QString logged;
    };
    // The lengths are picked against the limits: 4 + 300 + 10 characters make an address of 314,
    // over 255, and a body of 24000 bytes is one more than the 23999 allowed. Index 7 has no
    // settings because the test adds a single account.
    const Case cases[] = {
        {"empty destination", "", "", "hi", -1, "Can't find destination"},
        {"sender no SIP address", peer, "not an address", "hi", -1, "sender is no SIP address"},
        {"destination no SIP address", "201@pbx@pbx2", "", "hi", -1, "gives no SIP address"},
        {"overlong destination", "sip:" + QString(300, 'b') + "@127.0.0.1", "", "hi", -1, "longer than 255, refused"},
        {"overlong sender", peer, "sip:" + QString(300, 'a') + "@127.0.0.1", "hi", -1, "sender is no SIP address"},
        {"overlong body", peer, "", QString(24000, 'x'), -1, "message body of 24000 bytes is longer than 23999"},
        {"account without settings", peer, "", "hi", 7, "Cant find settings for acc = 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log per case lets the count of exactly 1 below refer to this case alone.
        log.clear();
        auto states = std::make_shared<StateLog>();
        auto sms = message(c.destination, c.body, states);
        sms->setFrom(c.from);
        sms->setPjsipAccIndex(c.accountIndex);
        // send() still returns true for bad input: the refusal comes later, as the error state. A
        // caller that looks at the return value alone would miss it.
        ASSERT_TRUE(sms->send());
        ASSERT_TRUE(states->waitFinal(5000));
        // The sent state is absent here, which together with the missing "sent to" line shows that
        // the message stopped before the stack.
        EXPECT_EQ(states->all(), (QStringList{kSipMessageWillSend, kSipMessageSending, kSipMessageError}));
        EXPECT_EQ(linesWith(log, c.logged), 1) << log.messages().join('\n').toStdString();
        EXPECT_EQ(linesWith(log, " sent to "), 0);
    }
}

TEST_F(SipMessageTest, WithoutDefaultAccountOrEngineNothingIsSent)
{
    Announcements announced;
    // The caller gave no Call-ID and none was made: the entry holds the null object.
    SipSmsSender::sendSMS("hi", "bob");
    ASSERT_TRUE(announced.wait(1, 5000));
    EXPECT_EQ(announced.at(0).name, kMessageNotDelivered);
    ASSERT_TRUE(announced.at(0).userInfo.contains("Call-ID"));
    EXPECT_TRUE(announced.at(0).userInfo.value("Call-ID").isNull());
    EXPECT_TRUE(linesWith(log, "Invalid acc_index"));

    core::Askable::unregisterKey(sip::kSipManagerInstance);
    auto states = std::make_shared<StateLog>();
    auto sms = message("sip:bob@127.0.0.1", "hi", states);
    // Without an engine the failure is immediate: send() returns false and the error state comes
    // alone, with no will-send before it. This differs from bad input, which is accepted first and
    // refused afterwards.
    EXPECT_FALSE(sms->send());
    EXPECT_EQ(states->all(), QStringList{kSipMessageError});
    EXPECT_TRUE(linesWith(log, "Askable not returning SIP instance"));
    // Registered again because the next sendSMS needs to find the engine in order to fail for the
    // reason under test, the absent account.
    core::Askable::registerConstValue(boot->sipManager(), sip::kSipManagerInstance.text());

    // The always-online registration of an account that is not there.
    SipSmsSender::sendSMS("hi", "bob", nullptr, "sub-1", {{"useSubAccount", true}});
    // Two, not one, because the log still holds the notification of the first send.
    ASSERT_TRUE(announced.wait(2, 5000));
    EXPECT_EQ(announced.at(1).name, kMessageNotDelivered);
    EXPECT_EQ(announced.at(1).userInfo, (QVariantMap{{"Call-ID", "sub-1"}}));
    EXPECT_TRUE(linesWith(log, "no account for sending message"));
}

TEST_F(SipMessageTest, ACommandFromAForeignHostIsNotRoutedAndKeptFromTheChat)
{
    const int alice = addPlainAccount();
    // SIPp plays the sender here: it calls the user alice at the engine's port with a command
    // text, without being the account's proxy.
    Sipp foreign(QStringLiteral("message_command_uac.xml"),
                 {QStringLiteral("-s"), QStringLiteral("alice"), QStringLiteral("127.0.0.1:%1").arg(port)});
    startPeer(foreign);
    ASSERT_EQ(foreign.waitFinished(10000), 0) << foreign.output().toStdString();
    ASSERT_TRUE(testing_support::waitUntil([&] { return linesWith(log, "is not from the account's server"); }, 5000))
        << log.messages().join('\n').toStdString();
    EXPECT_TRUE(linesWith(log, "kept from the chat"));
    EXPECT_TRUE(recorder->all().empty());

    // So a server command of the account has nowhere to go.
    Announcements announced;
    // The context names the account and the command chain but no destination, so the address can
    // come only from a learnt route. The refused command above must not have left one.
    QVariantMap context{{"pj_accId_Str", alice}, {"chID", kServerCommandChain}, {"call_idStr", "fetch-1"}};
    engine().sipMessagesIOLayer()->sendMessage("MESSAGE: GET SMS", context);
    ASSERT_TRUE(announced.wait(1, 5000));
    EXPECT_EQ(announced.at(0).name, kMessageNotDelivered);
    EXPECT_TRUE(linesWith(log, "Can't find destination"));
}

TEST_F(SipMessageTest, AServerCommandFromTheAccountServerIsAnsweredOnItsRoute)
{
    // SIPp is the account's proxy and asserts the command server's identity.
    Sipp server(QStringLiteral("message_command_server.xml"),
                {QStringLiteral("-s"), QStringLiteral("alice"), QStringLiteral("127.0.0.1:%1").arg(port)});
    // The port is fixed before SIPp starts because the account needs it in its proxy address, and
    // the account must exist before SIPp sends its command.
    const int proxyPort = server.choosePort();
    ASSERT_GT(proxyPort, 0);
    stack::AccountConfig config;
    config.id = QStringLiteral("sip:alice@127.0.0.1");
    config.proxies = {QStringLiteral("sip:127.0.0.1:%1;lr").arg(proxyPort)};
    const int alice = addAccount(
        1, config, {{"username", "alice"}, {"server", "127.0.0.1"}, {"commandServer", "sip:cmd@127.0.0.1"}});
    QList<QVariantMap> channelReady;
    const quint64 observer = core::NotificationCenter::defaultCenter().addObserver(
        kSmsCommandUriNotification, nullptr, [&](const core::Notification& n) { channelReady << n.userInfo; });
    // Covers the early returns of the ASSERT macros: the lambda writes to a local list and must
    // not outlive it.
    const auto stopObserving = qScopeGuard([&] { core::NotificationCenter::defaultCenter().removeObserver(observer); });
    startPeer(server);
    // The route is learnt and the command kept from the chat on threads of their own.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return linesWith(log, "route for server") && linesWith(log, "kept from the chat"); }, 10000))
        << server.output().toStdString();
    EXPECT_TRUE(recorder->all().empty());
    // The list is a plain QList without a lock, so the observer is taken off before the list is
    // read.
    core::NotificationCenter::defaultCenter().removeObserver(observer);
    ASSERT_EQ(channelReady.size(), 1);
    // SIPp chooses the Call-ID, so it is taken from the notification. The value is then tested for
    // real by the log line and by the delivery notification of the fetch.
    const QString callId = channelReady[0].value("callId").toString();
    const QString dest = QStringLiteral("sip:cmd@127.0.0.1:%1").arg(server.port());
    EXPECT_EQ(channelReady[0], (QVariantMap{{"pj_accId", alice}, {"callId", callId}, {"dest", dest}}));
    EXPECT_EQ(
        linesWith(log,
                  QStringLiteral("Map pj_accId:%1 route for server (callID:%2, to:%3)").arg(alice).arg(callId, dest)),
        1);

    Announcements announced;
    // Neither a destination nor a Call-ID is given. Both have to come from the route learnt for
    // this account.
    QVariantMap context{{"pj_accId_Str", alice}, {"chID", kServerCommandChain}};
    engine().sipMessagesIOLayer()->sendMessage("MESSAGE: GET SMS", context);
    ASSERT_TRUE(announced.wait(1, 10000));
    EXPECT_EQ(announced.at(0).name, kMessageDelivered);
    EXPECT_EQ(announced.at(0).userInfo, (QVariantMap{{"Call-ID", callId}}));
    // The server saw the fetch in its own call: same Call-ID.
    EXPECT_EQ(server.waitFinished(10000), 0) << server.output().toStdString();
}

// The account's outbound proxy is a socket of the test; a MESSAGE with the proxy's Via and the
// command server's From is a command only when it comes from the proxy and the proxy asserts the
// command server ("commandServer") for it.
TEST_F(SipMessageTest, AServerCommandIsTheOperatorsOnlyFromTheProxyAssertingTheCommandServer)
{
    QUdpSocket proxy;
    QUdpSocket stranger;
    // Port 0 lets the system pick a free port, so the account can be configured only after the
    // bind.
    ASSERT_TRUE(proxy.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(stranger.bind(QHostAddress::LocalHost, 0));
    const QByteArray proxyPort = QByteArray::number(proxy.localPort());
    stack::AccountConfig config;
    config.id = QStringLiteral("sip:alice@127.0.0.1");
    config.proxies = {QStringLiteral("sip:127.0.0.1:%1;lr").arg(proxy.localPort())};
    const int alice = addAccount(
        1, config, {{"username", "alice"}, {"server", "127.0.0.1"}, {"commandServer", "sip:cmd@127.0.0.1"}});
    // Posted on the stack's thread.
    testing_support::EventLog<QVariantMap> routes;
    const quint64 observer = core::NotificationCenter::defaultCenter().addObserver(
        kSmsCommandUriNotification, nullptr, [&](const core::Notification& n) { routes.push(n.userInfo); });
    // Also when an assertion ends the test early: the observer writes into this frame.
    const auto stopObserving = qScopeGuard([&] { core::NotificationCenter::defaultCenter().removeObserver(observer); });
    const QByteArray body = "RIZIDEZ_COMMAND : Message : Command\r\nRIZIDEZ_COMMAND : Account state : 7\r\n";
    // Sends one MESSAGE from the given socket and returns the first datagram that reaches the
    // proxy, or an empty array if none comes within five seconds. Sender, Call-ID and asserted
    // identity are the only things that vary.
    const auto send = [&](QUdpSocket& from, const QByteArray& callId, const QByteArray& asserted) {
        // The branch contains the Call-ID, so each request is a transaction of its own and not a
        // retransmission of the previous one. The Via has no rport, which is why an answer to the
        // stranger's request arrives at the proxy's port as well.
        const QByteArray request = "MESSAGE sip:alice@127.0.0.1:" + QByteArray::number(port)
            + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + proxyPort + ";branch=z9hG4bK" + callId
            + "\r\nFrom: <sip:cmd@127.0.0.1>;tag=t" + callId + "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: " + callId
            + "\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\n"
            + (asserted.isEmpty() ? QByteArray() : "P-Asserted-Identity: " + asserted + "\r\n")
            + "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        from.writeDatagram(request, QHostAddress::LocalHost, quint16(port));
        // The answer goes where the Via says: to the proxy.
        QByteArray answer;
        while (answer.isEmpty() && proxy.waitForReadyRead(5000)) {
            answer.resize(int(proxy.pendingDatagramSize()));
            proxy.readDatagram(answer.data(), answer.size());
        }
        return answer;
    };
    struct Case {
        const char* name;
        QUdpSocket* from;
        QByteArray callId, asserted;
    };
    const Case refused[] = {
        {"another address with the proxy's Via and the command server's From and identity", &stranger, "forged-1",
         "<sip:cmd@127.0.0.1>"},
        {"another customer of the proxy", &proxy, "customer-1", "<sip:mallory@127.0.0.1>"},
        {"through the proxy, nothing asserted", &proxy, "unasserted-1", ""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // The same line is logged for each refused case, so its mere presence would prove nothing
        // after the first one. The wait is for the count to rise, from 0 to 1, then 1 to 2, then 2
        // to 3.
        const int before = linesWith(log, "is not from the account's server: not routed");
        // A refused command is still answered with 200, so the answer tells nothing about routing.
        // The log and the empty route list do.
        EXPECT_TRUE(send(*c.from, c.callId, c.asserted).startsWith("SIP/2.0 200"));
        ASSERT_TRUE(testing_support::waitUntil(
            [&] { return linesWith(log, "is not from the account's server: not routed") > before; }, 5000));
    }
    EXPECT_EQ(routes.size(), 0u);
    EXPECT_TRUE(recorder->all().empty());

    // The display name in the asserted identity must not disturb the match, because the address
    // alone equals the configured command server.
    EXPECT_TRUE(send(proxy, "command-1", "\"Operator\" <sip:cmd@127.0.0.1>").startsWith("SIP/2.0 200"));
    ASSERT_TRUE(routes.waitForCount(1, 5000));
    EXPECT_EQ(
        routes.snapshot(),
        (std::vector<QVariantMap>{{{"pj_accId", alice}, {"callId", "command-1"}, {"dest", "sip:cmd@127.0.0.1"}}}));
    // The account's command now goes out through the proxy in the command's Call-ID.
    Announcements announced;
    QVariantMap fetchContext{{"pj_accId_Str", alice}, {"chID", kServerCommandChain}};
    engine().sipMessagesIOLayer()->sendMessage("MESSAGE: GET SMS", fetchContext);
    QByteArray fetch;
    // Other datagrams may reach the proxy socket first, so reading goes on until the fetch appears
    // or nothing has come for five seconds.
    while (!fetch.contains("GET SMS") && proxy.waitForReadyRead(5000)) {
        fetch.resize(int(proxy.pendingDatagramSize()));
        proxy.readDatagram(fetch.data(), fetch.size());
    }
    EXPECT_TRUE(fetch.startsWith("MESSAGE sip:cmd@127.0.0.1")) << fetch.toStdString();
    EXPECT_TRUE(fetch.contains("Call-ID: command-1")) << fetch.toStdString();
    // The command server takes it: the fetch is delivered.
    QByteArray ok = "SIP/2.0 200 OK\r\n";
    // An answer has to repeat these headers of the request, or the stack cannot match it to the
    // waiting transaction. Splitting at the line feed leaves a carriage return on each line;
    // trimmed() removes it before a full line end is added.
    for (const QByteArray& line : fetch.split('\n'))
        for (const char* name : {"Via:", "From:", "To:", "Call-ID:", "CSeq:"})
            if (line.startsWith(name))
                ok += line.trimmed() + "\r\n";
    proxy.writeDatagram(ok + "Content-Length: 0\r\n\r\n", QHostAddress::LocalHost, quint16(port));
    ASSERT_TRUE(announced.wait(1, 5000));
    EXPECT_EQ(announced.at(0).name, kMessageDelivered);
}

// Each MESSAGE gets its answer before it is taken: text (markup included, as written) 200, a
// delivery notification (of a message not ours) 200 without reaching the chat, another type 415
// with what is taken instead, a text that is no UTF-8 400.
TEST_F(SipMessageTest, EveryReceivedMessageGetsItsAnswerAndOnlyTextsReachTheChat)
{
    addPlainAccount();
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    struct Case {
        const char* name;
        QByteArray contentType, body, answer;
        bool shown;
    };
    // The last body ends in the byte C3, which opens a two-byte UTF-8 sequence that is never
    // completed, so the text is invalid although "ok" before it is fine. Of the four cases only
    // the markup is meant to be shown.
    const Case cases[] = {
        {"markup", "text/plain", "<b>x</b> <img src=x>", "SIP/2.0 200", true},
        {"delivery notification", "message/imdn+xml",
         "<?xml version=\"1.0\"?><imdn "
         "xmlns=\"urn:ietf:params:xml:ns:imdn\"><message-id>TuatTRMRcz2G4quicOw2XFGS</message-id>"
         "<delivery-notification><status><delivered/></status></delivery-notification></imdn>",
         "SIP/2.0 200", false},
        {"another type", "application/octet-stream", "\x01\x02", "SIP/2.0 415", false},
        {"invalid UTF-8", "text/plain", "ok\xc3", "SIP/2.0 400", false},
    };
    int callNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Call-ID per case also gives a new branch and tag, so the stack does not take the
        // next request for a repeat of the last.
        const QByteArray callId = "types-" + QByteArray::number(++callNumber);
        const QByteArray request = "MESSAGE sip:alice@127.0.0.1:" + QByteArray::number(port)
            + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(peer.localPort()) + ";rport;branch=z9hG4bK"
            + callId + "\r\nFrom: <sip:bob@127.0.0.1>;tag=t" + callId + "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: "
            + callId + "\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\nContent-Type: " + c.contentType
            + "\r\nContent-Length: " + QByteArray::number(c.body.size()) + "\r\n\r\n" + c.body;
        peer.writeDatagram(request, QHostAddress::LocalHost, quint16(port));
        QByteArray answer;
        while (answer.isEmpty() && peer.waitForReadyRead(5000)) {
            answer.resize(int(peer.pendingDatagramSize()));
            peer.readDatagram(answer.data(), answer.size());
        }
        EXPECT_TRUE(answer.startsWith(c.answer)) << answer.left(60).toStdString();
        // Only the refusal of a content type has to name the accepted ones, so the Accept headers
        // are checked for the 415 case alone.
        if (c.answer.endsWith("415")) {
            EXPECT_TRUE(answer.contains("Accept: text/plain\r\n")) << answer.toStdString();
            EXPECT_TRUE(answer.contains("Accept: message/imdn+xml\r\n")) << answer.toStdString();
        }
    }
    ASSERT_TRUE(
        testing_support::waitUntil([&] { return linesWith(log, "is a delivery notification, not a text"); }, 5000));
    // The answer goes out before the text is handed on, so having the answer does not mean that
    // the recorder has the item yet. Both waits come before the final count, which would otherwise
    // be taken too early.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !recorder->all().empty(); }, 5000));
    const auto shown = recorder->all();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().first, "<b>x</b> <img src=x>");
}

// The text handler's part: each text to the store, a refusal told back to the transport.
struct StoringModule : core::IOInModule {
    bool processIn(const QString& item, QVariantMap& context, core::IOLayer& layer) override
    {
        // The shared dictionary is the way back to the transport, which reads from it whether the
        // text was stored. It can be absent, and then there is nowhere to report a refusal.
        const auto shared = core::sharedDictOf(context.value(core::kSharedContextKey));
        // The store is called first and the dictionary tested second, so the text is stored even
        // when there is no shared dictionary.
        if (!layer.inSink()->ioStoreMessage(item) && shared)
            shared->insert(core::kNotStoredKey, true);
        // Returns true after a refusal as well: the failure travels in the shared dictionary, not
        // in the return value.
        return true;
    }
    qint64 priority() const override { return 8500; }
};

// Holds the store's commit at a gate and checks that the sender hears nothing until the gate
// opens. The answer then depends on how the store fared.
TEST_F(SipMessageTest, AMessageIsAnsweredOnlyOnceItsStoreCommittedIt)
{
    addPlainAccount();
    auto store = std::make_shared<sip_test::GatedStore>();
    // StoringModule reaches the store through the layer's sink, so the sink has to be in place
    // before the first request arrives.
    engine().sipMessagesIOLayer()->setInSink(store);
    engine().sipMessagesIOLayer()->addInModule(std::make_shared<StoringModule>());
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    struct Case {
        const char* name;
        bool commits, refusesRows;
        QByteArray answer;
        int seen; // times the store was handed the text
    };
    // A failed commit or a refused row gets a 500 at once: a sender left without an answer
    // would retransmit for half a minute before it knew.
    const Case cases[] = {
        {"committed", true, false, "SIP/2.0 200", 1},
        {"the commit fails", false, false, "SIP/2.0 500", 1},
        {"the row is refused", true, true, "SIP/2.0 500", 0},
    };
    int callNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The engine uses the store from its own side, so the settings are changed under the
            // store's mutex. The inner braces release it before the request goes out; otherwise
            // the store would wait for the test.
            std::lock_guard lock(store->mutex);
            store->commits = c.commits;
            store->refusesRows = c.refusesRows;
        }
        const QByteArray callId = "held-" + QByteArray::number(++callNumber);
        const QByteArray request = "MESSAGE sip:alice@127.0.0.1:" + QByteArray::number(port)
            + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(peer.localPort()) + ";rport;branch=z9hG4bK"
            + callId + "\r\nFrom: <sip:bob@127.0.0.1>;tag=t" + callId
            + "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: " + callId
            + "\r\nCSeq: 7 MESSAGE\r\nMax-Forwards: 70\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\n"
            + "text";
        peer.writeDatagram(request, QHostAddress::LocalHost, quint16(port));
        // Makes sure that the text has reached the store before silence is tested. Otherwise the
        // missing answer could merely mean that the request had not been handled yet.
        ASSERT_TRUE(store->waitAtGate());
        // A retransmission while the commit is under way is the same transaction: no second
        // delivery, and still no answer.
        peer.writeDatagram(request, QHostAddress::LocalHost, quint16(port));
        // Half a second of silence is the expected result here, so this wait runs its full length
        // in a passing test.
        EXPECT_FALSE(peer.waitForReadyRead(500)) << "answered before the commit ended";
        store->release();
        QByteArray answer;
        while (answer.isEmpty() && peer.waitForReadyRead(5000)) {
            answer.resize(int(peer.pendingDatagramSize()));
            peer.readDatagram(answer.data(), answer.size());
        }
        EXPECT_TRUE(answer.startsWith(c.answer)) << answer.left(60).toStdString();
        std::lock_guard lock(store->mutex);
        // The refused row counts 0 although commits is true, because the row never got as far as
        // being stored. The failed commit counts 1: the text was handed over and the failure came
        // afterwards.
        EXPECT_EQ(store->stored.size(), c.seen);
        // The list is emptied so that the next case counts its own text alone.
        store->stored.clear();
    }
    // Checks that no message is left waiting for its store once the cases are through.
    ASSERT_TRUE(engine().waitForStoredMessages(5000));
}

TEST_F(SipMessageTest, HistoryModeSendsThroughTheHistoryServiceAndLeavesIncomingTextsToIt)
{
    // The service is registered and the setting is on, and both are needed: the earlier test with
    // the setting alone sends over the engine's own channel.
    auto history = std::make_shared<FakeHistory>();
    core::Askable::registerConstValue(history, sip::kOfflineHistoryMgrInstance.text());
    setDefault("offlineHistory", QVariantMap{{"messages", true}});
    // The message is handed straight to the engine below, so this test needs neither a socket nor
    // an account.
    stack::IncomingMessage incoming;
    incoming.from = "<sip:bob@127.0.0.1>";
    incoming.to = "<sip:alice@127.0.0.1>";
    incoming.body = "from bob";
    incoming.callId = "in-1";
    incoming.account = 0;

    SipSmsSender::sendSMS("via history", "bob", nullptr, "h-1", {{"pk", 42}});
    // Read without a wait, so the text has to reach the history channel before sendSMS returns.
    ASSERT_EQ(history->sender->sent.size(), 1u);
    const auto [text, context] = history->sender->sent.snapshot().front();
    EXPECT_EQ(text, "via history");
    // The caller's own entry, pk, is merged into the context next to the destination and the
    // Call-ID. The account index is -1 because the caller named none.
    EXPECT_EQ(context, (QVariantMap{{"des", "bob"}, {"call_idStr", "h-1"}, {"pj_accId_Str", -1}, {"pk", 42}}));
    engine().onIncomingMessage(incoming);
    EXPECT_TRUE(recorder->all().empty());

    // While a call is connected texts go over SIP again.
    history->now = true;
    // The same message is delivered a second time with only the flag changed, so the flag alone
    // accounts for the different result.
    engine().onIncomingMessage(incoming);
    ASSERT_EQ(recorder->all().size(), 1u);
    EXPECT_EQ(recorder->all().front().first, "from bob");
    Announcements announced;
    SipSmsSender::sendSMS("direct", "bob");
    ASSERT_TRUE(announced.wait(1, 5000));
    // The engine has no account, so the send fails. That failure is the proof wanted: the text
    // took the engine's own channel, and the history sender's count stays at 1.
    EXPECT_TRUE(linesWith(log, "Invalid acc_index"));
    EXPECT_EQ(history->sender->sent.size(), 1u);
    // The registration is global like that of the engine, and TearDown does not remove this one. A
    // later test would otherwise find the service.
    core::Askable::unregisterKey(sip::kOfflineHistoryMgrInstance);
}

// Two accounts of the engine registered at Kamailio, which relays MESSAGE between them.
class SipMessageKamailioTest : public SipMessageTest {
protected:
    void SetUp() override
    {
        SipMessageTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked before the proxy and the accounts are built on a half-started engine.
        if (HasFatalFailure())
            return;
        kamailio = std::make_unique<Kamailio>(QList<Kamailio::User>{{"alice", "secret"}, {"bob", "bobpass"}});
        QString error;
        ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
        // Alice goes first so that she gets index 0, which the test of uid and index relies on,
        // and uid 1 makes her the default account.
        alice = addRegistered(1, "alice", "secret");
        bob = addRegistered(2, "bob", "bobpass");
    }

    // Adds the account with registration switched on, then polls the stack until the registrar has
    // accepted it. Returning earlier would let a test send to a user whom Kamailio cannot locate
    // yet.
    int addRegistered(int uid, const QString& user, const QString& password)
    {
        stack::AccountConfig config;
        config.id = QStringLiteral("sip:%1@127.0.0.1").arg(user);
        config.registrarUri = kamailio->uri();
        config.proxies = {kamailio->uri() + QStringLiteral(";lr")};
        config.credentials = {stack::Credential{QStringLiteral("*"), QStringLiteral("Digest"), user, password}};
        config.registerOnAdd = true;
        // The last argument makes only uid 1 the default, so adding bob afterwards leaves alice as
        // the default sender.
        const int index = addAccount(
            uid, config, {{"username", user}, {"server", "127.0.0.1"}, {"port", kamailio->port()}}, uid == 1);
        const bool registered = testing_support::waitUntil(
            [&] {
                // Stays 0 if the closure does not run, which reads as not registered and leads to
                // another poll.
                int code = 0;
                (void)engine().withEndpoint([&](stack::Endpoint& e) {
                    code = e.accountInfo(index).statusCode;
                    return stack::Status::Success;
                });
                return code == 200;
            },
            10000);
        // An EXPECT, because the function returns a value and the ASSERT macros cannot be used in
        // such a function.
        EXPECT_TRUE(registered) << kamailio->output().toStdString();
        return index;
    }

    std::unique_ptr<Kamailio> kamailio;
    int alice = -1, bob = -1;
};

TEST_F(SipMessageKamailioTest, ATextWithInBandItemsArrivesAsItemsWithItsContext)
{
    Announcements announced;
    SipSmsSender::sendSMS("~[ID:ab12]~[RCPT:1]Hello bob", "bob", nullptr, "chat-1");
    ASSERT_TRUE(announced.wait(1, 10000));
    EXPECT_EQ(announced.at(0).name, kMessageDelivered) << kamailio->output().toStdString();
    // One text becomes three items, two in-band ones and the remaining words, so three entries are
    // awaited before the loop indexes them.
    ASSERT_TRUE(recorder->items.waitForCount(3, 10000));
    const auto items = recorder->all();
    // The stack writes From and To without port.
    const QString to = QStringLiteral("sip:bob@127.0.0.1");
    const QStringList expectedItems{"~[ID:ab12]", "~[RCPT:1]", "Hello bob"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].first, expectedItems[i]);
        QVariantMap context = items[i].second;
        // take() removes each entry that can be checked only loosely. What is left can then be
        // compared as a whole, so an unexpected extra entry also fails the test.
        EXPECT_TRUE(context.take("fromUri").toString().contains("<sip:alice@127.0.0.1>"));
        EXPECT_TRUE(context.take("toUri").toString().contains(to));
        // The request's own number (the stack's first, or the next after the challenge).
        EXPECT_GT(context.take("CSeq").toULongLong(), 0u);
        EXPECT_EQ(context,
                  (QVariantMap{{"from", "sip:alice@127.0.0.1"},
                               {"to", to},
                               {"displayNumber", ""},
                               {"pj_accId", bob},
                               {"msgTxt", "~[ID:ab12]~[RCPT:1]Hello bob"},
                               {"CallID", "chat-1"},
                               // Kamailio relayed it: the socket address it came from.
                               {"source", QStringLiteral("127.0.0.1:%1").arg(kamailio->port())}}));
    }
}

// Sends to alice with different hints about the sending account and reads from the received item
// which account was used.
TEST_F(SipMessageKamailioTest, AnIndexOfZeroNextToAUidSendsFromThatUidsAccount)
{
    struct Case {
        const char* name;
        QVariantMap context;
        QString sender;
    };
    // In the first case the index 0 belongs to alice, yet uid 2 decides and bob sends. With the
    // uid alone the default account sends, and an index other than 0 is taken as it stands.
    const Case cases[] = {
        {"uid 2, index 0", {{"accId_Str", 2}, {"pj_accId_Str", 0}}, "sip:bob@127.0.0.1"},
        {"uid 2, no index: the default account", {{"accId_Str", 2}}, "sip:alice@127.0.0.1"},
        {"index of bob", {{"pj_accId_Str", bob}}, "sip:bob@127.0.0.1"},
    };
    // The first case proves something only if index 0 is not bob's, so this is asserted before the
    // loop.
    ASSERT_EQ(alice, 0);
    size_t received = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap context = c.context;
        context.insert("des", "alice");
        engine().sipMessagesIOLayer()->sendMessage(QString::fromLatin1(c.name), context);
        // The recorder keeps the items of earlier cases, so the expected count grows by one per
        // case and the newest item is the last one.
        ASSERT_TRUE(recorder->items.waitForCount(++received, 10000)) << kamailio->output().toStdString();
        const auto item = recorder->all().back();
        EXPECT_EQ(item.first, QString::fromLatin1(c.name));
        EXPECT_EQ(item.second.value("from"), c.sender);
        // Each text is addressed to alice, so it arrives on her account whichever account sent it,
        // including the case where she writes to herself.
        EXPECT_EQ(item.second.value("pj_accId"), alice);
    }
}

} // namespace
