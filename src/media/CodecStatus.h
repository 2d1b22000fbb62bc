#pragma once
// Results of our codecs, in the stack's numbering: the engine and the stack compare against
// these values, so they never change.

namespace media {

namespace status {
constexpr int kSuccess = 0;
constexpr int kInvalidArgument = 70004;
constexpr int kNoMemory = 70007;
constexpr int kNotSupported = 70012;
constexpr int kInvalidOperation = 70013;
constexpr int kTooSmall = 70019;
constexpr int kMediaError = 220001;
constexpr int kCodecUnsupported = 220080;
constexpr int kCodecFailed = 220081;
constexpr int kFrameTooShort = 220082;
constexpr int kPcmTooShort = 220083;
constexpr int kFrameTooLong = 220084;
constexpr int kPcmFrameLength = 220085;
constexpr int kInvalidMode = 220086;
constexpr int kBadBitstream = 220087;
constexpr int kInvalidPayloadType = 220102;
} // namespace status

// One coded or PCM frame as our codecs hand them around. A frame of type None carries nothing.
enum class FrameType { None, Audio };

struct CodedFrame {
    FrameType type = FrameType::None;
    const unsigned char* data = nullptr;
    int size = 0;
    unsigned timestamp = 0;
    unsigned tag = 0;
};

} // namespace media
