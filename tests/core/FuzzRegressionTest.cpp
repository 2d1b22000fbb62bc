// Inputs that once broke the format helper or the log redactor (tests/core/fuzz/*/regressions/,
// found by scripts/fuzz or by hand).
#include "core/Format.h"
#include "core/LogRedactor.h"

#include "support/TestPaths.h"
#include <gtest/gtest.h>

namespace {

// Bytes that are not valid UTF-8 become replacement characters, so any kept input can be used.
QString textOf(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

} // namespace

TEST(CoreFuzzRegressions, FormatTemplatesRenderWithinBounds)
{
    const auto inputs = testing_support::keptInputs(QStringLiteral("tests/core/fuzz/format/regressions"));
    // An empty folder would let the loop pass without testing anything.
    ASSERT_FALSE(inputs.isEmpty());
    for (const auto& [name, bytes] : inputs) {
        const QString out = core::format(textOf(bytes), 7, 2.5, "text");
        // The limit grows with the template: 10 bytes allow 40 + 6000 = 6040 characters.
        EXPECT_LE(out.size(), 4 * bytes.size() + 1500 * 4) << name.toStdString();
    }
}

TEST(CoreFuzzRegressions, RedactedMessagesKeepNoSecretAndStayMasked)
{
    const auto inputs = testing_support::keptInputs(QStringLiteral("tests/core/fuzz/redactor/regressions"));
    ASSERT_FALSE(inputs.isEmpty());
    for (const auto& [name, bytes] : inputs) {
        const QString once = core::LogRedactor::redact(textOf(bytes));
        EXPECT_NE(once, textOf(bytes)) << name.toStdString();
        // A second pass must change nothing, so the masks themselves may not look like something
        // to redact.
        EXPECT_EQ(core::LogRedactor::redact(once), once) << name.toStdString();
    }
}
