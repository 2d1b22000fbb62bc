// The cellular wake-up request against the test HTTP server: one request in flight, retries
// after 5, 10, 20 s (time-scaled) while reconnecting, none otherwise.
#include "sip/WWAN.h"

#include "core/WaitFor.h"
#include "platform/Device.h"
#include "support/LogCapture.h"
#include "support/OperatorHttpServer.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <thread>

namespace {

using sip::WWAN;
using testing_support::CannedAnswer;
using testing_support::OperatorHttpServer;
using testing_support::RecordedRequest;

// Every delay and the 10 s time-out shrink by this factor: 5 s become 250 ms.
constexpr double kScale = 0.05;

// Fixture for the wake-up request: the server's responder stamps each arrival and the signals of
// WWAN stamp each failure on the same clock, so a test can subtract one from the other to get a
// retry's delay. The time scale and the device's cellular flag belong to the whole process, which
// is why TearDown puts both back.
class WWANTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WWAN::setTimeScaleForTests(kScale);
        platform::Device::current().setCellularInterface(true);
        ASSERT_TRUE(server.start());
        clock.start();
        // Answers later than the (scaled) 10 s time-out fail; the rest complete.
        server.setResponder("/", [this](const RecordedRequest&) {
            arrivals.push_back(clock.elapsed());
            CannedAnswer answer = CannedAnswer::text("ok");
            // The arrival just stored is counted already, so with failing = 3 requests 1 to 3 are
            // held for 3000 ms, past the scaled time-out of 10 s * 0.05 = 500 ms, and the fourth
            // is answered at once.
            if (int(arrivals.size()) <= failing)
                answer.delayMs = 3000;
            return answer;
        });
    }
    void TearDown() override
    {
        WWAN::setTimeScaleForTests(1.0);
        platform::Device::current().setCellularInterface(false);
    }

    std::unique_ptr<WWAN> wwan()
    {
        auto made = std::make_unique<WWAN>(QUrl(server.url("/")));
        QObject::connect(made.get(), &WWAN::requestFailed, [this] { failures.push_back(clock.elapsed()); });
        QObject::connect(made.get(), &WWAN::requestCompleted, [this] { ++completions; });
        return made;
    }

    testing_support::LogCapture log;
    OperatorHttpServer server;
    QElapsedTimer clock;
    int failing = 0;
    std::vector<qint64> arrivals, failures;
    int completions = 0;
};

TEST_F(WWANTest, CallsWhileARequestIsInFlightMakeNoOther)
{
    auto w = wwan();
    w->activateWWANWithReconnect();
    w->activateWWANWithReconnect();
    std::thread other([&] { w->activateWWAN(); });
    other.join();
    ASSERT_TRUE(core_tests::waitFor([&] { return completions == 1; }, 5000));
    // Longer than the first scaled retry delay of 250 ms, so a second request from any of the
    // three calls would have arrived by now.
    core_tests::spin(300);
    EXPECT_EQ(arrivals.size(), 1u);
    EXPECT_FALSE(w->pending());
    EXPECT_FALSE(w->reconnectMode());
    const RecordedRequest request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.header("Authorization").isEmpty());
}

TEST_F(WWANTest, AReconnectingSeriesRetriesAfterFiveTenAndTwentySecondsAndACompletionEndsIt)
{
    failing = 3;
    auto w = wwan();
    w->activateWWANWithReconnect();
    ASSERT_TRUE(core_tests::waitFor([&] { return completions == 1; }, 15000));
    ASSERT_EQ(arrivals.size(), 4u);
    ASSERT_EQ(failures.size(), 3u);
    const double expected[] = {5, 10, 20};
    for (int i = 0; i < 3; ++i) {
        // Counted from the failure and not from the previous arrival, so the time-out is no part
        // of it. The delays due are 250, 500 and 1000 ms; 20 ms under is allowed for timer
        // rounding, 600 ms over for a busy machine.
        const qint64 waited = arrivals[size_t(i) + 1] - failures[size_t(i)];
        const qint64 due = qint64(expected[i] * 1000 * kScale);
        EXPECT_GE(waited, due - 20) << i;
        EXPECT_LT(waited, due + 600) << i;
    }
    EXPECT_FALSE(w->reconnectMode());
    EXPECT_EQ(w->reconnectDelayCounter(), 5.0);
    // Logged once per request, the three that timed out included, not once per completion.
    EXPECT_EQ(log.count("activateWWAN OK"), 4);
}

TEST_F(WWANTest, WithoutReconnectAFailureIsNotRepeated)
{
    failing = 1;
    auto w = wwan();
    w->activateWWAN();
    ASSERT_TRUE(core_tests::waitFor([&] { return failures.size() == 1; }, 5000));
    // 5000 * 0.05 * 3 = 750 ms, three times the delay after which a reconnecting series would have
    // sent again.
    core_tests::spin(int(5000 * kScale * 3));
    EXPECT_EQ(arrivals.size(), 1u);
    EXPECT_FALSE(w->pending());
}

// A desktop has no cellular radio: the request would only reach an outside host.
TEST_F(WWANTest, WithoutACellularInterfaceNothingIsSent)
{
    platform::Device::current().setCellularInterface(false);
    auto w = wwan();
    w->activateWWANWithReconnect();
    w->activateWWAN();
    // Both calls are turned down, each with its own log line, in reconnect mode as well as without
    // it.
    ASSERT_TRUE(core_tests::waitFor(
        [&] { return log.count("activateWWAN: no cellular data interface to wake, no request") == 2; }, 5000));
    EXPECT_FALSE(w->pending());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(WWANTest, AnAddressThatIsNoWebAddressIsDropped)
{
    WWAN w(QUrl("ftp://127.0.0.1/"));
    w.activateWWANWithReconnect();
    // Checked without running the event loop: the ftp scheme is refused inside the call itself.
    EXPECT_FALSE(w.pending());
    EXPECT_EQ(log.count("activateWWAN canHandleRequest failed"), 1);
    EXPECT_EQ(WWAN::buildUrl().scheme(), "http");
}

} // namespace
