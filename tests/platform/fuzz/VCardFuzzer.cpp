// libFuzzer target of the vCard reader: each input is the text of a shared contact or of an
// imported file. Built with clang only (the "fuzz" preset); run by scripts/fuzz vcard.
#include "VCardInput.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!platform_fuzz::readVCardInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))))
        __builtin_trap();
    return 0;
}
