#include "sip/BackgroundServiceAndAudioHelper.h"

#include "core/Log.h"

namespace sip {

BackgroundServiceAndAudioHelper::BackgroundServiceAndAudioHelper() = default;
BackgroundServiceAndAudioHelper::~BackgroundServiceAndAudioHelper() = default;

void BackgroundServiceAndAudioHelper::updateState(const QString& state, const QString& category, const QVariantMap&)
{
    LOGV("BSH %@ %@", category, state);
    std::lock_guard lock(mutex);
    states.insert(category, state);
}

QString BackgroundServiceAndAudioHelper::lastState(const QString& category) const
{
    std::lock_guard lock(mutex);
    return states.value(category);
}

} // namespace sip
