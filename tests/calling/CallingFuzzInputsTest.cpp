// The calling fuzz targets' seeds and kept inputs (tests/calling/fuzz/callback/, callerid/):
// each callback service reply and each caller-ID portal reply is read without a fault.
#include "calling/fuzz/CallbackInput.h"
#include "calling/fuzz/CallerIdInput.h"
#include "support/FuzzReplay.h"

TEST(CallingFuzzInputs, RepliesOfTheCallbackAndCallerIdTargetsAreRead)
{
    testing_support::replayFuzzTargets({
        {"tests/calling/fuzz/callback", calling_fuzz::readCallbackInput},
        {"tests/calling/fuzz/callerid", calling_fuzz::readCallerIdInput},
    });
}
