#pragma once
// The mediastreamer2 factory and oRTP, started once and shared by every bridge and stream.
#include "stack/MediaTypes.h"
#include "stack/VideoTypes.h"

#include <QList>
#include <QStringList>

#include <map>
#include <mutex>
#include <vector>

struct _MSFactory;
struct _MSFilterDesc;
struct _RtpSession;
struct _MSWebCam;

namespace stack {

class MediaEngine {
public:
    MediaEngine();
    ~MediaEngine();
    MediaEngine(const MediaEngine&) = delete;
    MediaEngine& operator=(const MediaEngine&) = delete;

    _MSFactory* factory() const { return m_factory; }
    // Whether mediastreamer2 has an encoder and decoder for the codec.
    bool supports(const CodecSpec& codec) const;
    // The given codecs the factory can carry, order kept.
    QList<CodecSpec> available(const QList<CodecSpec>& codecs) const;
    // Our own encoder and decoder for a MIME type; chosen over a built-in pair of that type.
    void registerCodec(_MSFilterDesc* encoder, _MSFilterDesc* decoder);
    // The same, and the codec joins the table (a new one after the default codecs), so calls
    // offer it. A dynamic payload type another codec has moves to a free one; a static one of
    // another codec keeps the codec out of the table (logged, false).
    bool registerCodec(const CodecSpec& codec, _MSFilterDesc* encoder, _MSFilterDesc* decoder);
    // The default codecs and those registered since, in that order.
    QList<CodecSpec> codecTable() const;
    // Names of the sound cards the factory found ("ALSA: default device", ...).
    QStringList soundCards() const;

    // Video: our own encoder and decoder for a video codec, which joins (or takes the place of its
    // kind in) the video table.
    void registerVideoCodec(const CodecSpec& codec, _MSFilterDesc* encoder, _MSFilterDesc* decoder);
    // The default video codecs the factory can carry and those registered since.
    QList<CodecSpec> videoCodecTable() const;
    // Index 0 the renderer, then every camera, the test pattern last.
    std::vector<VideoDeviceInfo> videoDevices() const;
    // What a call opens for a capture index of videoDevices(): the camera's stand-in when it has
    // one, else the camera; nullptr for another index.
    _MSWebCam* camera(int index) const;
    // The camera itself, never its stand-in.
    _MSWebCam* rawCamera(int index) const;
    // A camera of the engine's manager whose reader takes the place of the camera's own in calls
    // (the video device's); its driver is kCameraStandInDriver, and it is not listed itself.
    void setCameraStandIn(int index, _MSWebCam* standIn);
    static const char* const kCameraStandInDriver; // "SoftphoneDevice"
    // The index of the test pattern.
    int testPatternDevice() const;

    // Binds the session's RTP and RTCP sockets to ports no other socket shares. oRTP binds with
    // SO_REUSEADDR, with which a second call (or another program) on the same port binds too and
    // the kernel then hands each one part of the other's packets. false, with no socket, when
    // either port is taken.
    static bool bindExclusively(_RtpSession* session, const QByteArray& address, int rtpPort, int rtcpPort);

private:
    QList<CodecSpec> tableLocked() const;

    _MSFactory* m_factory = nullptr;
    mutable std::mutex m_tableMutex;
    QList<CodecSpec> m_registered;
    QList<CodecSpec> m_registeredVideo;
    std::map<const _MSWebCam*, _MSWebCam*> m_standIns; // guarded by m_tableMutex
};

} // namespace stack
