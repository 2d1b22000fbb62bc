// Files that once broke the property-list reader (tests/platform/fuzz/plist/regressions/, found
// by scripts/fuzz or by hand): each reads as a value or as a clear error.
#include "platform/PropertyList.h"

#include "support/TestPaths.h"
#include <gtest/gtest.h>

TEST(PlatformFuzzRegressions, DamagedPropertyListsGiveAValueOrAnError)
{
    const auto inputs = testing_support::keptInputs(QStringLiteral("tests/platform/fuzz/plist/regressions"));
    ASSERT_FALSE(inputs.isEmpty());
    for (const auto& [name, bytes] : inputs) {
        QString error;
        const QVariant value = platform::PropertyList::fromXml(bytes, &error);
        EXPECT_NE(value.isValid(), !error.isEmpty()) << name.toStdString();
    }
}
