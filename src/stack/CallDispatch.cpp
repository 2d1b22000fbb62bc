/*
 * Leads requests, responses and transaction failures to the call they belong to, and from there to
 * the handler for their method. Requests find their call by dialog or Call-ID, responses and
 * failures through callByTx. A result of true means the event is dealt with, even when its call is
 * already gone; false means it belongs to no call.
 */
#include "stack/EndpointPrivate.h"

#include "core/Log.h"

namespace stack {

bool Endpoint::Impl::onCallRequest(belle_sip_request_t* request, belle_sip_dialog_t* dialog,
                                   belle_sip_server_transaction_t* tx, const IncomingRequest& in)
{
    if (in.method == QLatin1String("CANCEL")) {
        onIncomingCancel(request, tx, in);
        return true;
    }
    if (in.method == QLatin1String("INVITE") && !dialog && !in.inDialog) {
        onIncomingInvite(request, tx, in);
        return true;
    }
    CallSlot* c = callOfDialog(dialog);
    // When the dialog leads to no call, a request sent within a dialog is still matched by its
    // Call-ID.
    if (!c && in.inDialog)
        for (auto& other : calls)
            if (other && other->callId == in.callId)
                c = other.get();
    if (!c)
        return false;
    // A forked dialog is not the one the call runs on: its BYE gets 200 and anything else 481, and
    // the call's own state stays untouched.
    if (dialog && c->hasFork(dialog)) {
        answer(request, tx, in.method == QLatin1String("BYE") ? 200 : 481);
        return true;
    }
    if (in.method == QLatin1String("BYE"))
        onIncomingBye(*c, request, tx);
    else if (in.method == QLatin1String("INVITE"))
        onInDialogInvite(*c, request, tx, in);
    else if (in.method == QLatin1String("REFER"))
        onIncomingRefer(*c, request, tx, in);
    else if (in.method == QLatin1String("NOTIFY"))
        onReferNotify(*c, request, tx, in);
    else if (in.method == QLatin1String("INFO"))
        onIncomingInfo(*c, request, tx, in);
    else if (in.method == QLatin1String("UPDATE"))
        onIncomingUpdate(*c, request, tx, in);
    else
        answer(request, tx, 405);
    return true;
}

bool Endpoint::Impl::onCallResponse(belle_sip_client_transaction_t* tx, belle_sip_response_t* response,
                                    belle_sip_dialog_t* dialog)
{
    auto byTx = callByTx.find(BELLE_SIP_TRANSACTION(tx));
    if (byTx == callByTx.end())
        return false;
    CallSlot* c = call(byTx->second);
    // The transaction belonged to a call that has since gone, so the answer is consumed here.
    if (!c)
        return true;
    CallResponse r;
    r.tx = tx;
    r.response = response;
    r.dialog = dialog;
    r.request = belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(tx));
    r.code = belle_sip_response_get_status_code(response);
    r.reason = text(belle_sip_response_get_reason_phrase(response));
    auto* cseq = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(response), belle_sip_header_cseq_t);
    r.cseq = cseq ? belle_sip_header_cseq_get_seq_number(cseq) : 0;
    const QString method = text(belle_sip_request_get_method(r.request));

    // The transaction is compared as well as the method: an answer to an INVITE that is neither
    // the current first one nor the current re-INVITE falls to the last branch, where it is at
    // most logged.
    if (method == QLatin1String("INVITE") && tx == c->inviteTx) {
        onInviteResponse(*c, r);
    } else if (method == QLatin1String("INVITE") && tx == c->reinviteTx) {
        onReinviteResponse(*c, r);
    } else if (method == QLatin1String("REFER")) {
        onReferResponse(*c, r);
    } else if (method == QLatin1String("BYE")) {
        onByeResponse(*c, r);
    } else if (method == QLatin1String("NOTIFY") && tx == c->referNotifyTx) {
        onReferNotifyResponse(*c, r);
    } else {
        if (method == QLatin1String("INFO"))
            onInfoResponse(*c, r);
        // Answers to CANCEL, INFO and other NOTIFYs are only logged.
        if (r.code >= 300)
            LOGW("call %d: %@ answered %d %@", c->id, method, r.code, r.reason);
    }
    return true;
}

bool Endpoint::Impl::onCallFailure(belle_sip_client_transaction_t* tx, int code, const QString& reason)
{
    auto byTx = callByTx.find(BELLE_SIP_TRANSACTION(tx));
    if (byTx == callByTx.end())
        return false;
    const int id = byTx->second;
    CallSlot* c = call(id);
    if (!c)
        return true;
    // The call's own BYE is not followed: the call was over when it went out. A forked dialog's
    // BYE that fails changes nothing.
    if (tx == c->inviteTx && c->state != CallState::Confirmed) {
        reportState(*c, CallState::Disconnected, code, reason);
    } else if (tx == c->dtmfInfoTx) {
        // Cleared first, because sendNextDtmfInfo sends nothing while a transaction is set.
        c->dtmfInfoTx = nullptr;
        sendNextDtmfInfo(*c);
    } else if (tx == c->referNotifyTx) {
        finishReferNotify(*c, false);
    }
    // The handlers above may have ended the call, so it is looked up again by id instead of
    // trusting c. A failed re-INVITE leaves the call up: the pending offer is dropped and the
    // state made ready for another one.
    if (CallSlot* still = call(id); still && tx == still->reinviteTx) {
        still->reinvitePending = false;
        still->reinviteTx = nullptr;
        still->offerAnswer = OfferAnswer::Complete;
        dropWantedDirection(*still);
    }
    return true;
}

} // namespace stack
