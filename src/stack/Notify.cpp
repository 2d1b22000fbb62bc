#include "stack/EndpointPrivate.h"

#include "core/Log.h"

namespace stack {

void Endpoint::Impl::notify(std::function<void(EndpointListener&)> fn)
{
    later([this, fn = std::move(fn)] {
        if (EndpointListener* listener = endpointListener.load())
            fn(*listener);
    });
}

void Endpoint::Impl::notifySubscription(int id, std::function<void(SubscriptionListener&)> fn)
{
    later([this, id, fn = std::move(fn)] {
        auto it = subscriptions.find(id);
        if (it != subscriptions.end() && it->second.listener)
            fn(*it->second.listener);
    });
}

Status Endpoint::Impl::sendHooked(belle_sip_request_t* request, std::function<Status()> send,
                                  std::function<void(Status)> failed)
{
    if (!loop.callerWaits()) {
        applyOutgoingHook(request);
        return send();
    }
    belle_sip_object_ref(request);
    later([this, request, send = std::move(send), failed = std::move(failed)] {
        applyOutgoingHook(request);
        const Status sent = send();
        belle_sip_object_unref(request);
        if (!ok(sent) && failed)
            failed(sent);
    });
    return Status::Success;
}

void Endpoint::Impl::dropEngineCallbacks()
{
    endpointListener = nullptr;
    hooks.clear();
    handlers.clear();
    outgoingHook = nullptr;
    for (auto& [id, sub] : subscriptions) {
        sub.listener = nullptr;
        sub.cfg.refreshDelay = nullptr;
    }
    for (auto& [id, pager] : pagers)
        pager.done = nullptr;
    for (auto& [id, pub] : publications)
        pub.done = nullptr;
}

} // namespace stack
