#include "media/MediaBoot.h"

#include "core/Askable.h"
#include "media/AudioSessionLoop.h"
#include "media/CodecFilters.h"
#include "media/SipImplementation.h"
#include "stack/CodecInstallers.h"
#include "stack/MediaHooks.h"

namespace media {

namespace {
const QString kInstallerName = QStringLiteral("media");
const QString kStrategyKey = QStringLiteral("sip.ownImplementation");

// The strategy lives for the whole process; the registry does not hold it.
std::shared_ptr<SipImplementation>& strategy()
{
    static auto object = std::make_shared<SipImplementation>();
    return object;
}
} // namespace

void MediaBoot::install()
{
    stack::addCodecInstaller(kInstallerName, registerAudioCodecs);
    installAudioSessionHook();
    const auto own = strategy();
    core::Askable::registerAsDirectSource(
        own.get(), QStringLiteral("returnSelf"), [own] { return core::ref(own); }, kStrategyKey);
}

void MediaBoot::uninstall()
{
    core::Askable::unregisterKey(kStrategyKey);
    stack::removeCodecInstaller(kInstallerName);
    stack::setAudioSessionInit({});
}

} // namespace media
