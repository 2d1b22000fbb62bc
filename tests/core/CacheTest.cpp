/*
 * Checks which entries Cache drops, when, and in what order it lists the rest, under its three
 * cleanup orders. Most tests replace its clock with a FakeClock, so that ages are exact and no
 * test has to sit out a real lifetime. Trimming is reached in two ways: by storing into a full
 * cache, and by a timer tick, which most tests trigger by calling timerFired directly.
 */
#include "core/Cache.h"

#include "support/LoopWaits.h"
#include "support/QtPrinters.h"
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <thread>

using core::Cache;
using core::CacheStrategy;

namespace {
struct FakeClock {
    qint64 now = 1'000'000;
    // The function reads now through the pointer to this clock, so moving now forward takes effect
    // on the cache's next call.
    std::function<qint64()> fn()
    {
        return [this] { return now; };
    }
};

// A cycle of 0 leaves the timer off. The threshold is a share of maxCount, and the lifetime keeps
// its default.
CacheStrategy strategy(int order, qint64 maxCount, double cycle = 0, float threshold = 0.75f)
{
    CacheStrategy s;
    s.cleanupOrder = order;
    s.maxObjectCount = maxCount;
    s.cleanupCycle = cycle;
    s.cleanupLoadThreshod = threshold;
    return s;
}

QString key(int i) { return QStringLiteral("k%1").arg(i); }
} // namespace

TEST(Cache, DefaultCacheEvictsTheLeastRecentlyUsedAtThe1501stObject)
{
    Cache cache;
    EXPECT_EQ(cache.strategy().maxObjectCount, 1500);
    FakeClock clock;
    cache.setClock(clock.fn());
    for (int i = 0; i < 1500; ++i) {
        ++clock.now;
        cache.setObject(i, key(i));
    }
    // Gives the read its own time, later than the last store. k0 then becomes the newest entry and
    // k1 the oldest, so k1 is the one to go when k1500 arrives.
    ++clock.now;
    EXPECT_EQ(cache.objectForKey(key(0)), QVariant(0));
    ++clock.now;
    cache.setObject(1500, key(1500));
    EXPECT_EQ(cache.count(), 1500);
    EXPECT_TRUE(cache.objectForKey(key(0)).isValid());
    EXPECT_FALSE(cache.objectForKey(key(1)).isValid());
    EXPECT_TRUE(cache.objectForKey(key(2)).isValid());
}

// Order follows hit counts here: a has five, b one and c none, so no clock is needed.
TEST(Cache, LeastUsedFirstKeepsTheHotEntry)
{
    Cache cache(strategy(core::coLessAccessibleFirst, 3));
    cache.setObject("hot", "a");
    cache.setObject("warm", "b");
    cache.setObject("cold", "c");
    for (int i = 0; i < 5; ++i)
        cache.objectForKey("a");
    cache.objectForKey("b");
    EXPECT_EQ(cache.orderedKeys(), (QStringList{"a", "b", "c"}));
    // The new entry has no hits either, yet c goes: a newcomer must not be its own victim.
    cache.setObject("new", "d");
    EXPECT_TRUE(cache.objectForKey("a").isValid());
    EXPECT_TRUE(cache.objectForKey("b").isValid());
    EXPECT_FALSE(cache.objectForKey("c").isValid());
    EXPECT_TRUE(cache.objectForKey("d").isValid());
}

TEST(Cache, ReadingMovesAnEntryToTheFrontAndRemovalRenumbers)
{
    Cache cache(strategy(core::coOldestFirst, 10));
    FakeClock clock;
    cache.setClock(clock.fn());
    for (int i = 0; i < 4; ++i) {
        ++clock.now;
        cache.setObject(i, key(i));
    }
    EXPECT_EQ(cache.orderedKeys(), (QStringList{"k3", "k2", "k1", "k0"}));
    ++clock.now;
    cache.objectForKey("k1");
    EXPECT_EQ(cache.orderedKeys(), (QStringList{"k1", "k3", "k2", "k0"}));
    cache.removeObjectForKey("k1");
    EXPECT_EQ(cache.orderedKeys(), (QStringList{"k3", "k2", "k0"}));
    // Positions were renumbered from 0: touching the last entry moves exactly that one.
    ++clock.now;
    cache.objectForKey("k0");
    EXPECT_EQ(cache.orderedKeys(), (QStringList{"k0", "k3", "k2"}));
    cache.removeObjectForKey("k2");
    // Removing an unknown key changes nothing.
    cache.removeObjectForKey("missing");
    EXPECT_EQ(cache.orderedKeys(), (QStringList{"k0", "k3"}));
    cache.removeAllObjects();
    EXPECT_EQ(cache.count(), 0);
}

TEST(Cache, TimerTicksTrimByOrder)
{
    struct Case {
        int order;
        int stored;
        qint64 idleMs;
        int left;
    };
    // With a limit of 10 and a threshold of 0.5, random order trims 9 entries to 5 and leaves 4
    // alone. The other orders go by idle time alone: 9 entries idle for 10 s all stay, although
    // that is above the threshold.
    const Case cases[] = {
        {core::coRandom, 9, 0, 5}, // above 0.5 x 10: trimmed to the threshold
        {core::coRandom, 4, 0, 4}, // below: untouched
        {core::coOldestFirst, 3, 30'000, 0}, // idle over 20 s: gone
        {core::coOldestFirst, 3, 10'000, 3}, // idle 10 s: kept
        {core::coLessAccessibleFirst, 9, 30'000, 0},
        {core::coLessAccessibleFirst, 9, 10'000, 9},
    };
    for (const Case& c : cases) {
        Cache cache(strategy(c.order, 10, 0, 0.5f));
        FakeClock clock;
        cache.setClock(clock.fn());
        for (int i = 0; i < c.stored; ++i)
            cache.setObject(i, key(i));
        clock.now += c.idleMs;
        cache.timerFired();
        EXPECT_EQ(cache.count(), c.left) << c.order << " " << c.idleMs;
    }
}

TEST(Cache, OnlyEntriesIdleLongerThanTheLimitGo)
{
    Cache cache(strategy(core::coOldestFirst, 10));
    FakeClock clock;
    cache.setClock(clock.fn());
    cache.setObject(1, "old");
    clock.now += 15'000;
    cache.setObject(2, "young");
    // Now "old" has been idle for 25 s and "young" for 10 s, on either side of the 20 s limit.
    clock.now += 10'000;
    cache.timerFired();
    EXPECT_EQ(cache.orderedKeys(), QStringList{"young"});
}

TEST(Cache, TheTimerRunsOnlyWithACycle)
{
    for (const double cycle : {0.05, 0.0}) {
        Cache cache(strategy(core::coOldestFirst, 10, cycle));
        FakeClock clock;
        cache.setClock(clock.fn());
        cache.setObject(1, "a");
        // Makes the entry overdue in both rounds, so only a missing tick can keep it. The timer
        // itself runs on real time.
        clock.now += 60'000;
        if (cycle > 0)
            EXPECT_TRUE(QTest::qWaitFor([&] { return cache.count() == 0; }, 2000)) << cycle;
        else // past the time a cycle of 0.05 s would have taken
            EXPECT_TRUE(testing_support::waitPastTimer(50));
        EXPECT_EQ(cache.count(), cycle > 0 ? 0 : 1) << cycle;
    }
}

TEST(Cache, SwitchingFromRandomRebuildsTheOrderedList)
{
    Cache cache(strategy(core::coRandom, 10));
    FakeClock clock;
    cache.setClock(clock.fn());
    for (int i = 0; i < 3; ++i) {
        ++clock.now;
        cache.setObject(i, key(i));
    }
    // Random order keeps no ordered list. Switching has to build one from the last access times,
    // newest first.
    EXPECT_TRUE(cache.orderedKeys().isEmpty());
    cache.setStrategy(strategy(core::coOldestFirst, 10));
    EXPECT_EQ(cache.orderedKeys(), (QStringList{"k2", "k1", "k0"}));
    ++clock.now;
    cache.objectForKey("k0");
    EXPECT_EQ(cache.orderedKeys(), (QStringList{"k0", "k2", "k1"}));
}

TEST(Cache, DescriptionReadsAsWritten)
{
    Cache cache(strategy(core::coLessAccessibleFirst, 4));
    cache.setObject(1, "a");
    // One object of four is a load of 0.25, printed with one decimal as 0.2.
    EXPECT_EQ(
        cache.description(),
        "[Cache objects: 1 (0.2)\n strategy:[maxLifeTime:20 ms, maxObjectCount:4, cleanupOrder:coLessAccessibleFirst, "
        "threadSafe:YES, cleanupCycle: 0 s, cleanupLoadThreshod: 75.0%]\n stats:[disabled]");
    // Last accessed at 100 and described at 150, hence "50 ms ago".
    core::CacheProxy proxy{"k", 5, 100, 3, 2};
    EXPECT_EQ(proxy.description(150),
              "[CacheProxy key:k, destObj:5, lastAccessTime:50 ms ago(raw:100), hitCount:3, inProxiesPos:2]");
}

TEST(Cache, ThreadSafeCacheTakesConcurrentUse)
{
    Cache cache(strategy(core::coOldestFirst, 50));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 500; ++i) {
                // 80 keys against a limit of 50 force evictions while other threads read and
                // remove. The offset t * 7 makes the threads write different keys at the same
                // step.
                cache.setObject(i, key((t * 7 + i) % 80));
                cache.objectForKey(key(i % 80));
                if (i % 13 == 0)
                    cache.removeObjectForKey(key(i % 80));
            }
        });
    for (auto& t : threads)
        t.join();
    // What is left depends on how the threads interleaved, so only the invariants are checked: the
    // limit holds, and list and store agree in size.
    EXPECT_LE(cache.count(), 50);
    EXPECT_EQ(cache.orderedKeys().size(), cache.count());
}
