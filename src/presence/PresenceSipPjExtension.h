#pragma once
// Connects the stack to the presence service: incoming "presence" subscriptions go to the
// account's handler, the SUBSCRIBE refresh multiplier is applied, and the out-of-dialog NOTIFY
// module takes presence NOTIFYs that the account's own server sends outside our subscriptions.
// Incoming requests that do not come through the account's server are refused.
#include "sip/PJSipExtModule.h"
#include "stack/Endpoint.h"

#include <QString>
#include <functional>
#include <memory>

namespace presence {

class EndpointPresencePort;
class PresenceManager;

// Takes an out-of-dialog presence NOTIFY from the account's server (answered 200) and reports
// it as that account's buddy change of the presentity the server asserts; leaves every other request to the stack,
// which answers it (a NOTIFY from anyone else gets 481).
class OutOfDialogNotifyModule : public stack::RequestHook {
public:
    explicit OutOfDialogNotifyModule(std::weak_ptr<PresenceManager> manager);
    bool takeRequest(const stack::IncomingRequest& request) override;

private:
    std::weak_ptr<PresenceManager> manager;
};

class PresenceSipPjExtension : public sip::PJSipExtModule {
public:
    PresenceSipPjExtension(std::weak_ptr<PresenceManager> manager, std::shared_ptr<EndpointPresencePort> port);
    ~PresenceSipPjExtension() override;

    // Reads "presence.subscribeTimeMultiplier" from the user defaults.
    void onPJSuaInitConfig(stack::EndpointConfig& config) override;
    void setSubscribeTimeMultiplier(float multiplier);
    void doRegister(stack::Endpoint& endpoint) override;
    void doUnregister(stack::Endpoint& endpoint) override;

    // The answer to a new incoming SUBSCRIBE of the "presence" event.
    int onIncomingSubscribe(int id, const stack::IncomingRequest& request);

private:
    std::weak_ptr<PresenceManager> manager;
    std::shared_ptr<EndpointPresencePort> port;
    OutOfDialogNotifyModule notifyModule;
};

} // namespace presence
