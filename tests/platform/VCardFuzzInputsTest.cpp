// The vCard fuzz target's seeds and kept inputs (tests/platform/fuzz/vcard/): every card read
// writes out and reads back as one card.
#include "fuzz/VCardInput.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

TEST(PlatformFuzzRegressions, CardsOfTheVCardTargetReadBack)
{
    const auto inputs = testing_support::fuzzInputs(QStringLiteral("tests/platform/fuzz/vcard"));
    ASSERT_FALSE(inputs.isEmpty());
    for (const auto& [name, bytes] : inputs)
        EXPECT_TRUE(platform_fuzz::readVCardInput(bytes)) << name.toStdString();
}
