/*
 * Renegotiates a confirmed call inside its dialog, for our own re-INVITEs as well as the peer's
 * INVITE and UPDATE requests. sendReinvite offers the direction in wanted; onReinviteResponse
 * makes it the agreed one, falls back to the agreed one, or tries again after a 491. Both kinds of
 * peer request end in answerInDialog. offerAnswer links the two sides by recording whose offer is
 * open, and onIncomingUpdate turns away an offer that would cross it.
 */
#include "stack/CallHelpers.h"

#include "core/Log.h"

#include <QRandomGenerator>

namespace stack {

Status Endpoint::Impl::sendReinvite(CallSlot& c)
{
    if (c.state != CallState::Confirmed || !c.dialog) {
        dropWantedDirection(c);
        return Status::InvalidOperation;
    }
    if (c.reinvitePending || belle_sip_dialog_request_pending(c.dialog)) {
        // Our own transaction is still open: try again shortly.
        retryReinvite(c, 300);
        // Success here means postponed. wanted is kept, and the timer offers whatever is wanted by
        // the time it fires.
        return Status::Success;
    }
    belle_sip_request_t* invite = belle_sip_dialog_create_request(c.dialog, "INVITE");
    if (!invite) {
        dropWantedDirection(c);
        return Status::InvalidOperation;
    }
    // If we want SendOnly while the peer already holds us, media would flow neither way, so the
    // offer says inactive. wanted itself stays SendOnly.
    LocalMedia local = localMedia(c);
    if (c.wanted == MediaDirection::SendOnly && c.media && c.media->negotiation().remoteHold)
        local.direction = MediaDirection::Inactive;
    const QByteArray offer = c.sdp.createOffer(local);
    auto* message = BELLE_SIP_MESSAGE(invite);
    // A fresh Contact each time: after a network change the peer learns where we are now.
    const AccountSlot& slot = accounts[size_t(std::max(0, c.account))];
    belle_sip_message_remove_header(message, "Contact");
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(makeContact(slot.cfg, slot.user)));
    addUserAgent(message, cfg.userAgent);
    setBody(message, QStringLiteral("application/sdp"), offer);
    belle_sip_client_transaction_t* tx = belle_sip_provider_create_client_transaction(provider, invite);
    c.reinviteTx.reset(tx);
    c.reinvitePending = true;
    // Remembered apart from wanted, which may change while the request is under way: a 2xx agrees
    // to what was offered, not to a later wish.
    c.offeredWanted = c.wanted;
    // Only a re-INVITE that changes the call to held is a hold for the engine, not a refresh.
    const bool hold = c.wanted != MediaDirection::SendRecv && c.wanted != c.agreed;
    // With agreed SendRecv and wanted SendOnly hold is true; offering SendOnly again, or going
    // back to SendRecv, makes it false.
    if (sendCallRequest(c, tx, hold) != 0) {
        c.reinvitePending = false;
        c.reinviteTx = nullptr;
        dropWantedDirection(c);
        return Status::Unknown;
    }
    c.offerAnswer = OfferAnswer::LocalOffer;
    LOGI("call %d: re-INVITE %@", c.id, directionName(local.direction));
    return Status::Success;
}

// Gives up the change that did not go through, video included. Otherwise the next re-INVITE,
// whatever its reason, would offer it again.
void Endpoint::Impl::dropWantedDirection(CallSlot& c)
{
    if (c.wanted != c.agreed)
        LOGI("call %d: stays %@", c.id, directionName(c.agreed));
    c.wanted = c.agreed;
    dropWantedVideo(c);
}

// A call has one retry timer, so a new delay replaces the earlier one.
void Endpoint::Impl::retryReinvite(CallSlot& c, int delayMs)
{
    const int id = c.id;
    loop.cancelTimer(c.retryTimer);
    c.retryTimer = loop.startTimer(delayMs, [this, id] {
        if (CallSlot* again = call(id)) {
            // Cleared before sendReinvite, which may arm a new timer and store its handle in this
            // same field.
            again->retryTimer = 0;
            if (!ok(sendReinvite(*again)))
                LOGW("call %d: re-INVITE did not go out", id);
        }
    });
}

void Endpoint::Impl::onReinviteResponse(CallSlot& c, const CallResponse& r)
{
    if (r.code < 200)
        return;
    // The transaction is over with any final code. Left set, this flag would make each later
    // sendReinvite postpone itself.
    c.reinvitePending = false;
    c.reinviteTx = nullptr;
    // Answered or refused, our offer is settled: a refused one leaves the exchange before it.
    c.offerAnswer = OfferAnswer::Complete;
    if (r.code < 300) {
        c.agreed = c.offeredWanted;
        sendAck(c.dialog, r.cseq);
        const QByteArray body = bodyOf(BELLE_SIP_MESSAGE(r.response));
        if (!body.isEmpty())
            applyNegotiation(c, c.sdp.processAnswer(body));
        return;
    }
    if (r.code == 491) {
        // Glare: both sides re-offered at once; ours goes again after a short random delay.
        const int delay = 300 + int(QRandomGenerator::global()->bounded(1200));
        // The delay lies between 300 and 1499 ms. wanted is left alone, so the retry offers the
        // same change.
        LOGI("call %d: re-INVITE met 491, again in %d ms", c.id, delay);
        retryReinvite(c, delay);
        return;
    }
    LOGW("call %d: re-INVITE answered %d %@", c.id, r.code, r.reason);
    dropWantedDirection(c);
    // A 481 says the peer no longer knows the dialog and a 408 that no answer came, so the call
    // ends. After other refusals, such as 488, it goes on as agreed before.
    if (r.code == 481 || r.code == 408) {
        if (!ok(sendBye(c)))
            LOGW("call %d: BYE did not go out", c.id);
        reportState(c, CallState::Disconnected, r.code, r.reason);
    }
}

// A body is taken as an offer and answered in the 200. Without one, offerWhenEmpty decides whether
// the 200 carries our own offer or no SDP.
void Endpoint::Impl::answerInDialog(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                                    const IncomingRequest& in, bool offerWhenEmpty)
{
    MediaNegotiation negotiation;
    QByteArray sdp;
    if (!in.body.isEmpty()) {
        // This and takeVideoOffer run before localMedia is read, so that what they change in the
        // call can show in the answer.
        restartIceIfOffered(c, in.body);
        c.remoteOffer = in.body;
        takeVideoOffer(c, in.body);
        sdp = c.sdp.createAnswer(in.body, localMedia(c), &negotiation);
        if (sdp.isEmpty()) {
            // 488 stands in when the negotiation names no code of its own. The media is left as it
            // was.
            answer(request, tx, negotiation.statusCode ? negotiation.statusCode : 488);
            return;
        }
        c.offerAnswer = OfferAnswer::Complete;
    } else if (offerWhenEmpty) {
        sdp = c.sdp.createOffer(localMedia(c));
        // Our offer stays open until the peer answers it; meanwhile an UPDATE with an offer gets
        // 491.
        c.offerAnswer = OfferAnswer::LocalOfferInResponse;
    }
    belle_sip_response_t* response = belle_sip_response_create_from_request(request, 200);
    auto* message = BELLE_SIP_MESSAGE(response);
    // A negative account index falls back to the first account, so accounts must not be empty.
    const AccountSlot& slot = accounts[size_t(std::max(0, c.account))];
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(makeContact(slot.cfg, slot.user)));
    addUserAgent(message, cfg.userAgent);
    setBody(message, QStringLiteral("application/sdp"), sdp);
    belle_sip_server_transaction_send_response(tx, response);
    LOGI("call %d: %@ answered 200%@", c.id, in.method, sdp.isEmpty() ? QString() : QStringLiteral(" with SDP"));
    // Applied only after the 200 is sent. When the 200 carried our offer, there is no result to
    // apply yet.
    if (!in.body.isEmpty())
        applyNegotiation(c, negotiation);
}

void Endpoint::Impl::onInDialogInvite(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                                      const IncomingRequest& in)
{
    answerInDialog(c, request, tx, in, true);
}

// RFC 3311: an UPDATE may carry an offer, answered in its 200; one without SDP only refreshes.
void Endpoint::Impl::onIncomingUpdate(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                                      const IncomingRequest& in)
{
    // An UPDATE without SDP passes this check and the next whatever the offer state, since it
    // opens no exchange.
    if (!in.body.isEmpty()
        && (c.offerAnswer == OfferAnswer::LocalOffer || c.offerAnswer == OfferAnswer::LocalOfferInResponse)) {
        LOGI("call %d: UPDATE offers while our offer is open, 491", c.id);
        answer(request, tx, 491);
        return;
    }
    if (!in.body.isEmpty() && c.offerAnswer == OfferAnswer::RemoteOffer) {
        LOGI("call %d: UPDATE offers before we answered the last offer, 500", c.id);
        belle_sip_response_t* response = belle_sip_response_create_from_request(request, 500);
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(response), belle_sip_header_create("Retry-After", "1"));
        belle_sip_server_transaction_send_response(tx, response);
        return;
    }
    answerInDialog(c, request, tx, in, false);
}

} // namespace stack
