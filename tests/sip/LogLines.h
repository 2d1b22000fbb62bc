#pragma once
#include "support/LogCapture.h"

#include <algorithm>

namespace sip_test {

// Log lines that contain the text.
inline int linesWith(const testing_support::LogCapture& log, const QString& text)
{
    const QStringList lines = log.messages();
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); }));
}

} // namespace sip_test
