// The vCard fuzz target's seeds and kept inputs (tests/platform/fuzz/vcard/): every card read
// writes out and reads back as one card.
#include "fuzz/VCardInput.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

TEST(PlatformFuzzRegressions, CardsOfTheVCardTargetReadBack)
{
    testing_support::replayFuzzTargets({{"tests/platform/fuzz/vcard", &platform_fuzz::readVCardInput}});
}
