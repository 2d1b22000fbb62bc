#pragma once
// One AMR-NB (opencore-amr) or AMR-WB (vo-amrwbenc, opencore-amr) codec instance: 20 ms frames
// in RTP payloads of the bandwidth-efficient or the octet-aligned form. Lost frames are
// concealed by the decoder itself, fed a frame that says "no data".
#include "media/CodecStatus.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace media {

enum class AmrKind { Narrowband, Wideband };

class AmrCodec {
public:
    struct Params {
        bool octetAligned = false;
        int mode = -1; // -1: the highest rate
        bool dtx = false;
    };
    // The peer's fmtp for our encoder, or ours for our decoder ("octet-align", "mode-set").
    static Params fromFmtp(AmrKind kind, const QByteArray& fmtp);

    static int sampleRate(AmrKind kind) { return kind == AmrKind::Narrowband ? 8000 : 16000; }
    static int frameSamples(AmrKind kind) { return sampleRate(kind) / 50; }
    static int highestMode(AmrKind kind) { return kind == AmrKind::Narrowband ? 7 : 8; }
    // Speech bits of a frame type; -1 for a type that is not one.
    static int frameBits(AmrKind kind, int frameType);
    // The bit rate of a mode, bit/s.
    static int modeBitrate(AmrKind kind, int mode);

    explicit AmrCodec(AmrKind kind);
    ~AmrCodec();
    AmrCodec(const AmrCodec&) = delete;
    AmrCodec& operator=(const AmrCodec&) = delete;

    int open(const Params& params);
    void close();
    bool isOpen() const { return m_encoder && m_decoder; }
    AmrKind kind() const { return m_kind; }
    const Params& params() const { return m_params; }
    // The mode the encoder sends from the next frame on; one outside the kind's modes is ignored.
    void setMode(int mode)
    {
        if (mode >= 0 && mode <= highestMode(m_kind))
            m_params.mode = mode;
    }
    // The highest mode whose bit rate is at most bitRate; the lowest mode when none is.
    static int modeForBitrate(AmrKind kind, int bitRate)
    {
        int mode = 0;
        while (mode < highestMode(kind) && modeBitrate(kind, mode + 1) <= bitRate)
            ++mode;
        return mode;
    }

    // One 20 ms frame into one RTP payload.
    int encode(const int16_t* pcm, int samples, std::vector<uint8_t>* payload);
    // Every frame of a payload, 20 ms of PCM each; a payload that does not parse gives none.
    int decode(const uint8_t* payload, int length, std::vector<int16_t>* pcm, int* frames);
    // 20 ms in place of a lost frame.
    int recover(std::vector<int16_t>* pcm);

private:
    void decodeStored(const uint8_t* stored, std::vector<int16_t>* pcm);

    AmrKind m_kind;
    Params m_params;
    void* m_encoder = nullptr;
    void* m_decoder = nullptr;
};

} // namespace media
