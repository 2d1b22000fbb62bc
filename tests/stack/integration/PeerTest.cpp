/*
 * Plays an endpoint on loopback against SIPp scenarios and compares what its callbacks report with
 * what the scenario did. Two tests walk a table of cases, with a fresh peer and a fresh endpoint
 * for each row: the peer is started, the endpoint sends to its URI, and the recorded events are
 * compared with the row. The routing test turns the roles round, with SIPp sending requests to the
 * endpoint's port. Totals that must not grow any more are read after destroy, when late reports
 * would have shown.
 */
#include "common/StackFixture.h"
#include "support/QtPrinters.h"

using namespace stack_test;
using testing_support::Sipp;

namespace {

TEST(StackPager, PeerAnswering404LateOrNotAtAllGivesNotDelivered)
{
    struct Case {
        const char* scenario;
        int timeoutMs;
        int code;
    };
    // The first peer answers well inside its 5000 ms, so its own 404 comes through. In the other
    // two rows no answer arrives in time, and the expected 408 is the result of the request's
    // time-out, after 800 and 500 ms.
    const Case cases[]
        = {{"message_404.xml", 5000, 404}, {"message_silent.xml", 800, 408}, {"message_late.xml", 500, 408}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        // Declared before the endpoint and so destroyed after it, because the sink given to
        // sendRequest writes into this object.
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
        // Waits three seconds beyond the request's own limit, 3800 ms for the silent peer, so a
        // slow machine does not fail the test.
        ASSERT_TRUE(outcomes.waitCount(1, c.timeoutMs + 3000)) << peer.output().toStdString();
        EXPECT_EQ(outcomes.at(0).delivery, stack::Delivery::NotDelivered);
        EXPECT_EQ(outcomes.at(0).statusCode, c.code);
        // Retransmissions and late answers after the time-out report nothing more.
        EXPECT_FALSE(outcomes.waitCount(2, 1200));
        // Destroying ends whatever is still pending; the count after it shows that a request
        // already reported is not reported a second time.
        endpoint->destroy();
        EXPECT_EQ(outcomes.size(), 1u);
    }
}

// Kept in one struct so that a single waitFor predicate can look at states, notifies and delays
// together. Each vector holds its events in the order they were reported.
struct SubscriptionSeen {
    std::vector<stack::SubscriptionState> states;
    std::vector<stack::NotifyInfo> notifies;
    std::vector<int> delays;
};

// Turns the subscription callbacks into recorded events: the callbacks append through record,
// while the test blocks in waitFor and then copies out what it needs with get.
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
    // The member pointer picks the vector and gives T, as in get(&SubscriptionSeen::delays). The
    // lambda's deduced return type is a value, so the copy is made inside read and no reference to
    // the shared struct gets out.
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
        // Each -key pair fills a keyword of the scenario, so one scenario file serves both event
        // packages.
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
        // Replaces the endpoint's choice of refresh time: a granted 6 seconds gives 6 - 4 = 2,
        // which is the delay onRefreshScheduled must then report.
        cfg.refreshDelay = [&asked](int expires) {
            asked.push_back(expires);
            return expires - 4;
        };
        int id = 0;
        ASSERT_EQ(endpoint->subscribe(cfg, &events, &id), stack::Status::Success);
        // The answer, the NOTIFY, and one refresh two seconds later.
        ASSERT_TRUE(events.waitFor([](const SubscriptionSeen& s) { return s.delays.size() >= 2; }, 20000))
            << peer.output().toStdString();
        // One delay for the first answer and one for the refresh. A third would come about two
        // seconds later, so the copy taken right after the wait holds two.
        EXPECT_EQ(events.get(&SubscriptionSeen::delays), (std::vector<int>{2, 2}));
        auto notifies = events.get(&SubscriptionSeen::notifies);
        ASSERT_FALSE(notifies.empty());
        EXPECT_EQ(notifies.front().subscriptionState, QStringLiteral("active"));
        EXPECT_EQ(notifies.front().expires, 6);
        EXPECT_EQ(notifies.front().contentType, QString::fromLatin1(c.type));
        // Looks for the second part of the body, so a body cut off after its first part fails.
        EXPECT_TRUE(notifies.front().body.contains(c.body2)) << notifies.front().body.toStdString();

        ASSERT_EQ(endpoint->unsubscribe(id), stack::Status::Success);
        ASSERT_TRUE(events.waitFor(
            [](const SubscriptionSeen& s) {
                // The empty check comes first because back() on an empty vector is undefined.
                // Terminated has to be the latest state, not just one that was seen.
                return !s.states.empty() && s.states.back() == stack::SubscriptionState::Terminated;
            },
            20000));
        // SIPp exits with 0 when its calls ran through as scripted, so this also checks the
        // requests as the peer saw them.
        EXPECT_EQ(peer.waitFinished(45000), 0) << peer.output().toStdString();
        auto states = events.get(&SubscriptionSeen::states);
        // Unsubscribing must end in one Terminated report, and the refresh must not report Active
        // again.
        EXPECT_EQ(std::count(states.begin(), states.end(), stack::SubscriptionState::Terminated), 1);
        EXPECT_EQ(std::count(states.begin(), states.end(), stack::SubscriptionState::Active), 1);
        endpoint->destroy();
        // The hook was asked once per accepted SUBSCRIBE, with the granted expiry and not the
        // shortened delay. The vector has no lock of its own, so it is read only after destroy.
        EXPECT_EQ(asked, (std::vector<int>{6, 6}));
    }
}

// Claims message-summary NOTIFYs by returning true and declines the rest, which then go on to the
// endpoint's normal handling. Every request offered is noted in seen before the decision, so the
// test can check the order as well as the choice. There is no lock; the test reads both vectors
// after the hook is removed and the endpoint destroyed.
class TakeMessageSummary : public stack::RequestHook {
public:
    bool takeRequest(const stack::IncomingRequest& request) override
    {
        seen.push_back(request.method);
        // Both conditions are needed: a NOTIFY with another content type has to fall through to
        // the listener's onOutOfDialogNotify.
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
    // Filled in by makeEndpoint with the UDP port in use, which SIPp then takes as its target.
    int port = 0;
    auto endpoint = makeEndpoint({}, &port);
    endpoint->setListener(&recorder);
    endpoint->addRequestHook(&hook);
    addPlainAccount(*endpoint);
    // Set before the peer starts, so they are in place when its OPTIONS request arrives.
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

    // One of the two NOTIFYs was claimed here and the other reached the recorder, so neither was
    // handled twice.
    ASSERT_EQ(hook.taken.size(), 1u);
    EXPECT_TRUE(hook.taken.front().body.contains("Voice-Message: 3/10"));
    EXPECT_EQ(hook.taken.front().account, 0);
    // The hook is offered everything, the unknown method FOO included, and also the requests it
    // declines.
    EXPECT_EQ(hook.seen, (std::vector<QString>{"NOTIFY", "OPTIONS", "FOO", "NOTIFY"}));
    // The NOTIFY nobody took went to the engine, which refused it.
    ASSERT_EQ(recorder.unsolicited().size(), 1u);
    EXPECT_TRUE(recorder.unsolicited().front().from.contains(QStringLiteral("stranger")));
}

} // namespace
