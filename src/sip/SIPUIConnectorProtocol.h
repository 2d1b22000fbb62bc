#pragma once
// The call-screen bridge as the call object uses it ("sipUIConnector.instance"); the calling
// screens provide it.
#include <QString>
#include <memory>

class QObject;

namespace sip {

class SipCall;

class SIPUIConnectorProtocol {
public:
    virtual ~SIPUIConnectorProtocol() = default;
    // Shows the new outgoing call on the call screen in the calling state (main thread).
    virtual void callOut(const std::shared_ptr<SipCall>& call, QObject* parentViewController) = 0;
    // The call was not placed for a reason the user must hear (message in English, localized by
    // the screens); any thread.
    virtual void callRefused(const std::shared_ptr<SipCall>& call, const QString& title, const QString& message)
    {
        (void)call;
        (void)title;
        (void)message;
    }
};

} // namespace sip
