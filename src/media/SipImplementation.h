#pragma once
// The SIP engine's strategy object ("sip.ownImplementation"): when the local ringback of an
// outgoing call starts and stops, what wraps each media transport of a call, and the class of the
// call objects of incoming calls. It holds no state: every call carries its own two flags.
#include "sip/SipOwnImplementationProtocol.h"

#include <QObject>

namespace media {

class SipImplementation : public QObject, public sip::SipOwnImplementationProtocol {
    Q_OBJECT
public:
    // Stack numbering of the decisions' arguments.
    enum InviteState { Early = 3, Connecting = 4, Confirmed = 5, Disconnected = 6 };
    enum MediaState { MediaNone = 0, MediaActive = 1, MediaLocalHold = 2, MediaRemoteHold = 3, MediaError = 4 };

    std::shared_ptr<sip::SipCall> createSipCall() override;
    bool shouldEnableRingbackNow(int inviteState, int mediaState, int callStatusCode,
                                 const std::shared_ptr<sip::SipCall>& call) override;
    bool shouldDisableRingbackNow(int inviteState, int mediaState, const std::shared_ptr<sip::SipCall>& call) override;
    std::shared_ptr<stack::MediaTransportModifier>
    on_create_media_transport(int callId, unsigned mediaIndex, const std::shared_ptr<sip::SipCall>& call) override;

    // What the registry's live source answers: always this same object.
    SipImplementation* returnSelf() { return this; }

    // Both "enableDebuggingDTLS" and "enableDebugging" on.
    static bool dtlsAllowed();
};

} // namespace media
