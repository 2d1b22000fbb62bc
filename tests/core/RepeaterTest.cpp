/*
 * Checks that a repeater calls an operation after each delay until it answers false, is cancelled,
 * or loses its target object. Script records the calls of a function and Ticker stands for a
 * target called by method name. The tests wait for isScheduled() to turn false, then spin a while
 * longer where late calls must be ruled out.
 */
#include "core/Repeater.h"
#include "WaitFor.h"
#include "core/ProgrammingError.h"

#include "support/QtPrinters.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using core::Repeater;
using core_tests::spin;
using core_tests::waitFor;

namespace {

// Answers its scripted answers in turn, noting the thread and time of each call.
struct Script {
    // The clock starts here, just before the test schedules the script, so the first recorded time
    // includes the whole first delay.
    explicit Script(std::vector<bool> answers)
        : answers(std::move(answers))
    {
        clock.start();
    }
    bool operator()()
    {
        // Calls may come from a background thread while the test thread asks for the count.
        QMutexLocker lock(&mutex);
        threads.push_back(QThread::currentThread());
        times.push_back(clock.elapsed());
        const size_t n = calls++;
        // Past the end of the script the answer is false, so an unexpected extra call is counted
        // but does not repeat forever.
        return n < answers.size() ? answers[n] : false;
    }
    int count()
    {
        QMutexLocker lock(&mutex);
        return calls;
    }
    std::vector<bool> answers;
    QMutex mutex;
    int calls = 0;
    std::vector<QThread*> threads;
    std::vector<qint64> times;
    QElapsedTimer clock;
};

class Ticker : public QObject {
    Q_OBJECT
public:
    // The first call gives 1 < 2, true, and the second 2 < 2, false, so a full repetition makes
    // two calls.
    Q_INVOKABLE bool tick() { return ++ticks < 2; }
    Q_INVOKABLE int notBool() { return 0; }
    int ticks = 0;
};

struct RepeatCase {
    const char* name;
    std::vector<bool> answers;
    bool onMainThread;
    bool cancelAtOnce;
    int expectedCalls;
    // Lets GoogleTest print a failing case by its name.
    friend void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }
};

class RepeaterCases : public testing::TestWithParam<RepeatCase> {};

} // namespace

TEST_P(RepeaterCases, CallsUntilTheOperationAnswersFalse)
{
    const RepeatCase& c = GetParam();
    Repeater repeater;
    auto script = std::make_shared<Script>(c.answers);
    const double delay = 0.05;
    // The lambda shares ownership of the script, so a late call would still find it alive.
    const qint64 key = repeater.scheduleToRepeat([script] { return (*script)(); }, delay, c.onMainThread);
    if (c.cancelAtOnce)
        repeater.cancelRepeation(key);
    // 20 ms is well below the 50 ms delay, so even the case that answers false at once must still
    // be scheduled.
    spin(20);
    if (!c.cancelAtOnce) {
        EXPECT_TRUE(repeater.isScheduled(key));
    }
    ASSERT_TRUE(waitFor([&] { return !repeater.isScheduled(key); }));
    spin(200); // nothing more comes
    ASSERT_EQ(script->count(), c.expectedCalls);

    QThread* main = QCoreApplication::instance()->thread();
    for (int i = 0; i < c.expectedCalls; ++i) {
        EXPECT_EQ(script->threads[i] == main, c.onMainThread);
        // Each call one delay after the previous one (or the scheduling), never sooner.
        const qint64 previous = i == 0 ? 0 : script->times[i - 1];
        // With a delay of 0.05 the gap must be at least 50 - 5 = 45 ms, which leaves room for
        // timer rounding. There is no upper limit, as a busy machine may be late.
        EXPECT_GE(script->times[i] - previous, qint64(delay * 1000) - 5);
    }
    EXPECT_EQ(repeater.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Repetitions, RepeaterCases,
                         testing::Values(RepeatCase{"falseAtOnce", {false}, true, false, 1},
                                         RepeatCase{"threeTimesTrue", {true, true, true, false}, true, false, 4},
                                         RepeatCase{
                                             "threeTimesTrueInBackground", {true, true, true, false}, false, false, 4},
                                         RepeatCase{"cancelledBeforeFirstCall", {true, true}, true, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Repeater, RepetitionsAreIndependent)
{
    Repeater repeater;
    std::atomic<int> a{0}, b{0};
    // Reaching 1000 calls at 30 ms each would take about 30 seconds, so A is still running when B
    // ends after its third call.
    const qint64 keyA = repeater.scheduleToRepeat([&] { return ++a < 1000; }, 0.03, true);
    const qint64 keyB = repeater.scheduleToRepeat([&] { return ++b < 3; }, 0.03, true);
    EXPECT_NE(keyA, keyB);
    ASSERT_TRUE(waitFor([&] { return b == 3 && !repeater.isScheduled(keyB); }));
    EXPECT_TRUE(repeater.isScheduled(keyA));
    repeater.cancelRepeation(keyB + 1000); // unknown: changes nothing
    repeater.cancelRepeation(keyA);
    ASSERT_TRUE(waitFor([&] { return !repeater.isScheduled(keyA); }));
    const int callsAtCancel = a;
    spin(150);
    EXPECT_EQ(a, callsAtCancel);
    EXPECT_EQ(b, 3);
}

TEST(Repeater, CallsATargetsOperationByName)
{
    Repeater repeater;
    Ticker ticker;
    const qint64 key = repeater.scheduleToRepeat(&ticker, "tick", 0.02, true);
    ASSERT_TRUE(waitFor([&] { return ticker.ticks == 2 && !repeater.isScheduled(key); }));
    // A missing method or one that does not return bool is refused when scheduling, not at the
    // first call.
    EXPECT_THROW(repeater.scheduleToRepeat(&ticker, "missing", 0.02, true), core::ProgrammingError);
    EXPECT_THROW(repeater.scheduleToRepeat(&ticker, "notBool", 0.02, true), core::ProgrammingError);

    // A target that goes away ends its repetition.
    auto* gone = new Ticker;
    const qint64 goneKey = repeater.scheduleToRepeat(gone, "tick", 0.05, true);
    // Deleted before the first delay has passed, so the repetition must notice the loss by itself.
    delete gone;
    EXPECT_TRUE(waitFor([&] { return !repeater.isScheduled(goneKey); }));
}

#include "RepeaterTest.moc"
