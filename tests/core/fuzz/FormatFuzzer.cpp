// libFuzzer target of the format helper: every input is a template (UTF-8), as the settings file
// and server texts hand them in, rendered with arguments of each kind the system passes. Built
// with clang only (the "fuzz" preset); run by scripts/fuzz format.
#include "core/Format.h"
#include "core/Log.h"

#include <QVariantList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::getenv("FUZZ_LOG"))
        core::Log::setLevels(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString out = core::format(text, 42, -7LL, 3.5, "text", QStringLiteral("name"), QVariantList{1, "a"}, 'c');
    // Each conversion adds at most a capped field; anything beyond is a runaway allocation.
    if (out.size() > 800 * text.size() + 1500)
        std::abort();
    return 0;
}
