/*
 * Plugs the media module into the hooks the rest of the program exposes, and takes it out again.
 * Codecs and the audio session hook go to the stack, the DTLS factory goes to the adapter slot,
 * and the strategy object goes to the registry. The strategy and the certificate are process-wide
 * statics, so they outlive an uninstall and a second install meets the same ones.
 */
#include "media/MediaBoot.h"

#include "core/Askable.h"
#include "media/AudioSessionLoop.h"
#include "media/CodecFilters.h"
#include "media/DtlsCertificate.h"
#include "media/DtlsSrtpTransport.h"
#include "media/MediaTransportAdapter.h"
#include "media/SipImplementation.h"
#include "media/VideoCodecFilters.h"
#include "platform/Paths.h"
#include "sip/Keys.h"
#include "stack/CodecInstallers.h"
#include "stack/MediaHooks.h"

#include <QDir>
#include <mutex>

namespace media {

namespace {
const QString kInstallerName = QStringLiteral("media");

// The strategy lives for the whole process; the registry does not hold it.
std::shared_ptr<SipImplementation>& strategy()
{
    static auto object = std::make_shared<SipImplementation>();
    return object;
}
// Made on the first call that may use it, then kept: its fingerprint is the one peers learn.
std::shared_ptr<const DtlsCertificate> certificate()
{
    // A null result is kept as well: the load is not tried again after it returned one.
    static std::once_flag once;
    static std::shared_ptr<const DtlsCertificate> made;
    std::call_once(once,
                   [] { made = DtlsCertificate::loadOrCreate(QDir(platform::Paths::library()).filePath("dtls")); });
    return made;
}

std::shared_ptr<stack::MediaTransportModifier> dtlsAdapter(const MediaTransportAdapterParams& params, int* status)
{
    *status = 0;
    // Null with status 0 means plain media by choice.
    if (!params.dtlsAllowed)
        return nullptr;
    const auto own = certificate();
    // A nonzero status tells the strategy object to fail the media instead of sending it
    // unprotected.
    if (!own) {
        *status = -1;
        return nullptr;
    }
    return std::make_shared<DtlsSrtpTransport>(own, params.callId, int(params.mediaIndex));
}
} // namespace

void MediaBoot::install()
{
    setMediaTransportAdapterFactory(dtlsAdapter);
    stack::addCodecInstaller(kInstallerName, [](stack::MediaEngine& engine) {
        registerAudioCodecs(engine);
        registerVideoCodecs(engine);
    });
    installAudioSessionHook();
    const auto own = strategy();
    core::Askable::registerAsDirectSource(
        own.get(), QStringLiteral("returnSelf"), [own] { return core::ref(own); }, sip::kSipOwnImplementation);
}

void MediaBoot::uninstall()
{
    core::Askable::unregisterKey(sip::kSipOwnImplementation);
    setMediaTransportAdapterFactory({});
    stack::removeCodecInstaller(kInstallerName);
    stack::setAudioSessionInit({});
}

} // namespace media
