#include "stack/Endpoint.h"
#include "stack/StackLog.h"

#include "core/Log.h"

#include <bctoolbox/logging.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Counts the lines a stack thread has logged, and lets the process's last moments wait for more.
struct Rounds {
    std::mutex mutex;
    std::condition_variable advanced;
    long count = 0;

    void add()
    {
        std::lock_guard lock(mutex);
        ++count;
        advanced.notify_all();
    }

    bool waitBeyond(long n)
    {
        std::unique_lock lock(mutex);
        return advanced.wait_for(lock, std::chrono::seconds(5), [&] { return count > n; });
    }
};

Rounds& rounds()
{
    // Kept to the very end: the logging thread counts on it while the process exits.
    static auto* r = new Rounds;
    return *r;
}

// Made before anything the stack's log path makes, so gone after it: its destructor runs at the
// point of the exit where every static of the log path is already destroyed, and lets the stack
// thread log a few more lines there.
struct LastStatic {
    ~LastStatic()
    {
        const long now = rounds().count;
        for (long n = now; n < now + 3; ++n)
            if (!rounds().waitBeyond(n))
                std::_Exit(3);
    }
};

[[noreturn]] void exitWhileTheStackLogs()
{
    static LastStatic last;
    core::Log::setLevels(core::LogError); // the lines go to the writer alone
    stack::routeStackLog();
    stack::setStackLogWriter([](int, const QString& line) {
        if (line.contains(QLatin1String("***")))
            rounds().add();
    });
    std::thread([] {
        for (;;)
            bctbx_log("belle-sip", BCTBX_LOG_MESSAGE, "REGISTER sip:a SIP/2.0\r\nAuthorization: Digest response=\"x\"");
    }).detach();
    if (!rounds().waitBeyond(0))
        std::_Exit(2);
    std::exit(0);
}

} // namespace

TEST(StackLogAtExit, ProcessExitsCleanlyWhileAStackThreadLogs)
{
    // A fresh process: the log path's statics must be made in it, after the witness above.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWhileTheStackLogs(), testing::ExitedWithCode(0), "");
}
