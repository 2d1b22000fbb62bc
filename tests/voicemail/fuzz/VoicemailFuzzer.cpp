// libFuzzer target of the voicemail readers: each input is a server's text, read as a command
// answer with a voicemail list, as a list document and as a message-summary body (see
// VoicemailInput.h). Built with clang only (the "fuzz" preset); run by scripts/fuzz voicemail.
#include "VoicemailInput.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!voicemail_fuzz::readVoicemailInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))))
        __builtin_trap();
    return 0;
}
