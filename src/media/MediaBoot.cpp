#include "media/MediaBoot.h"

#include "media/AudioSessionLoop.h"
#include "media/CodecFilters.h"
#include "stack/CodecInstallers.h"
#include "stack/MediaHooks.h"

namespace media {

namespace {
const QString kInstallerName = QStringLiteral("media");
} // namespace

void MediaBoot::install()
{
    stack::addCodecInstaller(kInstallerName, registerAudioCodecs);
    installAudioSessionHook();
}

void MediaBoot::uninstall()
{
    stack::removeCodecInstaller(kInstallerName);
    stack::setAudioSessionInit({});
}

} // namespace media
