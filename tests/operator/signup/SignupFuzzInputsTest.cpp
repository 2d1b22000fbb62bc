// The sign-up fuzz target's seeds and kept inputs (tests/operator/fuzz/signup/): no created
// account without its login.
#include "operator/fuzz/SignupInput.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

TEST(SignupFuzzRegressions, RepliesOfTheSignupTargetReadSoundly)
{
    const auto inputs = testing_support::fuzzInputs(QStringLiteral("tests/operator/fuzz/signup"));
    ASSERT_FALSE(inputs.isEmpty());
    const operator_services::OnlineShopAddonsSource shop;
    for (const auto& [name, bytes] : inputs)
        EXPECT_TRUE(operator_fuzz::readSignupInput(bytes, shop)) << name.toStdString();
}
