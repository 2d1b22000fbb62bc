// The SDP fuzz target's seeds and kept inputs (tests/stack/fuzz/sdp/): each is read and
// answered, and every answer made reads back.
#include "stack/fuzz/SdpInput.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

TEST(StackFuzzRegressions, SessionDescriptionsOfTheSdpTargetAreAnsweredSoundly)
{
    testing_support::replayFuzzTargets({{"tests/stack/fuzz/sdp", &stack_fuzz::readSdpInput}});
}
