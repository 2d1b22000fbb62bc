// The endpoint against its own stack thread: skipped work, destruction from that thread.
#include "common/StackFixture.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace stack_test;
using namespace std::chrono_literals;

namespace {

// Holds the stack thread until released (bounded, so a failing test cannot hang the suite).
class BusyStack {
public:
    explicit BusyStack(stack::Endpoint& endpoint)
    {
        EXPECT_TRUE(endpoint.loop().post([flags = flags] {
            flags->record([](Flags& f) { f.running = true; });
            (void)flags->waitFor([](const Flags& f) { return f.release; }, 20000);
        }));
        EXPECT_TRUE(flags->waitFor([](const Flags& f) { return f.running; }, 10000));
    }
    ~BusyStack()
    {
        flags->record([](Flags& f) { f.release = true; });
    }

private:
    struct Flags {
        bool running = false;
        bool release = false;
    };
    std::shared_ptr<testing_support::EventRecorder<Flags>> flags
        = std::make_shared<testing_support::EventRecorder<Flags>>();
};

TEST(StackEndpointThreads, WorkThatCannotStartInTimeAnswersTimedOut)
{
    auto endpoint = makeEndpoint();
    {
        BusyStack busy(*endpoint);
        stack::AccountConfig cfg;
        cfg.id = QStringLiteral("sip:alice@127.0.0.1");
        EXPECT_EQ(endpoint->addAccount(cfg, true, nullptr), stack::Status::TimedOut);
    }
    // Skipped, not run later.
    EXPECT_TRUE(endpoint->accounts().empty());
    endpoint->destroy();
    EXPECT_EQ(endpoint->addAccount({}, true, nullptr), stack::Status::InvalidOperation);
}

// The endpoint's own threads: its stack thread, and the thread its callbacks run on.
enum class Own { StackThread, Callback };

// Runs fn on that thread of the endpoint.
void runOn(stack::Endpoint& endpoint, Own where, std::function<void()> fn)
{
    if (where == Own::StackThread) {
        EXPECT_TRUE(endpoint.loop().post(std::move(fn)));
        return;
    }
    addPlainAccount(endpoint);
    stack::PagerRequest message;
    message.to = QStringLiteral("sip:nobody@127.0.0.1:9");
    message.body = "x";
    message.timeoutMs = 100;
    EXPECT_EQ(endpoint.sendRequest(message, [fn = std::move(fn)](const stack::PagerOutcome&) { fn(); }),
              stack::Status::Success);
}

class StackEndpointOwnThread : public testing::TestWithParam<Own> {};

TEST_P(StackEndpointOwnThread, DestroyThereIsRefused)
{
    testing_support::LogCapture log;
    auto endpoint = makeEndpoint();
    testing_support::EventRecorder<bool> done;
    runOn(*endpoint, GetParam(), [&] {
        endpoint->destroy();
        done.record([](bool& d) { d = true; });
    });
    ASSERT_TRUE(done.waitFor([](bool d) { return d; }, 5000));
    EXPECT_TRUE(endpoint->isStarted());
    EXPECT_TRUE(log.contains(
        QStringLiteral("stack endpoint: destroy refused on the stack thread; destroy it from another thread")));
    endpoint->destroy();
    EXPECT_FALSE(endpoint->isStarted());
}

// Deleted there, the endpoint still shuts down: its port becomes free.
TEST_P(StackEndpointOwnThread, DeletedThereShutsDownLater)
{
    int port = 0;
    auto endpoint = makeEndpoint({}, &port);
    std::atomic<bool> deleted{false};
    stack::Endpoint* raw = endpoint.get();
    runOn(*raw, GetParam(), [raw = endpoint.release(), &deleted] {
        delete raw;
        deleted = true;
    });
    // The port is the kernel's to free: there is no event to wait on but its bind.
    const bool freed = testing_support::waitUntil(
        [&] {
            QUdpSocket probe;
            return deleted && probe.bind(QHostAddress::LocalHost, quint16(port));
        },
        5000);
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(freed) << "port " << port;
}

INSTANTIATE_TEST_SUITE_P(Threads, StackEndpointOwnThread, testing::Values(Own::StackThread, Own::Callback),
                         [](const auto& info) {
                             return std::string(info.param == Own::StackThread ? "StackThread" : "Callback");
                         });

} // namespace
