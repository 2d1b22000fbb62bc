// The voicemail fuzz target's seeds and kept inputs (tests/voicemail/fuzz/voicemail/): lists and
// message summaries read with no negative count.
#include "support/TestPaths.h"
#include "voicemail/fuzz/VoicemailInput.h"

#include <gtest/gtest.h>

TEST(VoicemailFuzzRegressions, ListsAndSummariesOfTheVoicemailTargetReadSoundly)
{
    const auto inputs = testing_support::fuzzInputs(QStringLiteral("tests/voicemail/fuzz/voicemail"));
    ASSERT_FALSE(inputs.isEmpty());
    for (const auto& [name, bytes] : inputs)
        EXPECT_TRUE(voicemail_fuzz::readVoicemailInput(bytes)) << name.toStdString();
}
