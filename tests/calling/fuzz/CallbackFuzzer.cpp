// libFuzzer target of the callback service's replies (see CallbackInput.h). Built with clang
// only (the "fuzz" preset); run by scripts/fuzz callback.
#include "CallbackInput.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    calling_fuzz::readCallbackInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
