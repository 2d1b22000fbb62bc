// The messaging fuzz targets' seeds and kept inputs (tests/messaging/fuzz/message/, json/,
// group-replies/, history/): each MESSAGE body goes through the message layer as the engine
// builds it, each group chat reply into a group and each history reply into its records,
// without a fault.
#include "MessagingFixture.h"

#include "messaging/fuzz/GroupJsonInput.h"
#include "messaging/fuzz/GroupReplyInput.h"
#include "messaging/fuzz/HistoryInput.h"
#include "messaging/fuzz/MessageInput.h"
#include "support/FuzzReplay.h"

namespace {

class MessagingFuzzInputsTest : public messaging_test::MessagingFixture {};

TEST_F(MessagingFuzzInputsTest, BodiesOfTheMessageTargetPassTheMessageLayer)
{
    const auto inputs = testing_support::fuzzInputs(QStringLiteral("tests/messaging/fuzz/message"));
    ASSERT_FALSE(inputs.isEmpty());
    messaging_fuzz::MessageLayerUnderFuzz layer;
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name.toStdString());
        layer.receive(bytes);
    }
}

TEST_F(MessagingFuzzInputsTest, RepliesOfTheGroupJsonTargetAreRead)
{
    testing_support::replayFuzzTargets({{"tests/messaging/fuzz/json", &messaging_fuzz::readGroupJsonInput}});
}

TEST_F(MessagingFuzzInputsTest, InputsOfTheGroupReplyAndHistoryTargetsAreRead)
{
    testing_support::replayFuzzTargets({
        {"tests/messaging/fuzz/group-replies", messaging_fuzz::readGroupReplyInput},
        {"tests/messaging/fuzz/history", messaging_fuzz::readHistoryInput},
    });
}

} // namespace
