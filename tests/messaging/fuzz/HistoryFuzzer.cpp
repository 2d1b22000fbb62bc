// libFuzzer target of the server history's replies: each input is a getList reply (see
// HistoryInput.h). Built with clang only (the "fuzz" preset); run by scripts/fuzz history.
#include "HistoryInput.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    messaging_fuzz::readHistoryInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
