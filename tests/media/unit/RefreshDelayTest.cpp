// When a subscription is refreshed, with and without the engine's hook.
#include "stack/RefreshDelay.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// An empty hook means that the built-in margin decides the delay.
struct DelayCase {
    const char* name;
    std::function<int(int)> hook;
    int expires;
    int delay;
};

class RefreshDelay : public testing::TestWithParam<DelayCase> {};

TEST_P(RefreshDelay, StaysInsideTheExpiry)
{
    EXPECT_EQ(stack::refreshDelayFor(GetParam().hook, GetParam().expires), GetParam().delay) << GetParam().name;
}

const auto half = [](int expires) { return int(expires * 0.5); };

// Without a hook the delay is the expiry less 5 seconds: 3600 gives 3595 and 6 gives 1. From 5
// down it is one second less than the expiry, but at least 1. A hook's answer is held between 1
// and expires - 1, so 0 and -30 become 1 and 3700 becomes 3599.
INSTANTIATE_TEST_SUITE_P(Table, RefreshDelay,
                         testing::Values(DelayCase{"margin", {}, 3600, 3595}, DelayCase{"six", {}, 6, 1},
                                         DelayCase{"five", {}, 5, 4}, DelayCase{"three", {}, 3, 2},
                                         DelayCase{"one", {}, 1, 1}, DelayCase{"half", half, 3600, 1800},
                                         DelayCase{"zero", [](int) { return 0; }, 3600, 1},
                                         DelayCase{"negative", [](int) { return -30; }, 3600, 1},
                                         DelayCase{"too long", [](int e) { return e + 100; }, 3600, 3599}),
                         [](const testing::TestParamInfo<DelayCase>& info) {
                             // GoogleTest does not accept spaces in test names, so "too long" runs
                             // as "toolong".
                             std::string name = info.param.name;
                             std::erase(name, ' ');
                             return name;
                         });

} // namespace
