// Call events from the stack: placeholder bodies, being written.
#include "sip/SIP.h"
#include "sip/SipCall.h"

namespace sip {

void SIP::on_incoming_call(int, int, const stack::CallInfo&) {}
void SIP::on_call_state(int, const stack::CallInfo&) {}
void SIP::on_call_media_state(int, const stack::CallInfo&) {}
void SIP::on_call_sdp_created(int, const stack::CallInfo&) {}
void SIP::on_call_tsx_state(int, const stack::TransactionEvent&) {}
void SIP::on_call_transfer_status(int, const stack::TransferProgress&) {}
void SIP::on_call_replaced(int, int) {}
QVariantMap SIP::buildCallUserInfo(int, const stack::CallInfo*, const QString&) const { return {}; }
void SIP::postCallStateNotification(int, const stack::CallInfo*, const QVariantMap*, const QString&) {}
std::shared_ptr<SipCall> SIP::getAssociatedSipCall(int) const { return {}; }
void SIP::callDump(int) const {}
void SIP::rescheduleLocalNotificationForIncomingCall(const QVariantMap&) {}
void SIP::postCallState(const QString&, const std::shared_ptr<SipCall>&) {}
void SIP::postCallStateToOfflineHistory(const QString&, const std::shared_ptr<SipCall>&) {}
bool SIP::appIsActive() const { return true; }
void SIP::onCallSdpCreated(int, const stack::CallInfo&) {}
void SIP::onCallFirstRtp(int) {}
int SIP::getActiveVideoStreamIndex(int) const { return -1; }

} // namespace sip
