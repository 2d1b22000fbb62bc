// The operator replies fuzz target's seeds and kept inputs (tests/operator/fuzz/replies/): each
// goes through every reader of the operator's replies.
#include "operator/fuzz/OperatorRepliesInput.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

TEST(OperatorFuzzRegressions, RepliesOfTheOperatorTargetAreRead)
{
    const auto inputs = testing_support::fuzzInputs(QStringLiteral("tests/operator/fuzz/replies"));
    ASSERT_FALSE(inputs.isEmpty());
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name.toStdString());
        operator_fuzz::readOperatorReplyInput(bytes);
    }
}
