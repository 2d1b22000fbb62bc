#pragma once
// What the sound device's capture path does, and what it reports: shared by the bridge and the
// endpoint's media configuration.
#include <QString>

namespace stack {

// Echo cancellation between a card's capture and its playback: none, ours (mediastreamer2's
// filter), or the device's own (no filter).
enum class EchoMode { Off, Software, Hardware };

struct SoundProcessing {
    EchoMode echo = EchoMode::Off;
    int echoTailMs = 200;
    // Automatic gain control and a noise gate on what is captured.
    bool txNoiseReduction = false;
};

enum class SoundDeviceEvent { WillOpen, Opened, WillClose, Closed };

// What the user should hear about: the card named cannot be opened, or its capture stopped
// delivering (unplugged, taken by another program).
struct SoundDeviceError {
    enum class Kind { OpenFailed, CaptureStopped };
    Kind kind = Kind::OpenFailed;
    QString card;
};

} // namespace stack
