// libFuzzer target of the H.264 decoder filter and the depacketizer behind it: each input is a run of RTP
// payloads (see VideoPayloadInput.h) fed to one decoder, which keeps its state from input to
// input as a call's does. Built with clang only (the "fuzz" preset); run by scripts/fuzz
// h264-payloads.
#include "VideoPayloadInput.h"

#include "media/VideoCodecFilters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static media_fuzz::DecoderUnderFuzz decoder(media::h264DecoderDesc());
    (void)decoder.feed(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
