// libFuzzer target of the group chat service's JSON: each input is a group's information as
// its web API answers it (see GroupJsonInput.h). Built with clang only (the "fuzz" preset); run
// by scripts/fuzz group-json, over a message store in a data root of the run's own.
#include "GroupJsonInput.h"

#include "FuzzProcess.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    messaging_fuzz::startFuzzProcess();
    messaging_fuzz::readGroupJsonInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
