/*
 * Runs the executor end to end: requests go in through execute, a registered request executor
 * handles them on the executor's thread, and a listener records each answer with the thread it
 * arrived on. Answers come asynchronously, so the tests poll the listener's count and read the
 * recorded data only after it has reached the expected number. They cover serving in slices with
 * pauses, answering on the asking thread, schemes without an executor, registration per scheme,
 * requests that are handed back, and an executor that throws.
 */
#include "core/AdaptiveExecutor.h"
#include "SliceSpans.h"
#include "WaitFor.h"
#include "core/ProgrammingError.h"
#include "core/QueuedRequest.h"
#include "core/RequestExecutor.h"
#include "core/RunLoopingThread.h"
#include "core/ThreadBlock.h"
#include "core/UnivListener.h"
#include "support/LogCapture.h"

#include "support/QtPrinters.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace core;
using core_tests::waitFor;

namespace {

struct Answer {
    QUrl uid;
    QVariant result;
    QVariant context;
    std::optional<RequestError> error;
    // The thread the callback ran on, kept so that a test can compare it with the thread that
    // asked.
    QThread* thread;
};

class RecordingListener : public UnivListener {
public:
    void onRequestProccessed(const QUrl& uid, const QVariant& result, const QVariant& context,
                             const std::optional<RequestError>& error) override
    {
        // The callback can run on another thread than the one polling count(), as in the worker
        // case below, so both take the lock.
        QMutexLocker lock(&mutex);
        answers.push_back({uid, result, context, error, QThread::currentThread()});
    }
    int count()
    {
        QMutexLocker lock(&mutex);
        return int(answers.size());
    }
    QMutex mutex;
    // Tests index this without the lock, after count() has shown that the answers they expect are
    // in.
    std::vector<Answer> answers;
};

// Serves each request in 40 ms and notes when it started and ended.
class SlowExecutor : public RequestExecutor {
public:
    void processRequest(const std::shared_ptr<QueuedRequest>& request) override
    {
        const qint64 start = clock.elapsed();
        QThread::msleep(40);
        {
            // Recorded before deliver, so that once the listener has the answer, the matching span
            // is already in place; the test reads the spans without this lock.
            QMutexLocker lock(&mutex);
            spans.push_back({request->uid().path().toInt(), start, clock.elapsed()});
            thread = QThread::currentThread();
        }
        // The id is the path of the URL: "slow:7" has the path "7", so its answer is 70.
        request->deliver(request->uid().path().toInt() * 10);
    }
    struct Span {
        int id;
        qint64 start, end;
    };
    // Has to be started by the test before the first request, since the spans are offsets from
    // that moment.
    QElapsedTimer clock;
    QMutex mutex;
    std::vector<Span> spans;
    QThread* thread = nullptr;
};

// Hands its request back until it was offered `delays` times.
class PatientExecutor : public RequestExecutor {
public:
    PatientExecutor(AdaptiveExecutor& owner, int delays)
        : owner(owner)
        , delays(delays)
    {
    }
    void processRequest(const std::shared_ptr<QueuedRequest>& request) override
    {
        // The host is checked first, so requests for other hosts do not use up a call. With delays
        // at 5, the calls that find the counter at 0 to 4 hand the request back; the sixth finds 5
        // and delivers, leaving the counter at 6.
        if (request->uid().host() == "patient" && calls++ < delays) {
            owner.delayRequest(request);
            return;
        }
        request->deliver(request->uid().host());
    }
    // Held by reference, so the owner must still exist whenever processRequest runs.
    AdaptiveExecutor& owner;
    int delays;
    // Incremented while serving and polled by a test from its own thread, hence atomic.
    std::atomic<int> calls{0};
};

struct ExecutorOnThread {
    ExecutorOnThread()
        : thread(QStringLiteral("Executor-test"))
        , executor(&thread)
    {
        thread.start();
    }
    ~ExecutorOnThread()
    {
        thread.setQuit(true);
        thread.stopLoop();
        // Gives the thread up to five seconds to finish before the members are destroyed.
        thread.wait(5000);
    }
    // Declared before the executor, which takes its address. Destruction runs the other way round,
    // so the executor goes first and its pointer never outlives the thread object.
    RunLoopingThread thread;
    AdaptiveExecutor executor;
};

} // namespace

TEST(AdaptiveExecutor, TwentyRequestsOfFortyMillisecondsAreServedInSlicesWithPauses)
{
    ExecutorOnThread fixture;
    auto slow = std::make_shared<SlowExecutor>();
    // An unstarted QElapsedTimer gives no meaningful times, so this comes before the first
    // execute.
    slow->clock.start();
    auto listener = std::make_shared<RecordingListener>();
    fixture.executor.registerRequestExecutor(slow, QUrl("slow:"));
    // The index travels both as the path and as the context, so each answer can be checked for
    // both. Twenty requests of 40 ms make at least 800 ms of work, well inside the 20 s limit even
    // with pauses.
    for (int i = 0; i < 20; ++i)
        fixture.executor.execute(QUrl(QString("slow:%1").arg(i)), listener, i);
    ASSERT_TRUE(waitFor([&] { return listener->count() == 20; }, 20000));

    // Order kept, answers on the asking thread, work on the executor thread.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(slow->spans[i].id, i);
        EXPECT_EQ(listener->answers[i].result.toInt(), i * 10);
        EXPECT_EQ(listener->answers[i].context.toInt(), i);
        EXPECT_FALSE(listener->answers[i].error);
        EXPECT_EQ(listener->answers[i].thread, QCoreApplication::instance()->thread());
    }
    EXPECT_EQ(slow->thread, &fixture.thread);

    // The shared check takes start and end times alone, so the ids are dropped here.
    std::vector<core_tests::Span> spans;
    for (const auto& span : slow->spans)
        spans.push_back({span.start, span.end});
    core_tests::expectSlicedLikeTheScheduler(spans);
}

struct AskingCase {
    const char* name;
    bool fromWorkerThread;
    // googletest finds this through argument-dependent lookup and prints the name of the case
    // instead of its raw bytes.
    friend void PrintTo(const AskingCase& c, std::ostream* os) { *os << c.name; }
};

class NoExecutor : public testing::TestWithParam<AskingCase> {};

TEST_P(NoExecutor, RequestIsAnsweredWithTheErrorOnTheAskingThread)
{
    ExecutorOnThread fixture;
    auto listener = std::make_shared<RecordingListener>();
    RunLoopingThread asker(QStringLiteral("Asker"));
    asker.start();
    // The main thread runs the test, so the answer belongs there unless the worker asks.
    QThread* expected = QCoreApplication::instance()->thread();
    auto ask = [&] { fixture.executor.execute(QUrl("unknown://x"), listener, QStringLiteral("ctx")); };
    if (GetParam().fromWorkerThread) {
        expected = &asker;
        // Returns only when ask has run on the worker, which keeps the locals it captures by
        // reference alive for long enough.
        ThreadBlock::MCSM_performBlockWaitUntilDone(&asker, ask, true);
    } else {
        ask();
    }
    ASSERT_TRUE(waitFor([&] { return listener->count() == 1; }));
    const Answer& answer = listener->answers.front();
    EXPECT_EQ(answer.thread, expected);
    EXPECT_EQ(answer.uid, QUrl("unknown://x"));
    EXPECT_FALSE(answer.result.isValid());
    EXPECT_EQ(answer.context.toString(), "ctx");
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->domain, "No executor for request");
    EXPECT_EQ(answer.error->code, 0);
    // Leaves 100 ms for a second answer to turn up before the count is checked again.
    core_tests::spin(100);
    EXPECT_EQ(listener->count(), 1); // never retried
    // The worker is kept running until here because in the worker case it has to receive the
    // answer.
    asker.setQuit(true);
    asker.stopLoop();
    asker.wait(5000);
}

// The name generator ends the test names in "main" or "worker" instead of an index.
INSTANTIATE_TEST_SUITE_P(Threads, NoExecutor, testing::Values(AskingCase{"main", false}, AskingCase{"worker", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AdaptiveExecutor, OneExecutorPerSchemeUntilUnregistered)
{
    testing_support::LogCapture capture;
    // Built without a thread; the last part of this test depends on that.
    AdaptiveExecutor executor(nullptr);
    auto first = std::make_shared<PatientExecutor>(executor, 0);
    executor.registerRequestExecutor(first, QUrl("rcsOpt://a"));
    try {
        // The host differs but the scheme is the same, and the scheme alone is the key, so this
        // has to throw.
        executor.registerRequestExecutor(first, QUrl("rcsOpt://b"));
        FAIL() << "second executor accepted";
    } catch (const ProgrammingError& e) {
        // Schemes compare without case, as URLs do.
        EXPECT_EQ(e.message(), "Executor for schema rcsopt://b already exists");
    }
    // Host "c" was never registered. Unregistering goes by scheme as well, so it frees the scheme
    // for the next registration.
    executor.unregisterRequestExecutor(QUrl("rcsOpt://c"));
    EXPECT_NO_THROW(executor.registerRequestExecutor(first, QUrl("rcsOpt:")));
    EXPECT_TRUE(capture.contains("Unregistering request extcutor scheme:rcsopt"));
    // Two lines are expected, from the first registration and the one after unregistering; the
    // rejected attempt must not log one. QUrl turns the scheme to lower case, hence "rcsopt".
    int registrations = 0;
    for (const QString& line : capture.messages(core::LogInfo))
        registrations += line.startsWith("Registering request extcutor ") && line.endsWith(" for scheme:rcsopt");
    EXPECT_EQ(registrations, 2);

    // Without an exec thread each slice runs on a thread of its own.
    auto listener = std::make_shared<RecordingListener>();
    executor.execute(QUrl("rcsOpt://served"), listener, {});
    ASSERT_TRUE(waitFor([&] { return listener->count() == 1; }));
    EXPECT_EQ(listener->answers.front().result.toString(), "served");
}

TEST(AdaptiveExecutor, ADelayedRequestWaitsOnATimerAndLetsOtherWorkThrough)
{
    ExecutorOnThread fixture;
    auto patient = std::make_shared<PatientExecutor>(fixture.executor, 5);
    auto listener = std::make_shared<RecordingListener>();
    fixture.executor.registerRequestExecutor(patient, QUrl("opt:"));
    QElapsedTimer clock;
    clock.start();
    fixture.executor.execute(QUrl("opt://patient"), listener, {});
    // A second call shows that the request has been handed back once and offered again.
    ASSERT_TRUE(waitFor([&] { return patient->calls >= 2; }));

    // While it waits, the executor thread is free and new requests go first.
    QElapsedTimer free;
    // An empty block sent to the executor thread measures how soon that thread gets to other work.
    // If the hand-back kept it busy or asleep, the block would take longer to return.
    free.start();
    ThreadBlock::MCSM_performBlockWaitUntilDone(
        &fixture.thread, [] {}, true);
    EXPECT_LT(free.elapsed(), 250);
    fixture.executor.execute(QUrl("opt://eager"), listener, {});

    ASSERT_TRUE(waitFor([&] { return listener->count() == 2; }));
    // "eager" was queued later but is answered first, because "patient" still has hand-backs to go
    // through.
    EXPECT_EQ(listener->answers[0].result.toString(), "eager");
    EXPECT_EQ(listener->answers[1].result.toString(), "patient");
    // Offered once per slice, not again and again within one.
    EXPECT_EQ(patient->calls, 6); // five hand-backs, then the serving call
    // Six offers have five gaps between them. The bound asks for four pauses less 50 ms, which
    // leaves slack for timer precision.
    EXPECT_GE(clock.elapsed(), 4 * AdaptiveExecutor::slicePauseMs - 50);
}

// Fails at its first request, serves the others.
class FailingOnceExecutor : public RequestExecutor {
public:
    void processRequest(const std::shared_ptr<QueuedRequest>& request) override
    {
        // exchange returns the old value, so exactly one call sees false and throws, even if calls
        // were to overlap.
        if (!failed.exchange(true))
            throw std::runtime_error("executor failed");
        request->deliver(request->uid().host());
    }
    std::atomic<bool> failed{false};
};

TEST(AdaptiveExecutor, AFailingExecutorDoesNotStallTheQueue)
{
    // Created before the requests are queued, so that the message about the exception falls within
    // the capture.
    testing_support::LogCapture capture;
    ExecutorOnThread fixture;
    auto listener = std::make_shared<RecordingListener>();
    fixture.executor.registerRequestExecutor(std::make_shared<FailingOnceExecutor>(), QUrl("fail:"));
    fixture.executor.execute(QUrl("fail://first"), listener, {});
    fixture.executor.execute(QUrl("fail://second"), listener, {});
    // The first request throws before it reaches deliver, so the one answer to wait for is that of
    // the second.
    ASSERT_TRUE(waitFor([&] { return listener->count() == 1; }));
    EXPECT_EQ(listener->answers.front().result.toString(), "second");
    EXPECT_TRUE(capture.contains("Uncaught exception[Thread:Executor-test]: executor failed"));
    // Idle again: a later request starts a slice of its own.
    fixture.executor.execute(QUrl("fail://third"), listener, {});
    ASSERT_TRUE(waitFor([&] { return listener->count() == 2; }));
}

TEST(AdaptiveExecutor, SharedInstanceRunsOnItsNamedThread)
{
    // Nothing here starts the thread: asking for the instance must be enough to find it running.
    QThread* thread = AdaptiveExecutor::instance().execThread();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->objectName(), "AdaptiveExecutor-main");
    EXPECT_TRUE(thread->isRunning());
}
