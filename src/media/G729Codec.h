#pragma once
// One G.729 Annex A codec instance: 10 ms frames of 80 samples to 10 bytes, packets of whole
// frames. The coder states live in the instance and go with it.
#include "media/CodecStatus.h"
#include "media/FrameConcealer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace media {

class G729Codec {
public:
    static constexpr int kPayloadType = 18;
    static constexpr int kSamplesPerFrame = 80;
    static constexpr int kFrameBytes = 10;
    static constexpr int kPcmFrameBytes = 160;
    // With VAD on, silence is still sent now and then so the peer knows the call is alive.
    static constexpr unsigned kSilenceRefreshSamples = 40000;

    struct Params {
        int payloadType = kPayloadType;
        bool plc = true;
        bool vad = false;
    };

    G729Codec();
    ~G729Codec();
    G729Codec(const G729Codec&) = delete;
    G729Codec& operator=(const G729Codec&) = delete;

    // Only payload type 18 is ours.
    static int test(int payloadType);
    int open(const Params& params);
    int modify(const Params& params);
    void close();
    // Cuts up to room whole frames out of a packet; returns how many.
    static int parse(const uint8_t* packet, int length, unsigned timestamp, CodedFrame* frames, int room);
    // PCM of whole frames into out; out->type None when VAD held a silent frame back.
    int encode(const int16_t* pcm, int pcmBytes, unsigned timestamp, uint8_t* out, int room, CodedFrame* coded);
    int decode(const CodedFrame& frame, int16_t* pcm, int roomBytes, int* pcmBytes);
    int recover(int16_t* pcm, int roomBytes, int* pcmBytes);

    bool isOpen() const { return !m_encoder.empty(); }

private:
    int m_payloadType = kPayloadType;
    bool m_plc = true;
    bool m_vad = false;
    unsigned m_lastSent = 0;
    std::vector<uint8_t> m_encoder, m_decoder;
    FrameConcealer m_concealer{kSamplesPerFrame};
};

} // namespace media
