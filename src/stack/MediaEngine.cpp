#include "stack/MediaEngine.h"

#include "core/Log.h"
#include "stack/CodecInstallers.h"
#include "stack/MediaHooks.h"
#include "stack/VideoFilters.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/mswebcam.h>
#include <ortp/ortp.h>
#include <ortp/rtpsession.h>

#include <algorithm>
#include <mutex>

namespace stack {

MediaEngine::MediaEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ortp_init();
        // Only the media libraries' own domains: belle-sip's logging belongs to the signalling side.
        for (const char* domain : {"ortp", "mediastreamer"})
            bctbx_set_log_level_mask(domain, BCTBX_LOG_WARNING | BCTBX_LOG_ERROR | BCTBX_LOG_FATAL);
    });
    startAudioSession();
    // No plugins: the one installed is a Qt 5 video display, which cannot live beside Qt 6 in this
    // process (Qt WebEngine aborts on the second QML registry); our own filters stand in for it.
    m_factory = ms_factory_new();
    ms_factory_init_voip(m_factory);
    registerVideoFilters(m_factory);
    runCodecInstallers(*this);
    LOGI("Media engine started with %d sound cards", static_cast<int>(soundCards().size()));
}

MediaEngine::~MediaEngine()
{
    if (m_factory)
        ms_factory_destroy(m_factory);
}

bool MediaEngine::supports(const CodecSpec& codec) const
{
    const QByteArray mime = codec.name.toUtf8();
    return ms_factory_codec_supported(m_factory, mime.constData());
}

QList<CodecSpec> MediaEngine::available(const QList<CodecSpec>& codecs) const
{
    QList<CodecSpec> out;
    for (const CodecSpec& c : codecs)
        if (supports(c))
            out.append(c);
    return out;
}

void MediaEngine::registerCodec(MSFilterDesc* encoder, MSFilterDesc* decoder)
{
    // Registration prepends, so the newest pair for a MIME type wins.
    if (encoder)
        ms_factory_register_filter(m_factory, encoder);
    if (decoder)
        ms_factory_register_filter(m_factory, decoder);
}

bool MediaEngine::registerCodec(const CodecSpec& codecIn, MSFilterDesc* encoder, MSFilterDesc* decoder)
{
    CodecSpec codec = codecIn;
    std::lock_guard lock(m_tableMutex);
    m_registered.removeIf([&](const CodecSpec& c) { return c.sameCodec(codec); });
    // Two codecs under one payload type make an offer no peer can read: a dynamic type moves to a
    // free one, a static type of another codec is not taken at all.
    QList<int> taken;
    for (const CodecSpec& c : tableLocked())
        if (!c.sameCodec(codec))
            taken.append(c.payloadType);
    for (const int rate : {8000, 16000, 48000})
        taken.append(telephoneEventCodec(rate).payloadType);
    if (taken.contains(codec.payloadType)) {
        if (codec.payloadType < 96 || codec.payloadType > 127) {
            LOGE("Codec %@ not added: its payload type %d belongs to another codec", codec.id(), codec.payloadType);
            return false;
        }
        int free = 96;
        while (free <= 127 && taken.contains(free))
            ++free;
        if (free > 127) {
            LOGE("Codec %@ not added: no dynamic payload type is free", codec.id());
            return false;
        }
        LOGW("Codec %@: payload type %d is taken, %d used", codec.id(), codec.payloadType, free);
        codec.payloadType = free;
    }
    // The filters only once the codec has its place: a codec left out leaves no filter behind.
    registerCodec(encoder, decoder);
    m_registered.append(codec);
    LOGI("Codec %@ registered with payload type %d", codec.id(), codec.payloadType);
    return true;
}

QList<CodecSpec> MediaEngine::codecTable() const
{
    std::lock_guard lock(m_tableMutex);
    return tableLocked();
}

QList<CodecSpec> MediaEngine::tableLocked() const
{
    QList<CodecSpec> table = defaultAudioCodecs();
    for (const CodecSpec& c : m_registered) {
        // Our own pair for a default codec keeps the codec's place.
        const auto same = std::find_if(table.begin(), table.end(), [&](const CodecSpec& d) { return d.sameCodec(c); });
        if (same != table.end())
            *same = c;
        else
            table.append(c);
    }
    return table;
}

QStringList MediaEngine::soundCards() const
{
    QStringList names;
    MSSndCardManager* manager = ms_factory_get_snd_card_manager(m_factory);
    for (const bctbx_list_t* it = ms_snd_card_manager_get_list(manager); it; it = it->next)
        names.append(QString::fromUtf8(ms_snd_card_get_string_id(static_cast<MSSndCard*>(it->data))));
    return names;
}

namespace {

// The factory may still pick a built-in filter of the type over a registered one: those are
// switched off until ours comes first.
void preferFilter(MSFactory* factory, MSFilterDesc* own, const QByteArray& mime, bool encoder)
{
    for (int tries = 0; own && tries < 4; ++tries) {
        MSFilter* f = encoder ? ms_factory_create_encoder(factory, mime.constData())
                              : ms_factory_create_decoder(factory, mime.constData());
        if (!f)
            return;
        const MSFilterDesc* chosen = f->desc;
        ms_filter_destroy(f);
        if (chosen == own)
            return;
        LOGI("Built-in %s left out for our own", chosen->name);
        ms_factory_enable_filter_from_name(factory, chosen->name, FALSE);
    }
}

} // namespace

void MediaEngine::registerVideoCodec(const CodecSpec& codec, MSFilterDesc* encoder, MSFilterDesc* decoder)
{
    registerCodec(encoder, decoder);
    const QByteArray mime = codec.name.toUtf8();
    preferFilter(m_factory, encoder, mime, true);
    preferFilter(m_factory, decoder, mime, false);
    std::lock_guard lock(m_tableMutex);
    m_registeredVideo.removeIf([&](const CodecSpec& c) { return sameVideoCodec(c, codec); });
    m_registeredVideo.append(codec);
    LOGI("Video codec %@ registered", videoCodecId(codec));
}

QList<CodecSpec> MediaEngine::videoCodecTable() const
{
    QList<CodecSpec> table;
    {
        std::lock_guard lock(m_tableMutex);
        table = defaultVideoCodecs();
        for (const CodecSpec& c : m_registeredVideo) {
            const auto same
                = std::find_if(table.begin(), table.end(), [&](const CodecSpec& d) { return sameVideoCodec(d, c); });
            if (same != table.end())
                *same = c;
            else
                table.append(c);
        }
    }
    return available(table);
}

namespace {

// Cameras in the manager's order, the test pattern (and still pictures) after them.
std::vector<MSWebCam*> orderedCameras(MSFactory* factory)
{
    std::vector<MSWebCam*> cams;
    MSWebCam* pattern = nullptr;
    for (const bctbx_list_t* it = ms_web_cam_manager_get_list(ms_factory_get_web_cam_manager(factory)); it;
         it = it->next) {
        auto* cam = static_cast<MSWebCam*>(it->data);
        const QByteArray driver = ms_web_cam_get_driver_type(cam);
        if (driver == kTestPatternDriver)
            pattern = cam;
        else if (driver != "StaticImage" && driver != "Mire" && driver != "ExternalSource"
                 && driver != MediaEngine::kCameraStandInDriver)
            cams.push_back(cam);
    }
    if (pattern)
        cams.push_back(pattern);
    return cams;
}

} // namespace

std::vector<VideoDeviceInfo> MediaEngine::videoDevices() const
{
    std::vector<VideoDeviceInfo> devices;
    devices.push_back({0, QStringLiteral("Video view"), QStringLiteral("Softphone"), false, true});
    int index = 1;
    for (MSWebCam* cam : orderedCameras(m_factory))
        devices.push_back({index++, QString::fromUtf8(ms_web_cam_get_name(cam)),
                           QString::fromUtf8(ms_web_cam_get_driver_type(cam)), true, false});
    return devices;
}

const char* const MediaEngine::kCameraStandInDriver = "SoftphoneDevice";

MSWebCam* MediaEngine::rawCamera(int index) const
{
    const std::vector<MSWebCam*> cams = orderedCameras(m_factory);
    return index >= 1 && size_t(index) <= cams.size() ? cams[size_t(index - 1)] : nullptr;
}

MSWebCam* MediaEngine::camera(int index) const
{
    MSWebCam* raw = rawCamera(index);
    std::lock_guard lock(m_tableMutex);
    const auto standIn = m_standIns.find(raw);
    return standIn != m_standIns.end() ? standIn->second : raw;
}

void MediaEngine::setCameraStandIn(int index, MSWebCam* standIn)
{
    MSWebCam* raw = rawCamera(index);
    if (!raw || !standIn)
        return;
    std::lock_guard lock(m_tableMutex);
    m_standIns[raw] = standIn;
}

int MediaEngine::testPatternDevice() const { return int(orderedCameras(m_factory).size()); }

bool MediaEngine::bindExclusively(RtpSession* session, const QByteArray& address, int rtpPort, int rtcpPort)
{
    if (!session || rtpPort <= 0)
        return false;
    rtp_session_set_reuseaddr(session, FALSE);
    return rtp_session_set_local_addr(session, address.constData(), rtpPort, rtcpPort) == 0;
}

} // namespace stack
