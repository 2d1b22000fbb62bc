// The voicemail fuzz target's seeds and kept inputs (tests/voicemail/fuzz/voicemail/): lists and
// message summaries read with no negative count.
#include "support/FuzzReplay.h"
#include "voicemail/fuzz/VoicemailInput.h"

#include <gtest/gtest.h>

TEST(VoicemailFuzzRegressions, ListsAndSummariesOfTheVoicemailTargetReadSoundly)
{
    testing_support::replayFuzzTargets({{"tests/voicemail/fuzz/voicemail", &voicemail_fuzz::readVoicemailInput}});
}
