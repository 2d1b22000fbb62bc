#include "stack/MediaEngine.h"

#include "core/Log.h"
#include "stack/CodecInstallers.h"
#include "stack/MediaHooks.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <ortp/ortp.h>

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
    m_factory = ms_factory_new_with_voip();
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

void MediaEngine::registerCodec(const CodecSpec& codecIn, MSFilterDesc* encoder, MSFilterDesc* decoder)
{
    registerCodec(encoder, decoder);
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
            return;
        }
        int free = 96;
        while (free <= 127 && taken.contains(free))
            ++free;
        if (free > 127) {
            LOGE("Codec %@ not added: no dynamic payload type is free", codec.id());
            return;
        }
        LOGW("Codec %@: payload type %d is taken, %d used", codec.id(), codec.payloadType, free);
        codec.payloadType = free;
    }
    m_registered.append(codec);
    LOGI("Codec %@ registered with payload type %d", codec.id(), codec.payloadType);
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

} // namespace stack
