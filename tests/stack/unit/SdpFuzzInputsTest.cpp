// The SDP fuzz target's seeds and kept inputs (tests/stack/fuzz/sdp/): each is read and
// answered, and every answer made reads back.
#include "stack/fuzz/SdpInput.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

TEST(StackFuzzRegressions, SessionDescriptionsOfTheSdpTargetAreAnsweredSoundly)
{
    const auto inputs = testing_support::fuzzInputs(QStringLiteral("tests/stack/fuzz/sdp"));
    ASSERT_FALSE(inputs.isEmpty());
    for (const auto& [name, bytes] : inputs)
        EXPECT_TRUE(stack_fuzz::readSdpInput(bytes)) << name.toStdString();
}
