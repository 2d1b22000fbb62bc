// Settings files that once broke the importer (tests/settings/fuzz/import/regressions/, found by
// scripts/fuzz or by hand): each is refused as a grammar fault and leaves the store empty.
#include "SettingsFixture.h"

class SettingsFuzzRegressions : public SettingsFixture {};

TEST_F(SettingsFuzzRegressions, KeptFilesAreRefusedAndLeaveTheStore)
{
    const auto inputs = testing_support::keptInputs(QStringLiteral("tests/settings/fuzz/import/regressions"));
    ASSERT_FALSE(inputs.isEmpty());
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name.toStdString());
        testing_support::LogCapture log;
        EXPECT_FALSE(importText(bytes));
        EXPECT_TRUE(store->allKeys().isEmpty());
        EXPECT_FALSE(log.messages(core::LogError).isEmpty());
    }
}
