// Work that the event loop starts (here a timer) and that throws: caught where the loop called it,
// logged, told to whoever tells the user, and the loop goes on.
#include "core/Boundary.h"
#include "core/ProgrammingError.h"
#include "support/LogCapture.h"
#include "support/LoopWaits.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(Boundary, AnExceptionFromATimerSlotIsCaughtLoggedAndTold)
{
    const struct {
        const char* what;
        std::function<void()> work;
        const char* told;
    } cases[] = {
        {"programming error", [] { core::ProgrammingError::raise("uid %d already exists", 3); },
         "uid 3 already exists"},
        {"standard exception", [] { throw std::runtime_error("no service"); }, "no service"},
        {"anything else", [] { throw 42; }, "an unknown exception"},
    };
    for (const auto& c : cases) {
        testing_support::LogCapture log;
        QStringList told;
        bool answer = true;
        bool after = false;
        QTimer::singleShot(0, [&] {
            answer = core::atBoundary(
                "Deleting", [&] { c.work(); }, [&](const QString& what) { told << what; });
        });
        QTimer::singleShot(0, [&] { after = true; });
        EXPECT_TRUE(testing_support::drainEvents());
        EXPECT_FALSE(answer) << c.what;
        EXPECT_TRUE(after) << c.what << ": the loop goes on";
        EXPECT_EQ(told, QStringList{QString::fromLatin1(c.told)}) << c.what;
        EXPECT_EQ(log.count(QStringLiteral("Deleting failed: %1").arg(QString::fromLatin1(c.told))), 1) << c.what;
    }
    int runs = 0;
    EXPECT_TRUE(core::atBoundary("Counting", [&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}

} // namespace
