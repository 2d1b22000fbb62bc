// libFuzzer target of the log redactor: every input is one log message (UTF-8). Built with clang
// only (the "fuzz" preset); run by scripts/fuzz redactor.
#include "core/LogRedactor.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)core::LogRedactor::redact(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
