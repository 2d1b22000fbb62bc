#pragma once
// A call's video sink for the tests: counts the peer's pictures and the preview, keeps the last
// picture's size.
#include "stack/MediaHooks.h"
#include "stack/VideoTypes.h"

#include <mutex>

namespace stack_test {

class VideoFrames : public stack::VideoSink {
public:
    void onFrame(const stack::VideoFrame& frame) override
    {
        std::lock_guard lock(mutex);
        if (frame.local) {
            ++local;
            return;
        }
        ++remote;
        width = frame.width;
        height = frame.height;
        bytes = int(frame.i420.size());
    }
    int remoteFrames() const
    {
        std::lock_guard lock(mutex);
        return remote;
    }
    int localFrames() const
    {
        std::lock_guard lock(mutex);
        return local;
    }
    mutable std::mutex mutex;
    int remote = 0, local = 0, width = 0, height = 0, bytes = 0;
};

// What crosses the wire of a call's video: RTP packets, and how many carry a VP8 key frame in
// the clear (its start code 9d 01 2a right after the payload descriptor), which an encrypted
// payload hides.
class VideoWire {
public:
    void see(const QByteArray& datagram)
    {
        const auto* p = reinterpret_cast<const uchar*>(datagram.constData());
        const int size = int(datagram.size());
        if (size < 12 || (p[0] & 0xc0) != 0x80) // RTP, not DTLS or STUN
            return;
        int at = 12 + 4 * (p[0] & 0x0f);
        if ((p[0] & 0x10) && at + 4 <= size)
            at += 4 + 4 * ((p[at + 2] << 8) | p[at + 3]);
        std::lock_guard lock(mutex);
        ++packets;
        // A descriptor of 1 to 6 bytes, then the 3-byte frame tag.
        for (int i = at + 4; i + 3 <= size && i <= at + 9; ++i)
            if (p[i] == 0x9d && p[i + 1] == 0x01 && p[i + 2] == 0x2a) {
                ++clearKeyFrames;
                break;
            }
    }
    int rtp() const
    {
        std::lock_guard lock(mutex);
        return packets;
    }
    int clear() const
    {
        std::lock_guard lock(mutex);
        return clearKeyFrames;
    }

private:
    mutable std::mutex mutex;
    int packets = 0;
    int clearKeyFrames = 0;
};

// Watches the received packets of the call's video (media index 1), passing them on.
class VideoTap : public stack::MediaTransportModifier {
public:
    explicit VideoTap(std::shared_ptr<VideoWire> wire)
        : m_wire(std::move(wire))
    {
    }
    bool onReceive(stack::MediaPacket& packet) override
    {
        if (!packet.rtcp)
            m_wire->see(packet.data);
        return true;
    }
    static stack::MediaTransportHook hook(std::shared_ptr<VideoWire> wire)
    {
        return [wire](int, int mediaIndex) -> std::shared_ptr<stack::MediaTransportModifier> {
            return mediaIndex == 1 ? std::make_shared<VideoTap>(wire) : nullptr;
        };
    }

private:
    std::shared_ptr<VideoWire> m_wire;
};

// Long enough for a loaded machine to set up both streams and decode the first pictures.
constexpr int kVideoWaitMs = 20000;

} // namespace stack_test
