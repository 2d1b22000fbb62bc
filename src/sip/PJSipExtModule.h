#pragma once
// A module that extends the stack: it may adjust the configuration before the stack is built,
// registers itself once the stack exists (before it starts) and unregisters before it goes.
namespace stack {
class Endpoint;
struct EndpointConfig;
} // namespace stack

namespace sip {

class PJSipExtModule {
public:
    virtual ~PJSipExtModule() = default;
    virtual void onPJSuaInitConfig(stack::EndpointConfig& config) { (void)config; }
    virtual void doRegister(stack::Endpoint& endpoint) = 0;
    virtual void doUnregister(stack::Endpoint& endpoint) = 0;
};

} // namespace sip
