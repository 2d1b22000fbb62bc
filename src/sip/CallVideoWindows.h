#pragma once
// The slot the video device fills: when a call's video runs, the engine asks it for the call's two
// views (the render host view with the peer's pictures, the local camera preview) and the sink the
// stack hands the call's pictures to, and keeps the views on the call for the call screen to place.
// Without a device the calls have no views.
#include "stack/VideoTypes.h"

#include <QVariant>

#include <functional>
#include <memory>

namespace sip {

// Called on the main thread with the views once they exist.
using CallVideoViewsMade = std::function<void(const QVariant& window, const QVariant& preview)>;

struct CallVideoWindows {
    QVariant window; // QObject*
    QVariant preview; // QObject*, invalid when none
    std::shared_ptr<stack::VideoSink> sink;
    // Instead of the views, when they can only be made later on the main thread (the engine's
    // threads never wait for it): called once with what to do when they exist. The sink takes
    // pictures at once; the views are not made when the sink has gone by then.
    std::function<void(CallVideoViewsMade)> whenMade;
    bool valid() const { return sink && (window.isValid() || whenMade); }
};

// Asked on the engine's thread; the device makes its views where it must, without waiting.
using CallVideoWindowProvider = std::function<CallVideoWindows(int callId)>;

// Process-wide; an empty function takes the device out again.
void setCallVideoWindowProvider(CallVideoWindowProvider provider);
CallVideoWindowProvider callVideoWindowProvider();

} // namespace sip
