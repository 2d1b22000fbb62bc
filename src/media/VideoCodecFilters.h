#pragma once
// Our VP8 and H.264 codecs as mediastreamer2 encoder and decoder filter pairs, and their entries
// in a media engine's video table.
#include "stack/MediaTypes.h"

struct _MSFilterDesc;
struct _MSFilter;

namespace stack {
class MediaEngine;
}

namespace media {

_MSFilterDesc* vp8EncoderDesc();
_MSFilterDesc* vp8DecoderDesc();
// "VP8/90000" on payload type 121.
stack::CodecSpec vp8Spec();
// H.264 over x264 and libavcodec (H264Filters.cpp).
_MSFilterDesc* h264EncoderDesc();
_MSFilterDesc* h264DecoderDesc();
// Packetization modes 0 (116) and 1 (117) with the quality level's profile-level-id.
QList<stack::CodecSpec> h264Specs();

// What an encoder filter of ours sent so far (for tests and statistics); false for another filter.
struct VideoEncoderCounters {
    quint64 frames = 0;
    quint64 keyFrames = 0;
    quint64 packets = 0;
    int largestPayload = 0;
    quint32 lastKeyFrame = 0; // frame number of the newest key frame
};
bool videoEncoderCounters(_MSFilter* filter, VideoEncoderCounters* out);

void registerVideoCodecs(stack::MediaEngine& engine);

// Methods every encoder filter of ours answers the same: the configurations offered to the
// stream (which then applies its own size) and I420 as the only input.
int videoEncoderConfigurationList(_MSFilter* filter, void* arg);
int videoEncoderSupportsPixFmt(_MSFilter* filter, void* arg);

// A received payload a decoder filter of ours dropped before depacketizing it: logged with the
// reason for the first and then every thousandth of the filter (a peer may send them at packet
// rate); count is the filter's own.
void noteRefusedPayload(const char* codec, const char* reason, int size, quint64* count);

} // namespace media
