// A subscription's listener after unsubscribe: the notifier goes on sending and refreshes are
// answered, and the listener object is gone (the sanitizer sees any call that reaches it).
#include "common/StackFixture.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace stack_test;
using namespace std::chrono_literals;

namespace {

// Accepts every SUBSCRIBE; the test sends the NOTIFYs.
class Notifier : public stack::EndpointListener {
public:
    int onIncomingSubscribe(int id, const stack::IncomingRequest&) override
    {
        accepted.record([id](int& a) { a = id; });
        return 200;
    }
    testing_support::EventRecorder<int> accepted;
};

struct Watched {
    int notifies = 0;
    std::vector<stack::SubscriptionState> states;
};

class Watcher : public stack::SubscriptionListener, public testing_support::EventRecorder<Watched> {
public:
    void onSubscriptionState(int, stack::SubscriptionState state, int, const QString&) override
    {
        record([&](Watched& w) { w.states.push_back(state); });
    }
    void onNotify(int, const stack::NotifyInfo&) override
    {
        record([&](Watched& w) { ++w.notifies; });
    }
};

TEST(StackSubscriptionListener, IsNotCalledAfterUnsubscribeWhileNotifiesAndRefreshesGoOn)
{
    Notifier notifier;
    int port = 0;
    auto server = makeEndpoint({}, &port);
    server->setListener(&notifier);
    addPlainAccount(*server, QStringLiteral("bob"));
    auto client = makeEndpoint();
    addPlainAccount(*client);

    auto watcher = std::make_unique<Watcher>();
    stack::SubscriptionConfig cfg;
    cfg.to = QStringLiteral("sip:bob@127.0.0.1:%1").arg(port);
    cfg.event = QStringLiteral("presence");
    // Refreshed every second, and far from expiring when a refresh meets a NOTIFY (491).
    cfg.expiresSec = 6;
    cfg.refreshDelay = [](int) { return 1; };
    testing_support::LogCapture log;
    int id = 0;
    ASSERT_EQ(client->subscribe(cfg, watcher.get(), &id), stack::Status::Success);
    ASSERT_TRUE(notifier.accepted.waitFor([](int a) { return a != 0; }, 5000));
    const int accepted = notifier.accepted.snapshot();

    std::atomic<bool> stop{false};
    std::thread notifying([&] {
        while (!stop) {
            (void)server->notify(accepted, QStringLiteral("active"), QStringLiteral("application/pidf+xml"),
                                 "<presence/>");
            std::this_thread::sleep_for(30ms);
        }
    });
    // NOTIFYs arrive and at least one refresh was answered.
    EXPECT_TRUE(watcher->waitFor([](const Watched& w) { return w.notifies >= 20; }, 10000));
    const QString answered = QStringLiteral("subscription %1: answer 2").arg(id);
    EXPECT_TRUE(testing_support::waitUntil(
        [&] {
            const QStringList lines = log.messages();
            return std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(answered); })
                >= 2;
        },
        10000));
    ASSERT_EQ(client->unsubscribe(id), stack::Status::Success);
    // The end is reported before unsubscribe returns, once.
    const Watched seen = watcher->snapshot();
    ASSERT_FALSE(seen.states.empty());
    EXPECT_EQ(seen.states.back(), stack::SubscriptionState::Terminated);
    EXPECT_EQ(std::count(seen.states.begin(), seen.states.end(), stack::SubscriptionState::Terminated), 1);
    watcher.reset();
    std::this_thread::sleep_for(600ms);
    stop = true;
    notifying.join();
    client->destroy();
    server->destroy();
}

} // namespace
