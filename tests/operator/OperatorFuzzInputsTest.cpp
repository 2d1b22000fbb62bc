// The operator replies fuzz target's seeds and kept inputs (tests/operator/fuzz/replies/): each
// goes through every reader of the operator's replies.
#include "operator/fuzz/OperatorRepliesInput.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

TEST(OperatorFuzzRegressions, RepliesOfTheOperatorTargetAreRead)
{
    testing_support::replayFuzzTargets({{"tests/operator/fuzz/replies", &operator_fuzz::readOperatorReplyInput}});
}
