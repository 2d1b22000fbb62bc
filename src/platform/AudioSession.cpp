/*
 * Holds one set of session state behind one mutex, with a journal of the changes asked for.
 * Category, mode, override and mixing go through change(), which writes the journal entry and the
 * field under one lock, so the journal's order is the order in which the values took effect.
 * Activation has its own path because it can fail, and the route is worked out from category and
 * override unless one was given.
 */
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

// The caller must hold the mutex: it is not recursive, so locking it here would deadlock change()
// and setActive().
void AudioSession::record(const QString& step) { journal << step; }

bool AudioSession::setActive(bool next, QString* error)
{
    std::lock_guard lock(mutex);
    record(QStringLiteral("active=%1").arg(next ? 1 : 0));
    // The attempt is already in the journal, so a failed one shows there too, while the flag keeps
    // its old value. The error also stops a deactivation, and it stays until it is set to an empty
    // text.
    if (!activationError.isEmpty()) {
        if (error)
            *error = activationError;
        return false;
    }
    active = next;
    return true;
}

bool AudioSession::isActive() const { return locked(active); }

void AudioSession::setCategory(AudioCategory next)
{
    change(category_, next, QStringLiteral("category=") + nameOf(next));
}

AudioCategory AudioSession::category() const { return locked(category_); }

QString AudioSession::categoryName() const { return nameOf(category()); }

void AudioSession::setMode(const QString& next) { change(mode_, next, QStringLiteral("mode=") + next); }

QString AudioSession::mode() const { return locked(mode_); }

void AudioSession::overrideOutputRoute(AudioRouteOverride route)
{
    change(override_, route,
           route == AudioRouteOverride::Speaker ? QStringLiteral("override=Speaker") : QStringLiteral("override=None"));
}

AudioRouteOverride AudioSession::routeOverride() const { return locked(override_); }

void AudioSession::setMixWithOthers(bool next) { change(mix, next, QStringLiteral("mix=%1").arg(next ? 1 : 0)); }

bool AudioSession::mixWithOthers() const { return locked(mix); }

std::optional<QStringList> AudioSession::currentRouteOutputs() const
{
    std::lock_guard lock(mutex);
    // A separate flag is needed because a given nullopt is an answer of its own (the route cannot
    // be read) and must not fall back to the derived route.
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

QStringList AudioSession::steps() const { return locked(journal); }

void AudioSession::clearSteps()
{
    std::lock_guard lock(mutex);
    journal.clear();
}

// The journal is emptied too, so the reset itself leaves no step behind. The values repeat the
// initialisers in the class and must change with them.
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
