#pragma once
// Receiver of call events: the call's user-info dictionary, type 2, on the thread that produced
// the event; receivers move to their own thread themselves.
#include <QVariantMap>

namespace sip {

class SipStateDelegateProtocol {
public:
    virtual ~SipStateDelegateProtocol() = default;
    virtual void handleSIPEvent(const QVariantMap& callInfo, int type) = 0;
};

} // namespace sip
