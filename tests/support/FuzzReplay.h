#pragma once
// Replays fuzz targets' seeds and kept regressions through their readers in the ordinary suite:
// each folder must hold inputs, and a failure names the input it came from.
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace testing_support {

using FuzzReader = void (*)(const QByteArray&);
// A reader that also says whether what it read holds together (reads back, answers soundly).
using FuzzChecker = bool (*)(const QByteArray&);

inline void replayFuzzTargets(std::initializer_list<std::pair<const char*, FuzzReader>> targets)
{
    for (const auto& [folder, read] : targets) {
        const auto inputs = fuzzInputs(QLatin1String(folder));
        ASSERT_FALSE(inputs.isEmpty()) << folder;
        for (const auto& [name, bytes] : inputs) {
            SCOPED_TRACE(name.toStdString());
            read(bytes);
        }
    }
}

inline void replayFuzzTargets(std::initializer_list<std::pair<const char*, FuzzChecker>> targets)
{
    for (const auto& [folder, check] : targets) {
        const auto inputs = fuzzInputs(QLatin1String(folder));
        ASSERT_FALSE(inputs.isEmpty()) << folder;
        for (const auto& [name, bytes] : inputs)
            EXPECT_TRUE(check(bytes)) << name.toStdString();
    }
}

} // namespace testing_support
