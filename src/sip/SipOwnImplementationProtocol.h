#pragma once
// The application's SIP strategy ("sip.ownImplementation"): the call object of an incoming call,
// when a call's local ringback starts and stops, and what wraps a call's media transport.
#include <memory>

namespace stack {
class MediaTransportModifier;
}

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
    // Asked on the stack's thread for each media line of a call (call: the stack's user data of
    // the call, may be null); null lets the packets pass as they are.
    virtual std::shared_ptr<stack::MediaTransportModifier>
    on_create_media_transport(int callId, unsigned mediaIndex, const std::shared_ptr<SipCall>& call)
    {
        (void)callId;
        (void)mediaIndex;
        (void)call;
        return nullptr;
    }
};

} // namespace sip
