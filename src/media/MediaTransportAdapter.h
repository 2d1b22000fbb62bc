#pragma once
// The slot the DTLS-SRTP transport adapter fills: the strategy object asks it for the modifier
// that wraps each media transport of a call. Until an adapter is installed the media pass plain.
#include <functional>
#include <memory>

namespace stack {
class MediaTransportModifier;
}

namespace sip {
struct RingbackToFirstRtp;
}

namespace media {

struct MediaTransportAdapterParams {
    int callId = -1;
    unsigned mediaIndex = 0;
    // The adapter stops the call's ringback at the first media packet (and marks it stopped).
    bool ringbackToFirstPacket = false;
    // Off: DTLS is force-disabled and the adapter passes the media through unchanged.
    bool dtlsAllowed = false;
    // The call's ringback flags; null when the stack holds no call object.
    std::shared_ptr<sip::RingbackToFirstRtp> ringback;
};

// Answers the adapter, or null with a stack status code in *status.
using MediaTransportAdapterFactory
    = std::function<std::shared_ptr<stack::MediaTransportModifier>(const MediaTransportAdapterParams&, int* status)>;

// Process-wide; an empty function takes the adapter out again.
void setMediaTransportAdapterFactory(MediaTransportAdapterFactory factory);
MediaTransportAdapterFactory mediaTransportAdapterFactory();

} // namespace media
