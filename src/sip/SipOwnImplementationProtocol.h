#pragma once
// The application's SIP strategy ("sip.ownImplementation"): the call object of an incoming call
// and when a call's local ringback starts and stops.
#include <memory>

namespace sip {

class SipCall;

class SipOwnImplementationProtocol {
public:
    virtual ~SipOwnImplementationProtocol() = default;
    virtual std::shared_ptr<SipCall> createSipCall() = 0;
    virtual bool shouldEnableRingbackNow(int inviteState, int mediaState, int callStatusCode,
                                         const std::shared_ptr<SipCall>& call)
        = 0;
    virtual bool shouldDisableRingbackNow(int inviteState, int mediaState, const std::shared_ptr<SipCall>& call) = 0;
};

} // namespace sip
