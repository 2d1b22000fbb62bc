// libFuzzer target of the XCAP readers: each input is a reply body of the XCAP server, read as
// the user's resource lists, which must read back the same once written (see XCapInput.h).
// Built with clang only (the "fuzz" preset); run by scripts/fuzz xcap.
#include "XCapInput.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!presence_fuzz::readXCapInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))))
        __builtin_trap();
    return 0;
}
