#pragma once
// What the engine plugs into a call's media: a modifier on the call's RTP transport (the place
// for its own transport adapter and DTLS-SRTP) and the start of the platform's audio session.
#include <QByteArray>

#include <functional>
#include <memory>

struct _AudioStream;

namespace stack {

// One RTP or RTCP datagram as it goes on the wire: on the way out before our SDES encryption
// adds its tag, on the way in after it was checked and decrypted.
struct MediaPacket {
    QByteArray data;
    bool rtcp = false;
};

// Sees every packet of a call's media and may change or drop it. Runs on the media threads,
// never on the stack's thread: be quick and thread-safe.
class MediaTransportModifier {
public:
    virtual ~MediaTransportModifier() = default;
    // false drops the packet.
    virtual bool onSend(MediaPacket& packet)
    {
        (void)packet;
        return true;
    }
    virtual bool onReceive(MediaPacket& packet)
    {
        (void)packet;
        return true;
    }
};

// Asked on the stack's thread when a call's media is made (media index 0: its audio); the
// modifier stays with the call's media, across restarts and rebinds. nullptr: packets pass as
// they are.
using MediaTransportHook = std::function<std::shared_ptr<MediaTransportModifier>(int call, int mediaIndex)>;

// Runs where the media engine brings up its sound devices, before the first one is opened: the
// engine starts the platform's audio session there, on the thread whose loop is to receive the
// session's callbacks (its sound thread). Answers 0, or the platform's error code, which is
// logged and does not stop the engine. Process-wide; none by default.
using AudioSessionInit = std::function<int()>;
void setAudioSessionInit(AudioSessionInit init);

// The layer's side of the hooks.
void startAudioSession();
// Puts the modifier at the head of the stream's RTP and RTCP transports; the transports own
// what is attached and let it go with the stream.
void attachTransportModifier(_AudioStream* stream, const std::shared_ptr<MediaTransportModifier>& modifier);

} // namespace stack
