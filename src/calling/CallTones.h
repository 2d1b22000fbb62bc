#pragma once
// Where the call-screen bridge's tones go: the application's sounds (bundle names "Marimba",
// "beepbeep1s").
#include <QString>

namespace calling {

class CallTones {
public:
    virtual ~CallTones() = default;
    virtual void playRingtone(const QString& name, bool onlyVibrate) = 0;
    virtual void playShortSound(const QString& name) = 0;
    virtual void stopPlayingRingtone() = 0;
};

} // namespace calling
