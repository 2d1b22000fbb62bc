#include "sip/BackgroundServiceAndAudioHelper.h"

#include "core/Log.h"

namespace sip {

BackgroundServiceAndAudioHelper::BackgroundServiceAndAudioHelper() = default;
BackgroundServiceAndAudioHelper::~BackgroundServiceAndAudioHelper() = default;

void BackgroundServiceAndAudioHelper::updateState(const QString& state, const QString& category, const QVariantMap&)
{
    if (category != kInfoCenterCategorySipEvents)
        return;
    LOGV("BSH %@", state);
    std::lock_guard lock(mutex);
    sipEvent = state;
}

QString BackgroundServiceAndAudioHelper::lastSipEvent() const
{
    std::lock_guard lock(mutex);
    return sipEvent;
}

} // namespace sip
