#pragma once
// The video device's views of a call: a black render host view with the peer's pictures drawn by
// a VideoFrameDisplay, and the camera preview, made on the main thread (later, when the engine
// asks from another thread), fed through one sink that sends the peer's pictures to the display
// and ours to the preview. The views go when the stack lets the sink go (the call is over).
#include "sip/CallVideoWindows.h"

namespace media::ui {

// The size the host view has until the call screen places it.
constexpr int kHostWidth = 320;
constexpr int kHostHeight = 240;

// On any thread. On the main thread the views come at once; from another thread the sink comes
// at once and the views later on the main thread (`whenMade`), so that no engine thread waits
// for the main thread. Without an application object there are no views.
sip::CallVideoWindows makeCallVideoWindows(int callId, int streamWidth, int streamHeight);

// Gives the engine this device (the call's stream size from the engine's video settings).
void installCallVideoViews(int streamWidth = 176, int streamHeight = 144);
void uninstallCallVideoViews();

} // namespace media::ui
