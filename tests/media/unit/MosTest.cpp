// The MOS estimate: the model's table, and the interval between two estimates of a call.
#include "stack/CallQuality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct MosCase {
    const char* codec;
    unsigned rtt, jitter;
    float loss;
    float mos;
};

class Mos : public testing::TestWithParam<MosCase> {};

TEST_P(Mos, FollowsTheModel)
{
    const MosCase& c = GetParam();
    EXPECT_NEAR(stack::calculateMos(QLatin1String(c.codec), c.rtt, c.jitter, c.loss), c.mos, 0.006) << c.codec;
}

INSTANTIATE_TEST_SUITE_P(Table, Mos,
                         testing::Values(MosCase{"PCMU", 0, 0, 0, 4.48f}, MosCase{"pcma", 0, 0, 0, 4.48f},
                                         MosCase{"G729", 0, 0, 0, 4.25f}, MosCase{"opus", 0, 0, 0, 4.00f},
                                         MosCase{"G722", 0, 0, 0, 4.00f}, MosCase{"PCMA", 150, 10, 1, 4.33f},
                                         // Infinite loss: R far below 0 is the worst score, not "no data".
                                         MosCase{"PCMU", 0, 0, std::numeric_limits<float>::infinity(), 1.0f},
                                         MosCase{"PCMU", 4000, 0, 0, 1.0f},
                                         // A rating that is not a number is "no data".
                                         MosCase{"PCMU", 0, 0, std::numeric_limits<float>::quiet_NaN(),
                                                 stack::kNoMosData}));

stack::CallStatistics received(quint64 packets, qint64 lost, const char* codec = "PCMU")
{
    stack::CallStatistics s;
    s.codec = QLatin1String(codec);
    s.rxPackets = packets;
    s.rxLost = lost;
    return s;
}

TEST(MosInterval, NothingReceivedIsNoDataAndOnlyLossIsTheWorstScore)
{
    int lost = 0, got = 0;
    EXPECT_EQ(stack::calculateMos(received(0, 0), &lost, &got), stack::kNoMosData);
    EXPECT_NEAR(stack::calculateMos(received(100, 0), &lost, &got), 4.48f, 0.006);
    EXPECT_EQ(got, 100);
    EXPECT_EQ(stack::calculateMos(received(100, 0), &lost, &got), stack::kNoMosData);
    EXPECT_EQ(stack::calculateMos(received(100, 5), &lost, &got), 1.0f);
    EXPECT_EQ(lost, 5);
}

TEST(MosInterval, AFallingLossCounterCountsAsNoLoss)
{
    int lost = 10, got = 100;
    EXPECT_NEAR(stack::calculateMos(received(200, 4), &lost, &got), 4.48f, 0.006);
    EXPECT_EQ(lost, 4);
    EXPECT_EQ(got, 200);
    // From the lower count on, new losses count again.
    EXPECT_LT(stack::calculateMos(received(300, 9), &lost, &got), 4.48f);
}

} // namespace
