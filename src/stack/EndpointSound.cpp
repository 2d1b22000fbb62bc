#include "stack/EndpointPrivate.h"

namespace stack {

void Endpoint::Impl::attachBridge(AudioBridge* next)
{
    if (bridge == next)
        return;
    detachBridge();
    bridge = next;
    if (!bridge)
        return;
    bridge->setProcessing({cfg.echoMode, cfg.echoTailMs > 0 ? cfg.echoTailMs : 200, cfg.txNoiseReduction});
    // The bridge outlives the endpoint; the endpoint lets go of it when it shuts down.
    bridge->setEventDispatcher([this](std::function<void()> event) { return loop.post(std::move(event)); });
}

void Endpoint::Impl::detachBridge()
{
    if (bridge)
        bridge->setEventDispatcher({});
}

} // namespace stack
