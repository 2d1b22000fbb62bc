#pragma once
// Which thread the platform's audio session delivers its callbacks on (interruptions, sound
// device events): the loop given here, else the SIP engine's sound thread, else whichever thread
// starts the media engine.
class QObject;
class QThread;

namespace media {

// A context object living on the loop's thread; nullptr: back to the engine's sound thread.
void setAudioSessionRunLoop(QObject* context);
// Puts our session start where the media engine brings up its sound devices.
void installAudioSessionHook();
// The thread the last session start ran on; nullptr before the first.
QThread* audioSessionThread();

} // namespace media
