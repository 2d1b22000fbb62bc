#pragma once
// Reads the slices of a time-sliced scheduler off the spans of the work it ran: a gap of 100 ms
// or more between two items is a pause between slices.
#include <QtGlobal>
#include <gtest/gtest.h>

#include <vector>

namespace core_tests {

struct Span {
    qint64 start, end; // milliseconds
};

// Items of 40 ms each, slices of at most 0.3 s, pauses of 0.2 s.
inline void expectSlicedLikeTheScheduler(const std::vector<Span>& spans)
{
    ASSERT_FALSE(spans.empty());
    std::vector<int> perSlice{1};
    for (size_t i = 1; i < spans.size(); ++i) {
        const qint64 gap = spans[i].start - spans[i - 1].end;
        if (gap >= 100) {
            EXPECT_GE(gap, 180);
            perSlice.push_back(1);
        } else {
            ++perSlice.back();
        }
    }
    // An item starts only within 0.3 s of its slice's start, so no slice runs more than 8.
    for (int n : perSlice)
        EXPECT_LE(n, 8);
    EXPECT_GE(perSlice.front(), 5);
    EXPECT_GE(perSlice.size(), 3u);
}

} // namespace core_tests
