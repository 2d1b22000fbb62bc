// libFuzzer target of our SDP readers: each input is a peer's session description, read and
// answered with video, ICE and DTLS-SRTP on (see SdpInput.h); an answer we make must read back.
// Built with clang only (the "fuzz" preset); run by scripts/fuzz sdp.
#include "SdpInput.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!stack_fuzz::readSdpInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))))
        __builtin_trap();
    return 0;
}
