// libFuzzer target of the group chat service's result replies as the sender reads them (see
// GroupReplyInput.h). Built with clang only (the "fuzz" preset); run by scripts/fuzz
// group-replies, over a message store in a data root of the run's own.
#include "GroupReplyInput.h"

#include "FuzzProcess.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    messaging_fuzz::startFuzzProcess();
    messaging_fuzz::readGroupReplyInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
