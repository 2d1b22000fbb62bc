// libFuzzer target of the MESSAGE path through the message layer: each input is a SIP MESSAGE's
// Content-Type line and body, from the group chat service (see MessageInput.h), over stores in a
// data root of the run's own. Built with clang only (the "fuzz" preset); run by scripts/fuzz message.
#include "MessageInput.h"

#include "FuzzProcess.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    messaging_fuzz::startFuzzProcess();
    static messaging_fuzz::MessageLayerUnderFuzz layer;
    layer.receive(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
