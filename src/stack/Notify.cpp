/*
 * Carries callbacks from the stack thread to the event thread, and outgoing requests through the
 * hook there and back. Listeners are looked up when a callback runs, not when it is queued, so
 * dropEngineCallbacks also silences listener calls already waiting. Without a hook, requests are
 * sent directly.
 */
#include "stack/EndpointPrivate.h"

#include "core/Log.h"

namespace stack {

void Endpoint::Impl::later(std::function<void()> fn)
{
    if (!events.post(std::move(fn)))
        LOGW("stack endpoint: a callback was dropped at shutdown");
}

void Endpoint::Impl::notify(std::function<void(EndpointListener&)> fn)
{
    later([this, fn = std::move(fn)] {
        if (EndpointListener* listener = endpointListener.load())
            fn(*listener);
    });
}

void Endpoint::Impl::notifySubscription(int id, std::function<void(SubscriptionListener&)> fn)
{
    auto it = subscriptions.find(id);
    if (it == subscriptions.end() || !it->second.listener)
        return;
    // The cell is captured, not the record, which may be erased before this runs.
    later([cell = it->second.listener, fn = std::move(fn)] {
        if (SubscriptionListener* listener = cell->load())
            fn(*listener);
    });
}

Status Endpoint::Impl::sendHooked(belle_sip_request_t* request, std::function<Status()> send,
                                  std::function<void(Status)> failed)
{
    applyPublicAddress(request);
    // Without a hook the status is the real result and failed is not called. With one, Success
    // only means queued, and a later error reaches failed alone.
    if (!outgoingHook)
        return send();
    const QString method = text(belle_sip_request_get_method(request));
    const HeaderList before = headersOf(BELLE_SIP_MESSAGE(request));
    // Held while the request crosses both threads; sendWith releases it after the send.
    belle_sip_object_ref(request);
    // The send comes back behind what the stack thread has queued by then.
    auto sendWith = [this, request, send = std::move(send), failed = std::move(failed), before](HeaderList after) {
        applyHeaderChange(request, before, after);
        const Status sent = send();
        belle_sip_object_unref(request);
        if (!ok(sent) && failed)
            failed(sent);
    };
    later([this, hook = outgoingHook, method, before, sendWith] {
        HeaderList after = before;
        hook(method, after);
        if (!loop.post([sendWith, after] { sendWith(after); }))
            LOGW("%@ not sent: the stack is stopping", method);
    });
    return Status::Success;
}

void Endpoint::Impl::dropEngineCallbacks()
{
    endpointListener = nullptr;
    hooks.clear();
    handlers.clear();
    subscribeHandlers.clear();
    outgoingHook = nullptr;
    mediaTransportHook = nullptr;
    for (auto& [id, sub] : subscriptions) {
        // Nulls the cell that queued callbacks share, not just this record's use of it.
        if (sub.listener)
            *sub.listener = nullptr;
        sub.cfg.refreshDelay = nullptr;
    }
    for (auto& [id, pager] : pagers)
        pager.done = nullptr;
    for (auto& [id, pub] : publications)
        pub.done = nullptr;
}

} // namespace stack
