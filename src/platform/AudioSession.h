#pragma once
// The process's audio session as a phone platform keeps it: a category, a mode, an active flag,
// a loudspeaker override of the route, mixing with other applications' audio and the current
// route's outputs. A desktop has no such session; this one records what it was asked, so the
// callers' order of steps can be checked, and lets a test (or a bridge to a real device) give
// the route and an activation error.
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

namespace platform {

enum class AudioCategory { Ambient, Playback, PlayAndRecord };
enum class AudioRouteOverride { None, Speaker };

class AudioSession {
public:
    static AudioSession& shared();
    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

    // False with the error text when activation failed.
    bool setActive(bool active, QString* error = nullptr);
    bool isActive() const;
    void setCategory(AudioCategory category);
    AudioCategory category() const;
    QString categoryName() const;
    void setMode(const QString& mode);
    QString mode() const;
    void overrideOutputRoute(AudioRouteOverride route);
    AudioRouteOverride routeOverride() const;
    void setMixWithOthers(bool mix);
    bool mixWithOthers() const;

    // Type names of the current route's outputs ("Receiver", "Speaker", "Headphones"), first the
    // main one; nullopt when the route cannot be read. Unless given, the earpiece while a call
    // category is set without the loudspeaker override, the loudspeaker otherwise.
    std::optional<QStringList> currentRouteOutputs() const;
    void setCurrentRouteOutputs(const std::optional<QStringList>& outputs);
    void clearCurrentRouteOutputs();
    // The next activations fail with this text; empty: they succeed.
    void setActivationError(const QString& error);

    // Every change asked for, in order ("active=1", "category=Ambient", "override=Speaker",
    // "mix=1", "mode=...").
    QStringList steps() const;
    void clearSteps();
    // Back to the state of a fresh process.
    void reset();

    static QString nameOf(AudioCategory category);

private:
    AudioSession() = default;
    void record(const QString& step);
    template <class T> T locked(const T& field) const
    {
        std::lock_guard lock(mutex);
        return field;
    }
    template <class T> void change(T& field, const T& value, const QString& step)
    {
        std::lock_guard lock(mutex);
        record(step);
        field = value;
    }

    mutable std::mutex mutex;
    bool active = false;
    AudioCategory category_ = AudioCategory::Ambient;
    QString mode_ = QStringLiteral("Default");
    AudioRouteOverride override_ = AudioRouteOverride::None;
    bool mix = false;
    bool routeGiven = false;
    std::optional<QStringList> outputs;
    QString activationError;
    QStringList journal;
};

} // namespace platform
