#pragma once
// What the engine plugs into a call's media: a modifier on the call's RTP transport (the place
// for its own transport adapter and DTLS-SRTP) and the start of the platform's audio session.
#include "stack/DtlsSdp.h"
#include "stack/MediaTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

struct _MediaStream;

namespace stack {

// One RTP or RTCP datagram as it goes on the wire: on the way out before our SDES encryption
// adds its tag, on the way in after it was checked and decrypted.
struct MediaPacket {
    QByteArray data;
    bool rtcp = false;
    // Received: whether it came from the address the session sends to.
    bool fromPeer = true;
};

// Sends datagrams past every modifier onto the call's RTP or RTCP socket, to the address the
// session sends to. Answers false once its stream is gone. Use it from the modifier's own calls.
class MediaWire {
public:
    virtual ~MediaWire() = default;
    virtual bool send(const QByteArray& datagram, bool rtcp) = 0;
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
    // Each receive tick of the stream (about every 10 ms), packets or not.
    virtual void onTick() {}
    // The wire of the stream it was just put on; an earlier stream's wire is gone.
    virtual void onAttach(std::shared_ptr<MediaWire> wire) { (void)wire; }

    // DTLS-SRTP keying done by the transport itself: our certificate's fingerprint
    // ("sha-256 AB:..."), empty when it does none.
    virtual QString localFingerprint() const { return {}; }
    // What the negotiation agreed, before the stream starts on it.
    virtual void onKeying(const DtlsKeying& keying) { (void)keying; }
    // Whether the media now go out and come in protected by keys of the transport, and the suite.
    virtual bool encrypting(QString* suite) const
    {
        (void)suite;
        return false;
    }
};

// Asked on the stack's thread when a call's media is made (media index 0: its audio); the
// modifier stays with the call's media, across restarts and rebinds. nullptr: packets pass as
// they are; failedMediaTransport(): the call gets no media (an incoming one is answered 480).
using MediaTransportHook = std::function<std::shared_ptr<MediaTransportModifier>(int call, int mediaIndex)>;

// What a hook answers when the transport it was to make cannot be made: the call must not go on
// with media nobody wraps.
std::shared_ptr<MediaTransportModifier> failedMediaTransport();
bool isFailedMediaTransport(const std::shared_ptr<MediaTransportModifier>& modifier);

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
void attachTransportModifier(_MediaStream* stream, const std::shared_ptr<MediaTransportModifier>& modifier);
// Keys the stream's SRTP with SDES keys and refuses what comes in plain; false (logged) when the
// suites or keys are not usable.
[[nodiscard]] bool keySdesSrtp(_MediaStream* stream, const CryptoAttribute& send, const CryptoAttribute& recv);

} // namespace stack
