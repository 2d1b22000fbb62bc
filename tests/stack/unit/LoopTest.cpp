/*
 * Drives a stack::Loop from outside threads and checks where, when and whether the work handed to
 * it runs. post queues work and reports if it was accepted, while call and callFor also wait for
 * it, the first returning a Result and the second writing a failure into a Status. Results come
 * back through recorders whose waits have a limit, so a stuck loop fails a test instead of hanging
 * it. Work captures locals by reference, so a test has to see it finished or skipped before
 * returning.
 */
#include "stack/Loop.h"
#include "support/EventRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(StackLoop, PostsFromFourThreadsAllRunOnTheStackThread)
{
    struct Run {
        int poster;
        int index;
        bool onLoopThread;
    };
    stack::Loop loop;
    testing_support::EventLog<Run> runs;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the for loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i)
                ASSERT_TRUE(loop.post([&, t, i] { runs.push({t, i, loop.isLoopThread()}); }));
        });
    }
    for (auto& th : threads)
        th.join();
    // Joining the threads only proves that the work was queued, so the test also waits for the 4 x
    // 250 = 1000 runs.
    ASSERT_TRUE(runs.waitForCount(1000, 5000)) << runs.size();
    std::vector<std::vector<int>> seen(4);
    for (const Run& r : runs.snapshot()) {
        EXPECT_TRUE(r.onLoopThread);
        seen[size_t(r.poster)].push_back(r.index);
    }
    // Each poster's work runs in the order it was posted.
    for (const auto& list : seen) {
        EXPECT_EQ(list.size(), 250u);
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    }
}

TEST(StackLoop, CallWaitsAndRunsInlineOnTheStackThread)
{
    stack::Loop loop;
    int value = 0;
    EXPECT_EQ(loop.call([&] {
        EXPECT_TRUE(loop.isLoopThread());
        // A synchronous call from the stack thread itself runs at once instead of deadlocking.
        EXPECT_EQ(loop.call([&] { value = 42; }, 1000), stack::Loop::Result::Done);
    }),
              stack::Loop::Result::Done);
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(loop.isLoopThread());
}

TEST(StackLoop, CallGivesUpWhenTheLoopIsBusyAndSkipsTheWork)
{
    stack::Loop loop;
    testing_support::EventRecorder<bool> release;
    // Occupies the loop thread until release is recorded further down, so later work has to queue
    // behind it.
    ASSERT_TRUE(loop.post([&] { (void)release.waitFor([](bool r) { return r; }, 20000); }));
    std::atomic<bool> ran{false};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(loop.call([&] { ran = true; }, 200), stack::Loop::Result::TimedOut);
    // The bound is below the 200 ms asked for, leaving room for timer inaccuracy while still
    // catching a call that returns at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    stack::Status status = stack::Status::Success;
    loop.callFor(
        status, [] {}, 50);
    EXPECT_EQ(status, stack::Status::TimedOut);
    release.record([](bool& r) { r = true; });
    // This call gets its turn after the blocked task ends, behind whatever was still queued. If
    // the timed-out work had stayed in the queue, it would have set ran by now.
    EXPECT_EQ(loop.call([] {}), stack::Loop::Result::Done);
    EXPECT_FALSE(ran.load());
}

TEST(StackLoop, TimersFireInOrderAndCanBeCancelled)
{
    stack::Loop loop;
    testing_support::EventLog<int> fired;
    ASSERT_EQ(loop.call([&] {
        // Started out of order, 60 ms before 10 ms, so the expected 1, 2, 3 can come from the
        // delays but not from the order of the startTimer calls.
        loop.startTimer(60, [&] { fired.push(2); });
        loop.startTimer(10, [&] { fired.push(1); });
        loop.cancelTimer(loop.startTimer(30, [&] { fired.push(99); }));
        // Fires after the cancelled one would have.
        loop.startTimer(90, [&] { fired.push(3); });
    }),
              stack::Loop::Result::Done);
    ASSERT_TRUE(fired.waitForCount(3, 2000));
    EXPECT_EQ(fired.snapshot(), (std::vector<int>{1, 2, 3}));
}

TEST(StackLoop, PostAfterStopIsRefused)
{
    stack::Loop loop;
    loop.stop();
    EXPECT_FALSE(loop.isRunning());
    EXPECT_FALSE(loop.post([] {}));
    EXPECT_EQ(loop.call([] {}, 100), stack::Loop::Result::Stopped);
    stack::Status status = stack::Status::Success;
    loop.callFor(
        status, [] {}, 100);
    EXPECT_EQ(status, stack::Status::InvalidOperation);
}
