#include "stack/Loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(StackLoop, PostsFromFourThreadsAllRunOnTheStackThread)
{
    stack::Loop loop;
    std::atomic<int> ran{0};
    std::atomic<int> offThread{0};
    std::mutex orderMutex;
    std::vector<std::vector<int>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i)
                ASSERT_TRUE(loop.post([&, t, i] {
                    if (!loop.isLoopThread())
                        ++offThread;
                    std::lock_guard lock(orderMutex);
                    seen[t].push_back(i);
                    ++ran;
                }));
        });
    }
    for (auto& th : threads)
        th.join();
    for (int i = 0; i < 500 && ran < 1000; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ran.load(), 1000);
    EXPECT_EQ(offThread.load(), 0);
    // Each poster's work runs in the order it was posted.
    for (const auto& list : seen)
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
}

TEST(StackLoop, CallWaitsAndRunsInlineOnTheStackThread)
{
    stack::Loop loop;
    int value = 0;
    EXPECT_TRUE(loop.call([&] {
        EXPECT_TRUE(loop.isLoopThread());
        // A synchronous call from the stack thread itself runs at once instead of deadlocking.
        EXPECT_TRUE(loop.call([&] { value = 42; }, 1000));
    }));
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(loop.isLoopThread());
}

TEST(StackLoop, CallGivesUpWhenTheLoopIsBusyAndSkipsTheWork)
{
    stack::Loop loop;
    std::atomic<bool> release{false};
    loop.post([&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    std::atomic<bool> ran{false};
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loop.call([&] { ran = true; }, 200));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    release = true;
    EXPECT_TRUE(loop.call([] {}));
    EXPECT_FALSE(ran.load());
}

TEST(StackLoop, TimersFireInOrderAndCanBeCancelled)
{
    stack::Loop loop;
    std::mutex m;
    std::vector<int> fired;
    loop.call([&] {
        loop.startTimer(60, [&] {
            std::lock_guard l(m);
            fired.push_back(2);
        });
        loop.startTimer(10, [&] {
            std::lock_guard l(m);
            fired.push_back(1);
        });
        unsigned long id = loop.startTimer(30, [&] {
            std::lock_guard l(m);
            fired.push_back(99);
        });
        loop.cancelTimer(id);
    });
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard l(m);
            if (fired.size() >= 2)
                break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(50ms);
    std::lock_guard l(m);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

TEST(StackLoop, PostAfterStopIsRefused)
{
    stack::Loop loop;
    loop.stop();
    EXPECT_FALSE(loop.isRunning());
    EXPECT_FALSE(loop.post([] {}));
    EXPECT_FALSE(loop.call([] {}, 100));
}
