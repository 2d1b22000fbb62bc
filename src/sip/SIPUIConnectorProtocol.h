#pragma once
// The call-screen bridge as the call object uses it ("sipUIConnector.instance"); the calling
// screens provide it.
#include <memory>

class QObject;

namespace sip {

class SipCall;

class SIPUIConnectorProtocol {
public:
    virtual ~SIPUIConnectorProtocol() = default;
    // Shows the new outgoing call on the call screen in the calling state (main thread).
    virtual void callOut(const std::shared_ptr<SipCall>& call, QObject* parentViewController) = 0;
};

} // namespace sip
