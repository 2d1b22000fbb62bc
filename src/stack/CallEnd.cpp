/*
 * Ends calls from either side, choosing the SIP message by how far the call has come: a final
 * answer for an unanswered incoming call, CANCEL for an outgoing one still being set up, BYE after
 * that. With a BYE the call is reported Disconnected without waiting for the answer, whereas a
 * cancelled call keeps its slot for now.
 */
#include "stack/CallHelpers.h"

#include "core/Log.h"

namespace stack {

Status Endpoint::Impl::endCall(CallSlot& c, int code, const QString& reason, int endedCode, const QString& endedReason)
{
    if (c.state == CallState::Disconnected)
        return Status::InvalidOperation;
    // Refusing takes a final error answer; without a code it is 603.
    if (c.role == CallRole::Callee && !c.answered)
        return answerIncoming(c, code ? code : 603, reason, {});
    if (c.role == CallRole::Caller && c.state != CallState::Confirmed && c.state != CallState::Connecting) {
        c.cancelWanted = true;
        if (!c.provisional || c.cancelSent)
            return Status::Success; // sent at the first provisional answer, or already out
        if (!sendCancel(c))
            return Status::InvalidOperation;
        LOGI("call %d cancelled", c.id);
        return Status::Success;
    }
    // InvalidOperation means no BYE could be made, and the call stays as it is. A BYE that was
    // made but could not be sent returns another status, and the call still ends.
    const Status sent = sendBye(c);
    if (sent == Status::InvalidOperation)
        return sent;
    // RFC 3261 15.1.1: the session is over once the BYE is out; its answer changes nothing.
    reportState(c, CallState::Disconnected, endedCode,
                endedReason.isEmpty() ? QStringLiteral("Normal call clearing") : endedReason);
    return sent;
}

Status Endpoint::Impl::sendBye(CallSlot& c, int reasonCause, const QString& reasonText)
{
    if (!c.dialog)
        return Status::InvalidOperation;
    belle_sip_request_t* bye = belle_sip_dialog_create_request(c.dialog, "BYE");
    if (!bye) {
        LOGW("call %d: no BYE could be made", c.id);
        return Status::InvalidOperation;
    }
    addUserAgent(BELLE_SIP_MESSAGE(bye), cfg.userAgent);
    if (reasonCause > 0) {
        // Double quotes in the text become single ones, as they would close the quoted string
        // early. Cause 488 gives SIP;cause=488;text="Not Acceptable Here".
        const QByteArray value
            = "SIP;cause=" + QByteArray::number(reasonCause) + ";text=\"" + reasonText.toUtf8().replace('"', "'") + '"';
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(bye), belle_sip_header_create("Reason", value.constData()));
    }
    if (sendCallRequest(c, belle_sip_provider_create_client_transaction(provider, bye)) != 0) {
        LOGW("call %d: BYE could not be sent", c.id);
        return Status::Unknown;
    }
    LOGI("call %d: BYE sent", c.id);
    return Status::Success;
}

// RFC 3261 13.2.2.4: a 2xx whose answer we cannot take is acknowledged, then the call ends.
void Endpoint::Impl::endOnFailedAnswer(CallSlot& c)
{
    const QString text = QStringLiteral("Not Acceptable Here");
    LOGW("call %d: the answer was not acceptable, call ended", c.id);
    if (!ok(sendBye(c, 488, text)))
        LOGW("call %d: BYE did not go out", c.id);
    reportState(c, CallState::Disconnected, 488, text);
}

void Endpoint::Impl::endAllCalls(bool network)
{
    for (int id = 0; id < int(calls.size()); ++id) {
        CallSlot* c = call(id);
        if (!c)
            continue;
        // Without network nothing is sent and the calls end only on this side.
        if (network && !ok(endCall(*c, 0, {})))
            LOGW("call %d: BYE or CANCEL did not go out", c->id);
        // A call that was only cancelled, or whose BYE could not be made, still has its slot here
        // and is reported ended without waiting for the other side.
        if (call(id))
            reportState(*c, CallState::Disconnected, 0, {});
    }
}

void Endpoint::Impl::onIncomingBye(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx)
{
    answer(request, tx, 200);
    reportState(c, CallState::Disconnected, 200, QStringLiteral("Normal call clearing"));
}

void Endpoint::Impl::onByeResponse(CallSlot& c, const CallResponse& r)
{
    // Only BYEs ending forked dialogs are still followed; they leave the call as it is.
    if (r.code >= 300)
        LOGW("call %d: BYE of a forked dialog answered %d %@", c.id, r.code, r.reason);
}

} // namespace stack
