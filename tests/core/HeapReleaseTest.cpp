#include "core/HeapRelease.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

using core::HeapRelease;
using core_tests::waitFor;

namespace {

constexpr std::size_t kB = 1024;

// An allocator whose figures are read from a script, one pair per check (the last repeated).
struct ScriptedHeap {
    std::vector<HeapRelease::Usage> readings;
    std::size_t read = 0;
    std::vector<std::size_t> releasedAt; // the checks after which a release came

    HeapRelease::Allocator allocator()
    {
        return {[this] {
                    const HeapRelease::Usage usage = readings.at(std::min(read, readings.size() - 1));
                    ++read;
                    return usage;
                },
                [this] { releasedAt.push_back(read - 1); }};
    }
};

struct ReleaseCase {
    std::string name;
    std::vector<HeapRelease::Usage> readings; // in kB
    std::vector<std::size_t> releasedAt;
};

std::vector<HeapRelease::Usage> inKilobytes(std::vector<HeapRelease::Usage> readings)
{
    for (HeapRelease::Usage& usage : readings)
        usage = {usage.inUse * kB, usage.free * kB};
    return readings;
}

std::vector<HeapRelease::Usage> churn(int checks, std::size_t step)
{
    std::vector<HeapRelease::Usage> readings;
    for (int i = 0; i < checks; ++i)
        readings.push_back({i % 2 ? 0 : step, 0});
    return readings;
}

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class HeapReleaseReadings : public testing::TestWithParam<ReleaseCase> {};

} // namespace

// The default threshold (1 MB of change) and its quiet step (64 kB between two checks).
TEST_P(HeapReleaseReadings, ComesAtTheFirstQuietCheckAfterEnoughChange)
{
    ScriptedHeap heap;
    heap.readings = inKilobytes(GetParam().readings);
    HeapRelease release(heap.allocator());
    for (std::size_t i = 0; i < heap.readings.size(); ++i)
        release.check();
    EXPECT_EQ(heap.releasedAt, GetParam().releasedAt);
    EXPECT_EQ(release.releases(), int(GetParam().releasedAt.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, HeapReleaseReadings,
    testing::Values(
        ReleaseCase{"NothingMoved", {{0, 0}, {0, 0}, {0, 0}}, {}},
        ReleaseCase{"ABootThenRest", {{7000, 2000}, {10500, 4800}, {10500, 4800}, {10500, 4800}}, {2}},
        ReleaseCase{"NotWhileStillBusy", {{2000, 0}, {4000, 0}, {6000, 0}, {6000, 10}, {6000, 10}}, {3}},
        ReleaseCase{"LittleChurnIsLeftAlone", {{100, 0}, {120, 0}, {110, 0}, {110, 0}}, {}},
        // Steps each too small to call busy add up to a release.
        ReleaseCase{"SmallStepsAddUp", churn(20, 60), {17}},
        // A release starts the count again: a second burst is released once it ends.
        ReleaseCase{"EachBurstOnce", {{3000, 0}, {3000, 0}, {3000, 0}, {500, 2500}, {500, 2500}, {500, 2500}}, {1, 4}}),
    [](const testing::TestParamInfo<ReleaseCase>& info) { return info.param.name; });

// Checked on its timer: while the heap moves it looks again soon, so that the release follows the
// end of the work within a moment even though its resting pace is an hour.
TEST(HeapRelease, ItsTimerReleasesOnceTheWorkEnds)
{
    ScriptedHeap heap;
    heap.readings = inKilobytes({{1000, 0}, {3000, 0}, {5000, 0}, {5000, 0}});
    HeapRelease release(heap.allocator());
    release.start(std::chrono::milliseconds(5), std::chrono::hours(1));
    ASSERT_TRUE(waitFor([&] { return release.releases() == 1; }));
    EXPECT_EQ(heap.releasedAt, std::vector<std::size_t>{3});
}
