// libFuzzer target of the watcher-information reader: each input is a NOTIFY body whose first
// line is its Content-Type. Built with clang only (the "fuzz" preset); run by scripts/fuzz
// watcherinfo.
#include "stack/WatcherInfo.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QString type = QString::fromUtf8(newline < 0 ? input : input.left(newline)).trimmed();
    const QByteArray body = newline < 0 ? QByteArray() : input.mid(newline + 1);
    if (const auto list = stack::readWatcherInfoBody(type, body))
        if (list->watchers.size() > stack::WatcherList::maxWatchers)
            __builtin_trap();
    return 0;
}
