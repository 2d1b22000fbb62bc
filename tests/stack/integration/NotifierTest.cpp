#include "StackFixture.h"
#include "support/QtPrinters.h"

using namespace stack_test;
using testing_support::Sipp;
using testing_support::waitUntil;

namespace {

// Accepts presence watchers and notifies them at once.
class Presence : public stack::EndpointListener {
public:
    stack::Endpoint* endpoint = nullptr;
    int onIncomingSubscribe(int id, const stack::IncomingRequest& request) override
    {
        std::lock_guard lock(mutex);
        asked.push_back(headerOf(request));
        if (headerOf(request) != QLatin1String("presence"))
            return 489;
        accepted.push_back(id);
        // Runs after the 202 has gone: the NOTIFY belongs to the dialog the answer made.
        endpoint->loop().post([this, id] {
            endpoint->notify(id, QStringLiteral("active"), QStringLiteral("application/pidf+xml"),
                             "<presence><tuple id=\"a\"><status><basic>open</basic></status></tuple></presence>");
        });
        return 202;
    }
    void onIncomingSubscriptionEnded(int id) override
    {
        std::lock_guard lock(mutex);
        ended.push_back(id);
    }
    static QString headerOf(const stack::IncomingRequest& r)
    {
        return stack::headerValue(r.headers, QStringLiteral("Event"));
    }

    std::mutex mutex;
    std::vector<QString> asked;
    std::vector<int> accepted;
    std::vector<int> ended;
};

TEST(StackNotifier, IncomingSubscribeAcceptedOrRefusedByTheEngineAndNotified)
{
    Presence presence;
    int port = 0;
    auto endpoint = makeEndpoint({}, &port);
    presence.endpoint = endpoint.get();
    endpoint->setListener(&presence);
    stack::AccountConfig me;
    me.id = QStringLiteral("sip:alice@127.0.0.1");
    ASSERT_EQ(endpoint->addAccount(me, true, nullptr), stack::Status::Success);

    Sipp watcher(QStringLiteral("subscribe_uac.xml"),
                 {QStringLiteral("-s"), QStringLiteral("alice"), QStringLiteral("127.0.0.1:%1").arg(port)});
    QString error;
    ASSERT_TRUE(watcher.start(&error)) << error.toStdString();
    EXPECT_EQ(watcher.waitFinished(45000), 0) << watcher.output().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(presence.mutex);
            return !presence.ended.empty();
        },
        20000));
    std::lock_guard lock(presence.mutex);
    EXPECT_EQ(presence.asked, (std::vector<QString>{"dialog", "presence"}));
    ASSERT_EQ(presence.accepted.size(), 1u);
    EXPECT_EQ(presence.ended, presence.accepted);
    EXPECT_EQ(endpoint->notify(presence.accepted.front(), QStringLiteral("active"), {}, {}), stack::Status::NotFound);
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

    std::mutex mutex;
    std::vector<std::pair<stack::PublishState, int>> outcomes;
    stack::PublishConfig cfg;
    cfg.to = server.uri(QStringLiteral("alice"));
    cfg.body = "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\"/>";
    cfg.expiresSec = 6;
    int id = 0;
    ASSERT_EQ(endpoint->publish(
                  cfg,
                  [&](stack::PublishState state, int code) {
                      std::lock_guard lock(mutex);
                      outcomes.emplace_back(state, code);
                  },
                  &id),
              stack::Status::Success);
    auto count = [&] {
        std::lock_guard lock(mutex);
        return outcomes.size();
    };
    // Published, then refreshed one second later (6 s granted, refreshed 5 s early).
    ASSERT_TRUE(waitUntil([&] { return count() >= 2; }, 20000)) << server.output().toStdString();
    ASSERT_EQ(endpoint->unpublish(id), stack::Status::Success);
    ASSERT_TRUE(waitUntil([&] { return count() >= 3; }, 20000));
    EXPECT_EQ(server.waitFinished(45000), 0) << server.output().toStdString();
    std::lock_guard lock(mutex);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0], std::make_pair(stack::PublishState::Published, 200));
    EXPECT_EQ(outcomes[1], std::make_pair(stack::PublishState::Refreshed, 200));
    EXPECT_EQ(outcomes[2], std::make_pair(stack::PublishState::Removed, 200));
    endpoint->destroy();
}

} // namespace
