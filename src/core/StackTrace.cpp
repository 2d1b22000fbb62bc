/*
 * Captures at most 64 frames and joins their symbol texts.
 */
#include "core/StackTrace.h"

#include <QStringList>

#include <cstdlib>
#include <execinfo.h>

namespace core {

QString stackTrace()
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    QStringList lines;
    for (int i = 0; symbols && i < count; ++i)
        lines << QString::fromLocal8Bit(symbols[i]);
    // The array and its strings are one allocation, so a single free releases them; null is
    // harmless here.
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

} // namespace core
