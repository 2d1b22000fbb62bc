#include "stack/CallHelpers.h"

#include "core/Log.h"

namespace stack {

Status Endpoint::Impl::endCall(CallSlot& c, int code, const QString& reason)
{
    if (c.role == CallRole::Callee && !c.answered)
        return answerIncoming(c, code ? code : 603, reason, {});
    if (c.role == CallRole::Caller && c.state != CallState::Confirmed && c.state != CallState::Connecting) {
        if (!c.provisional) {
            c.cancelWanted = true; // sent at the first provisional answer
            return Status::Success;
        }
        if (!sendCancel(c))
            return Status::InvalidOperation;
        c.cancelWanted = true;
        LOGI("call %d cancelled", c.id);
        return Status::Success;
    }
    if (!c.dialog)
        return Status::InvalidOperation;
    belle_sip_request_t* bye = belle_sip_dialog_create_request(c.dialog, "BYE");
    if (!bye) {
        LOGW("call %d: no BYE could be made", c.id);
        return Status::InvalidOperation;
    }
    addUserAgent(BELLE_SIP_MESSAGE(bye), cfg.userAgent);
    sendCallRequest(c, belle_sip_provider_create_client_transaction(provider, bye));
    LOGI("call %d: BYE sent", c.id);
    return Status::Success;
}

void Endpoint::Impl::endAllCalls(bool network)
{
    for (int id = 0; id < int(calls.size()); ++id) {
        CallSlot* c = call(id);
        if (!c)
            continue;
        if (network && !ok(endCall(*c, 0, {})))
            LOGW("call %d: BYE or CANCEL did not go out", c->id);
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
    // A BYE ending a forked dialog leaves the call as it is.
    if (r.code < 200 || !c.dialog || belle_sip_transaction_get_dialog(BELLE_SIP_TRANSACTION(r.tx)) != c.dialog)
        return;
    reportState(c, CallState::Disconnected, r.code < 300 ? 200 : r.code,
                r.code < 300 ? QStringLiteral("Normal call clearing") : r.reason);
}

} // namespace stack
