#pragma once
// A subscription of EndpointPresencePort that is made again when the notifier ends it: after
// 500 ms for a 481 or the reasons "deactivated" and "timeout", after the server's retry-after
// for "probation" and "giveup", else after about five minutes. Ours (unsubscribe) are not.
#include "presence/EndpointPresencePort.h"
#include "stack/Endpoint.h"

#include <memory>

namespace presence {

struct EndpointPresencePort::Renewed : stack::SubscriptionListener {
    EndpointPresencePort* port = nullptr;
    int account = -1;
    int id = -1;
    // The retry-after of the last NOTIFY's Subscription-State.
    int retryAfter = 0;
    std::weak_ptr<Renewed> self;

    // For the log: what is subscribed.
    virtual QString what() const = 0;
    // On the port's thread, once the delay passed: subscribes again while still wanted.
    virtual void renew() = 0;

    void onSubscriptionState(int ended, stack::SubscriptionState state, int code, const QString& reason) override;
};

} // namespace presence
