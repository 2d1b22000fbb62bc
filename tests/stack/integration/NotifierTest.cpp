/*
 * Runs the endpoint against SIPp in two roles: as a notifier answering a watcher's SUBSCRIBE, and
 * as a publisher sending presence to a server. For the watcher, Presence chooses the answer by the
 * Event header and posts the NOTIFY to the endpoint's loop, and the recorded ids tie the accepted
 * subscription to its end. For publishing, a callback logs each state with its code. The tests
 * wait for SIPp to exit with 0, then compare the whole record in order. They destroy the endpoint
 * while the listener or log it reports to still exists.
 */
#include "common/StackFixture.h"
#include "support/QtPrinters.h"

using namespace stack_test;
using testing_support::Sipp;

namespace {

// Accepts presence watchers and notifies them at once.
struct PresenceSeen {
    // The Event value of each SUBSCRIBE in order of arrival, refused ones included.
    std::vector<QString> asked;
    // Only the ids answered with 202, so that they can be compared with ended.
    std::vector<int> accepted;
    std::vector<int> ended;
};

class Presence : public stack::EndpointListener, public testing_support::EventRecorder<PresenceSeen> {
public:
    // Not owned. It must be set before a SUBSCRIBE can arrive, as accepting one posts to this
    // endpoint's loop.
    stack::Endpoint* endpoint = nullptr;
    // The return value is the status of the answer: an Event of exactly "presence" gives 202 and a
    // NOTIFY, anything else 489 and none. A SUBSCRIBE for "dialog" is thus added to asked but not
    // to accepted.
    int onIncomingSubscribe(int id, const stack::IncomingRequest& request) override
    {
        const bool take = headerOf(request) == QLatin1String("presence");
        record([&](PresenceSeen& s) {
            s.asked.push_back(headerOf(request));
            if (take)
                s.accepted.push_back(id);
        });
        if (!take)
            return 489;
        // Runs after the 202 has gone: the NOTIFY belongs to the dialog the answer made.
        EXPECT_TRUE(endpoint->loop().post([this, id] {
            EXPECT_EQ(
                endpoint->notify(id, QStringLiteral("active"), QStringLiteral("application/pidf+xml"),
                                 "<presence><tuple id=\"a\"><status><basic>open</basic></status></tuple></presence>"),
                stack::Status::Success);
        }));
        return 202;
    }
    void onIncomingSubscriptionEnded(int id) override
    {
        record([&](PresenceSeen& s) { s.ended.push_back(id); });
    }
    static QString headerOf(const stack::IncomingRequest& r)
    {
        return stack::headerValue(r.headers, QStringLiteral("Event"));
    }
};

TEST(StackNotifier, IncomingSubscribeAcceptedOrRefusedByTheEngineAndNotified)
{
    // Declared before the endpoint so that it is destroyed after it: the endpoint holds it as
    // listener, and the posted NOTIFY uses its this pointer.
    Presence presence;
    int port = 0;
    auto endpoint = makeEndpoint({}, &port);
    presence.endpoint = endpoint.get();
    endpoint->setListener(&presence);
    stack::AccountConfig me;
    me.id = QStringLiteral("sip:alice@127.0.0.1");
    ASSERT_EQ(endpoint->addAccount(me, true, nullptr), stack::Status::Success);

    // SIPp's -s sets the user part the scenario calls, here the account's alice; the last argument
    // is the endpoint's address.
    Sipp watcher(QStringLiteral("subscribe_uac.xml"),
                 {QStringLiteral("-s"), QStringLiteral("alice"), QStringLiteral("127.0.0.1:%1").arg(port)});
    QString error;
    ASSERT_TRUE(watcher.start(&error)) << error.toStdString();
    EXPECT_EQ(watcher.waitFinished(45000), 0) << watcher.output().toStdString();
    // SIPp's exit does not mean the endpoint has already reported the end of the subscription, so
    // that is waited for separately.
    ASSERT_TRUE(presence.waitFor([](const PresenceSeen& s) { return !s.ended.empty(); }, 20000));
    const PresenceSeen seen = presence.snapshot();
    // One watcher run asks twice: first for "dialog", which is refused, then for "presence". That
    // is why asked has two entries and accepted one.
    EXPECT_EQ(seen.asked, (std::vector<QString>{"dialog", "presence"}));
    ASSERT_EQ(seen.accepted.size(), 1u);
    EXPECT_EQ(seen.ended, seen.accepted);
    // An ended subscription's id is no longer known, so a late notify is refused with NotFound
    // instead of being sent.
    EXPECT_EQ(endpoint->notify(seen.accepted.front(), QStringLiteral("active"), {}, {}), stack::Status::NotFound);
    endpoint->destroy();
}

TEST(StackNotifier, PublishRefreshesByEntityTagAndIsRemoved)
{
    Sipp server(QStringLiteral("publish_uas.xml"));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    auto endpoint = makeEndpoint();
    stack::AccountConfig me;
    me.id = QStringLiteral("sip:alice@127.0.0.1");
    ASSERT_EQ(endpoint->addAccount(me, true, nullptr), stack::Status::Success);

    testing_support::EventLog<std::pair<stack::PublishState, int>> outcomes;
    stack::PublishConfig cfg;
    cfg.to = server.uri(QStringLiteral("alice"));
    cfg.body = "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\"/>";
    cfg.expiresSec = 6;
    int id = 0;
    // The callback writes to outcomes by reference, so the log must last until the endpoint is
    // destroyed. The id filled in here is what unpublish takes.
    ASSERT_EQ(endpoint->publish(
                  cfg,
                  [&](stack::PublishState state, int code) {
                      outcomes.push({state, code});
                  },
                  &id),
              stack::Status::Success);
    // Published, then refreshed one second later (6 s granted, refreshed 5 s early).
    ASSERT_TRUE(outcomes.waitForCount(2, 20000)) << server.output().toStdString();
    ASSERT_EQ(endpoint->unpublish(id), stack::Status::Success);
    // The count is cumulative: the two outcomes already logged plus the removal.
    ASSERT_TRUE(outcomes.waitForCount(3, 20000));
    EXPECT_EQ(server.waitFinished(45000), 0) << server.output().toStdString();
    EXPECT_EQ(outcomes.snapshot(),
              (std::vector<std::pair<stack::PublishState, int>>{{stack::PublishState::Published, 200},
                                                                {stack::PublishState::Refreshed, 200},
                                                                {stack::PublishState::Removed, 200}}));
    endpoint->destroy();
}

TEST(StackNotifier, PublicationRemovedBeforeItsFirstAnswerIsRemovedAtTheServer)
{
    Sipp server(QStringLiteral("publish_slow_uas.xml"));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    auto endpoint = makeEndpoint();
    stack::AccountConfig me;
    me.id = QStringLiteral("sip:alice@127.0.0.1");
    ASSERT_EQ(endpoint->addAccount(me, true, nullptr), stack::Status::Success);

    testing_support::EventLog<std::pair<stack::PublishState, int>> outcomes;
    stack::PublishConfig cfg;
    cfg.to = server.uri(QStringLiteral("alice"));
    cfg.body = "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\"/>";
    // Filled in by the time publish returns, without waiting for the server, which is what makes
    // an unpublish before the first answer possible.
    int id = 0;
    ASSERT_EQ(endpoint->publish(
                  cfg,
                  [&](stack::PublishState state, int code) {
                      outcomes.push({state, code});
                  },
                  &id),
              stack::Status::Success);
    // The server answers the first PUBLISH only after 300 ms.
    ASSERT_EQ(endpoint->unpublish(id), stack::Status::Success);
    EXPECT_EQ(server.waitFinished(45000), 0) << server.output().toStdString();
    ASSERT_TRUE(outcomes.waitForCount(1, 20000));
    // Exactly one outcome: the 200 to the first PUBLISH is not reported as Published once removal
    // has been asked for, and only the removal's own answer reaches the callback.
    EXPECT_EQ(outcomes.snapshot(),
              (std::vector<std::pair<stack::PublishState, int>>{{stack::PublishState::Removed, 200}}));
    endpoint->destroy();
}

} // namespace
