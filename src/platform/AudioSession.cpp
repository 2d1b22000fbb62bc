#include "platform/AudioSession.h"

namespace platform {

AudioSession& AudioSession::shared()
{
    static AudioSession session;
    return session;
}

QString AudioSession::nameOf(AudioCategory category)
{
    switch (category) {
    case AudioCategory::Ambient: return QStringLiteral("Ambient");
    case AudioCategory::Playback: return QStringLiteral("Playback");
    case AudioCategory::PlayAndRecord: return QStringLiteral("PlayAndRecord");
    }
    return {};
}

void AudioSession::record(const QString& step) { journal << step; }

bool AudioSession::setActive(bool next, QString* error)
{
    std::lock_guard lock(mutex);
    record(QStringLiteral("active=%1").arg(next ? 1 : 0));
    if (!activationError.isEmpty()) {
        if (error)
            *error = activationError;
        return false;
    }
    active = next;
    return true;
}

bool AudioSession::isActive() const
{
    std::lock_guard lock(mutex);
    return active;
}

void AudioSession::setCategory(AudioCategory next)
{
    std::lock_guard lock(mutex);
    record(QStringLiteral("category=") + nameOf(next));
    category_ = next;
}

AudioCategory AudioSession::category() const
{
    std::lock_guard lock(mutex);
    return category_;
}

QString AudioSession::categoryName() const { return nameOf(category()); }

void AudioSession::setMode(const QString& next)
{
    std::lock_guard lock(mutex);
    record(QStringLiteral("mode=") + next);
    mode_ = next;
}

QString AudioSession::mode() const
{
    std::lock_guard lock(mutex);
    return mode_;
}

void AudioSession::overrideOutputRoute(AudioRouteOverride route)
{
    std::lock_guard lock(mutex);
    record(route == AudioRouteOverride::Speaker ? QStringLiteral("override=Speaker") : QStringLiteral("override=None"));
    override_ = route;
}

AudioRouteOverride AudioSession::routeOverride() const
{
    std::lock_guard lock(mutex);
    return override_;
}

void AudioSession::setMixWithOthers(bool next)
{
    std::lock_guard lock(mutex);
    record(QStringLiteral("mix=%1").arg(next ? 1 : 0));
    mix = next;
}

bool AudioSession::mixWithOthers() const
{
    std::lock_guard lock(mutex);
    return mix;
}

std::optional<QStringList> AudioSession::currentRouteOutputs() const
{
    std::lock_guard lock(mutex);
    if (routeGiven)
        return outputs;
    if (category_ == AudioCategory::PlayAndRecord && override_ == AudioRouteOverride::None)
        return QStringList{QStringLiteral("Receiver")};
    return QStringList{QStringLiteral("Speaker")};
}

void AudioSession::setCurrentRouteOutputs(const std::optional<QStringList>& next)
{
    std::lock_guard lock(mutex);
    routeGiven = true;
    outputs = next;
}

void AudioSession::clearCurrentRouteOutputs()
{
    std::lock_guard lock(mutex);
    routeGiven = false;
    outputs.reset();
}

void AudioSession::setActivationError(const QString& error)
{
    std::lock_guard lock(mutex);
    activationError = error;
}

QStringList AudioSession::steps() const
{
    std::lock_guard lock(mutex);
    return journal;
}

void AudioSession::clearSteps()
{
    std::lock_guard lock(mutex);
    journal.clear();
}

void AudioSession::reset()
{
    std::lock_guard lock(mutex);
    active = false;
    category_ = AudioCategory::Ambient;
    mode_ = QStringLiteral("Default");
    override_ = AudioRouteOverride::None;
    mix = false;
    routeGiven = false;
    outputs.reset();
    activationError.clear();
    journal.clear();
}

} // namespace platform
