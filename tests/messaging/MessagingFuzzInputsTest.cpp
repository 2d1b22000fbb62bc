// The messaging fuzz targets' seeds and kept inputs (tests/messaging/fuzz/message/, json/): each
// MESSAGE body goes through the message layer as the engine builds it, and each group chat
// reply into a group, without a fault.
#include "MessagingFixture.h"

#include "messaging/fuzz/GroupJsonInput.h"
#include "messaging/fuzz/MessageInput.h"
#include "support/TestPaths.h"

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
    const auto inputs = testing_support::fuzzInputs(QStringLiteral("tests/messaging/fuzz/json"));
    ASSERT_FALSE(inputs.isEmpty());
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name.toStdString());
        messaging_fuzz::readGroupJsonInput(bytes);
    }
}

} // namespace
