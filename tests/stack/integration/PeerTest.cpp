#include "StackFixture.h"
#include "support/QtPrinters.h"

using namespace stack_test;
using testing_support::Sipp;

namespace {

// An account that does not register, for requests straight to a SIPp peer.
int addPlainAccount(stack::Endpoint& endpoint, const QString& user = QStringLiteral("alice"))
{
    stack::AccountConfig cfg;
    cfg.id = QStringLiteral("sip:%1@127.0.0.1").arg(user);
    int index = -1;
    EXPECT_EQ(endpoint.addAccount(cfg, true, &index), stack::Status::Success);
    return index;
}

TEST(StackPager, PeerAnswering404LateOrNotAtAllGivesNotDelivered)
{
    struct Case {
        const char* scenario;
        int timeoutMs;
        int code;
    };
    const Case cases[]
        = {{"message_404.xml", 5000, 404}, {"message_silent.xml", 800, 408}, {"message_late.xml", 500, 408}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Outcomes outcomes;
        Sipp peer(QString::fromLatin1(c.scenario));
        QString error;
        ASSERT_TRUE(peer.start(&error)) << error.toStdString();
        auto endpoint = makeEndpoint();
        addPlainAccount(*endpoint);
        stack::PagerRequest message;
        message.to = peer.uri(QStringLiteral("bob"));
        message.body = "are you there";
        message.timeoutMs = c.timeoutMs;
        ASSERT_EQ(endpoint->sendRequest(message, outcomes.sink()), stack::Status::Success);
        ASSERT_TRUE(outcomes.waitCount(1, c.timeoutMs + 3000)) << peer.output().toStdString();
        EXPECT_EQ(outcomes.at(0).delivery, stack::Delivery::NotDelivered);
        EXPECT_EQ(outcomes.at(0).statusCode, c.code);
        // Retransmissions and late answers after the time-out report nothing more.
        EXPECT_FALSE(outcomes.waitCount(2, 1200));
        endpoint->destroy();
        EXPECT_EQ(outcomes.size(), 1u);
    }
}

TEST(StackPager, RequestsThatCannotBeBuiltAreRefused)
{
    auto endpoint = makeEndpoint();
    Outcomes outcomes;
    stack::PagerRequest message;
    message.to = QStringLiteral("sip:bob@127.0.0.1:5");
    // No account at all, then an empty destination.
    EXPECT_EQ(endpoint->sendRequest(message, outcomes.sink()), stack::Status::InvalidOperation);
    addPlainAccount(*endpoint);
    message.to.clear();
    EXPECT_EQ(endpoint->sendRequest(message, outcomes.sink()), stack::Status::Unknown);
    message.to = QStringLiteral("not a uri");
    EXPECT_NE(endpoint->sendRequest(message, outcomes.sink()), stack::Status::Success);
    endpoint->destroy();
    EXPECT_EQ(outcomes.size(), 0u);
}

struct SubscriptionSeen {
    std::vector<stack::SubscriptionState> states;
    std::vector<stack::NotifyInfo> notifies;
    std::vector<int> delays;
};

class Events : public stack::SubscriptionListener, public testing_support::EventRecorder<SubscriptionSeen> {
public:
    void onSubscriptionState(int, stack::SubscriptionState state, int, const QString&) override
    {
        record([&](SubscriptionSeen& s) { s.states.push_back(state); });
    }
    void onNotify(int, const stack::NotifyInfo& notify) override
    {
        record([&](SubscriptionSeen& s) { s.notifies.push_back(notify); });
    }
    void onRefreshScheduled(int, int delaySec) override
    {
        record([&](SubscriptionSeen& s) { s.delays.push_back(delaySec); });
    }
    template <class T> T get(T SubscriptionSeen::*member) const
    {
        return read([&](const SubscriptionSeen& s) { return s.*member; });
    }
};

TEST(StackSubscription, SubscribesRefreshesWithTheHookDelayAndTerminates)
{
    struct Case {
        const char* event;
        const char* type;
        const char* body1;
        const char* body2;
    };
    const Case cases[] = {
        {"presence", "application/pidf+xml", "<?xml version=\"1.0\"?>",
         "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:bob@127.0.0.1\"/>"},
        {"message-summary", "application/simple-message-summary", "Messages-Waiting: yes", "Voice-Message: 2/8 (0/2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        Events events;
        Sipp peer(QStringLiteral("subscribe_uas.xml"),
                  {QStringLiteral("-key"), QStringLiteral("event"), QString::fromLatin1(c.event),
                   QStringLiteral("-key"), QStringLiteral("ctype"), QString::fromLatin1(c.type), QStringLiteral("-key"),
                   QStringLiteral("body1"), QString::fromLatin1(c.body1), QStringLiteral("-key"),
                   QStringLiteral("body2"), QString::fromLatin1(c.body2)});
        QString error;
        ASSERT_TRUE(peer.start(&error)) << error.toStdString();
        auto endpoint = makeEndpoint();
        addPlainAccount(*endpoint);
        stack::SubscriptionConfig cfg;
        cfg.to = peer.uri(QStringLiteral("bob"));
        cfg.event = QString::fromLatin1(c.event);
        cfg.expiresSec = 6;
        std::vector<int> asked;
        cfg.refreshDelay = [&asked](int expires) {
            asked.push_back(expires);
            return expires - 4;
        };
        int id = 0;
        ASSERT_EQ(endpoint->subscribe(cfg, &events, &id), stack::Status::Success);
        // The answer, the NOTIFY, and one refresh two seconds later.
        ASSERT_TRUE(events.waitFor([](const SubscriptionSeen& s) { return s.delays.size() >= 2; }, 20000))
            << peer.output().toStdString();
        EXPECT_EQ(events.get(&SubscriptionSeen::delays), (std::vector<int>{2, 2}));
        auto notifies = events.get(&SubscriptionSeen::notifies);
        ASSERT_FALSE(notifies.empty());
        EXPECT_EQ(notifies.front().subscriptionState, QStringLiteral("active"));
        EXPECT_EQ(notifies.front().expires, 6);
        EXPECT_EQ(notifies.front().contentType, QString::fromLatin1(c.type));
        EXPECT_TRUE(notifies.front().body.contains(c.body2)) << notifies.front().body.toStdString();

        ASSERT_EQ(endpoint->unsubscribe(id), stack::Status::Success);
        ASSERT_TRUE(events.waitFor(
            [](const SubscriptionSeen& s) {
                return !s.states.empty() && s.states.back() == stack::SubscriptionState::Terminated;
            },
            20000));
        EXPECT_EQ(peer.waitFinished(45000), 0) << peer.output().toStdString();
        auto states = events.get(&SubscriptionSeen::states);
        EXPECT_EQ(std::count(states.begin(), states.end(), stack::SubscriptionState::Terminated), 1);
        EXPECT_EQ(std::count(states.begin(), states.end(), stack::SubscriptionState::Active), 1);
        endpoint->destroy();
        EXPECT_EQ(asked, (std::vector<int>{6, 6}));
    }
}

class TakeMessageSummary : public stack::RequestHook {
public:
    bool takeRequest(const stack::IncomingRequest& request) override
    {
        seen.push_back(request.method);
        if (request.method == QLatin1String("NOTIFY")
            && request.contentType.contains(QLatin1String("simple-message-summary"))) {
            taken.push_back(request);
            return true;
        }
        return false;
    }
    std::vector<QString> seen;
    std::vector<stack::IncomingRequest> taken;
};

TEST(StackRouting, HookTakesRequestsFirstThenOptionsAndTheRestAnswered)
{
    Recorder recorder;
    TakeMessageSummary hook;
    int port = 0;
    auto endpoint = makeEndpoint({}, &port);
    endpoint->setListener(&recorder);
    endpoint->addRequestHook(&hook);
    addPlainAccount(*endpoint);
    endpoint->addCapability(QStringLiteral("Allow"), QStringLiteral("MESSAGE"));
    endpoint->addCapability(QStringLiteral("Accept"), QStringLiteral("text/plain"));
    endpoint->addFeatureTag(QStringLiteral("+g.test.feature"));
    EXPECT_TRUE(endpoint->capabilities(QStringLiteral("Allow")).contains(QStringLiteral("MESSAGE")));

    Sipp peer(QStringLiteral("requests_uac.xml"),
              {QStringLiteral("-s"), QStringLiteral("alice"), QStringLiteral("127.0.0.1:%1").arg(port)});
    QString error;
    ASSERT_TRUE(peer.start(&error)) << error.toStdString();
    EXPECT_EQ(peer.waitFinished(45000), 0) << peer.output().toStdString();
    endpoint->removeRequestHook(&hook);
    endpoint->destroy();

    ASSERT_EQ(hook.taken.size(), 1u);
    EXPECT_TRUE(hook.taken.front().body.contains("Voice-Message: 3/10"));
    EXPECT_EQ(hook.taken.front().account, 0);
    EXPECT_EQ(hook.seen, (std::vector<QString>{"NOTIFY", "OPTIONS", "FOO", "NOTIFY"}));
    // The NOTIFY nobody took went to the engine, which refused it.
    ASSERT_EQ(recorder.unsolicited().size(), 1u);
    EXPECT_TRUE(recorder.unsolicited().front().from.contains(QStringLiteral("stranger")));
}

TEST(StackTransports, EachTransportStandsAlone)
{
    auto endpoint = std::make_unique<stack::Endpoint>();
    ASSERT_EQ(endpoint->start(), stack::Status::Success);
    stack::TransportConfig local;
    local.boundAddress = QStringLiteral("127.0.0.1");
    local.dscp = 40;

    // TLS first, on an address this host does not have: it fails, UDP and TCP after it still
    // come up.
    stack::TransportConfig tls = local;
    tls.boundAddress = QStringLiteral("192.0.2.1");
    EXPECT_TRUE(tls.verifyServer);
    EXPECT_TRUE(tls.verifyHostName);
    EXPECT_NE(endpoint->createTransport(stack::TransportType::Tls, tls), stack::Status::Success);
    stack::TransportInfo udp, tcp, tlsInfo;
    EXPECT_EQ(endpoint->createTransport(stack::TransportType::Udp, local, &udp), stack::Status::Success);
    EXPECT_EQ(endpoint->createTransport(stack::TransportType::Tcp, local, &tcp), stack::Status::Success);
    EXPECT_GT(udp.port, 0);
    EXPECT_GT(tcp.port, 0);
    EXPECT_EQ(udp.address, QStringLiteral("127.0.0.1"));
    stack::TransportConfig outOfRange = local;
    outOfRange.port = 70000;
    EXPECT_EQ(endpoint->createTransport(stack::TransportType::Udp, outOfRange), stack::Status::InvalidArgument);
    // TLS on a free port works on its own as well.
    EXPECT_EQ(endpoint->createTransport(stack::TransportType::Tls, local, &tlsInfo), stack::Status::Success);
    auto all = endpoint->transports();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].type, stack::TransportType::Udp);
    EXPECT_EQ(all[1].type, stack::TransportType::Tcp);
    EXPECT_EQ(all[2].type, stack::TransportType::Tls);
    endpoint->destroy();
}

TEST(StackAccounts, TableHoldsEightAccountsWithSmallIndices)
{
    auto endpoint = makeEndpoint();
    std::vector<int> indices;
    for (int i = 0; i < 8; ++i)
        indices.push_back(addPlainAccount(*endpoint, QStringLiteral("user%1").arg(i)));
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    stack::AccountConfig ninth;
    ninth.id = QStringLiteral("sip:nine@127.0.0.1");
    int index = -1;
    EXPECT_EQ(endpoint->addAccount(ninth, false, &index), stack::Status::TooMany);
    EXPECT_EQ(endpoint->removeAccount(3), stack::Status::Success);
    EXPECT_FALSE(endpoint->isValidAccount(3));
    EXPECT_EQ(endpoint->addAccount(ninth, false, &index), stack::Status::Success);
    EXPECT_EQ(index, 3);
    stack::AccountConfig bad;
    bad.id = QStringLiteral("no uri");
    EXPECT_EQ(endpoint->removeAccount(7), stack::Status::Success);
    EXPECT_EQ(endpoint->addAccount(bad, false, &index), stack::Status::InvalidArgument);
    bad.id = QStringLiteral("sip:ok@127.0.0.1");
    bad.registrarUri = QStringLiteral("::not a registrar");
    EXPECT_EQ(endpoint->addAccount(bad, false, &index), stack::Status::InvalidRequestUri);
    EXPECT_EQ(endpoint->setDefaultAccount(5), stack::Status::Success);
    EXPECT_EQ(endpoint->defaultAccount(), 5);
    EXPECT_EQ(endpoint->setDefaultAccount(9), stack::Status::InvalidArgument);
    EXPECT_EQ(endpoint->setRegistration(9, stack::RegistrationAction::Renew), stack::Status::InvalidOperation);
    EXPECT_EQ(endpoint->setRegistration(0, stack::RegistrationAction::Renew),
              stack::Status::InvalidOperation); // no registrar
    EXPECT_EQ(endpoint->accountForIncoming(QStringLiteral("<sip:user6@127.0.0.1>")), 6);
    EXPECT_EQ(endpoint->accountForIncoming(QStringLiteral("sip:stranger@127.0.0.1")), 5);
    endpoint->destroy();
}

} // namespace
