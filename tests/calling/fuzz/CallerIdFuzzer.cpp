// libFuzzer target of the caller-ID portal's replies (see CallerIdInput.h). Built with clang
// only (the "fuzz" preset); run by scripts/fuzz callerid.
#include "CallerIdInput.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    calling_fuzz::readCallerIdInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
