/*
 * Takes a received INVITE from its first checks to a confirmed or cancelled call. onIncomingInvite
 * refuses what cannot be served before a slot exists, then fills the slot, opens its media and
 * tells the listener. answerIncoming builds the response from the stored INVITE and transaction
 * and sets the media going. offerAnswer links it to onCallAck: an offer sent in the 2xx waits
 * there for the ACK's answer. The answered flag separates a call that a CANCEL can still stop from
 * one with a final response.
 */
#include "stack/CallHelpers.h"

#include "core/Log.h"

namespace stack {

// We send no reliable provisional answers, so a caller that requires them is told so.
static bool refuseRequired(belle_sip_request_t* request, belle_sip_server_transaction_t* tx, const IncomingRequest& in)
{
    for (const auto& [name, value] : in.headers) {
        if (name.compare(QLatin1String("Require"), Qt::CaseInsensitive) != 0)
            continue;
        // Empty elements, as in "Require: ,", ask for nothing and refuse nothing. True means that
        // a final response has gone out, so the caller must send no other.
        for (const QString& option : value.split(QLatin1Char(','))) {
            if (option.trimmed().isEmpty())
                continue;
            LOGW("INVITE %@ requires %@: 420", in.callId, option.trimmed());
            belle_sip_response_t* response = belle_sip_response_create_from_request(request, 420);
            belle_sip_message_add_header(BELLE_SIP_MESSAGE(response),
                                         belle_sip_header_create("Unsupported", option.trimmed().toUtf8().constData()));
            belle_sip_server_transaction_send_response(tx, response);
            return true;
        }
    }
    return false;
}

void Endpoint::Impl::onIncomingInvite(belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                                      const IncomingRequest& in)
{
    if (refuseRequired(request, tx, in))
        return;
    int replaced = -1;
    const QString replaces = headerValue(in.headers, QStringLiteral("Replaces"));
    if (!replaces.isEmpty()) {
        // The old call is only looked up here. It keeps running until the new one has passed every
        // check and has been reported.
        replaced = replacedCallOf(request, in, replaces);
        if (replaced < 0) {
            LOGW("INVITE %@ with Replaces matching no dialog of ours: 403", in.callId);
            answer(request, tx, 403);
            return;
        }
    }
    // Must stay ahead of the accounts lookup below, where a negative index cast to size_t would
    // reach far outside the list.
    if (in.account < 0) {
        LOGW("INVITE %@ for %@: no account of ours, 404", in.callId, in.requestUri);
        answer(request, tx, 404);
        return;
    }
    // The hop the INVITE reached us over is its top Via's.
    const AccountConfig& account = accounts[size_t(in.account)].cfg;
    auto* topVia = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_via_t);
    bool sipsTarget = false;
    tlsUri(in.requestUri, &sipsTarget);
    // A TLS hop is enough unless the account asks for SipsUri, which needs a sips Request-URI as
    // well. So "sip:bob@host" over TLS is secure for one account and not for another.
    const bool secureSignalling = topVia
        && text(belle_sip_header_via_get_transport(topVia)).compare(QLatin1String("TLS"), Qt::CaseInsensitive) == 0
        && (account.srtpSecureSignaling != SecureSignalling::SipsUri || sipsTarget);
    if (srtpRefused(account, secureSignalling)) {
        LOGW("INVITE %@: the account requires SRTP and the signalling is not secure, 488", in.callId);
        answer(request, tx, 488);
        return;
    }
    // Nothing could ever be answered: refused before the call is shown.
    if (bridge && offeredCodecs().isEmpty()) {
        LOGW("INVITE %@: no audio codec is allowed, 488", in.callId);
        answer(request, tx, 488);
        return;
    }
    const int id = freeCallId();
    if (id < 0 || !bridge) {
        LOGW("INVITE %@: %@, 486", in.callId,
             id < 0 ? QStringLiteral("no free call slot") : QStringLiteral("no audio bridge"));
        answer(request, tx, 486);
        return;
    }
    // No slot is stored up to this point, so the refusals so far have nothing to release.
    belle_sip_dialog_t* dialog = belle_sip_provider_create_dialog(provider, BELLE_SIP_TRANSACTION(tx));
    if (!dialog) {
        answer(request, tx, 500);
        return;
    }
    auto slot = std::make_unique<CallSlot>();
    // Moving the unique_ptr into calls does not move the CallSlot, so this reference stays good
    // afterwards.
    CallSlot& c = *slot;
    calls[size_t(id)] = std::move(slot);
    c.id = id;
    c.account = in.account;
    c.secureSignalling = secureSignalling;
    c.role = CallRole::Callee;
    c.state = CallState::Incoming;
    c.since.start();
    c.callId = in.callId;
    auto* message = BELLE_SIP_MESSAGE(request);
    c.remoteUri = addressString(
        BELLE_SIP_HEADER_ADDRESS(belle_sip_message_get_header_by_type(message, belle_sip_header_from_t)));
    c.localUri
        = addressString(BELLE_SIP_HEADER_ADDRESS(belle_sip_message_get_header_by_type(message, belle_sip_header_to_t)));
    if (auto* contact = belle_sip_message_get_header_by_type(message, belle_sip_header_contact_t))
        c.remoteContact = addressString(BELLE_SIP_HEADER_ADDRESS(contact));
    c.dialog.reset(dialog);
    c.serverTx.reset(tx);
    c.serverInvite.reset(request);
    c.remoteOffer = in.body;
    // An INVITE without a body leaves the offer to us. None makes answerIncoming put it in the
    // 2xx.
    c.offerAnswer = in.body.isEmpty() ? OfferAnswer::None : OfferAnswer::RemoteOffer;
    c.replacedCall = replaced;
    takeVideoOffer(c, in.body);
    // Role, INVITE and offer must be set before this: opening the media reads the signalling peer
    // from the INVITE's Via, and openIce derives the controlling role from all three. ensureMedia
    // sets failure to 500 or 480. The slot now exists, so a failure has to release it too.
    if (int failure = 500; !ensureMedia(c, &failure)) {
        answer(request, tx, failure);
        releaseCall(id);
        return;
    }
    // belle-sip's transaction has sent the 100 Trying itself.
    LOGI("call %d %@ incoming from %@ for account %d", id, in.callId, c.remoteUri, in.account);
    notify([id, info = infoOf(c), in](EndpointListener& l) { l.onIncomingCall(id, info, in); });
    // Checked anew after the notification: a call that is gone or no longer waiting for its answer
    // is left alone.
    if (replaced >= 0 && call(id) && call(id)->state == CallState::Incoming) {
        // The replacing call takes over at once and the old one ends.
        if (!ok(answerIncoming(*call(id), 200, {}, {})))
            LOGW("call %d: the replacing call was not answered", id);
        if (CallSlot* old = call(replaced)) {
            // Ended here rather than by endCall, so that it is reported as replaced.
            if (!ok(old->state == CallState::Confirmed ? sendBye(*old) : endCall(*old, 0, {})))
                LOGW("call %d: BYE did not go out", old->id);
            // Ending the old call may already have released its slot, so old is used again only if
            // the lookup still finds it.
            if (call(replaced))
                reportState(*old, CallState::Disconnected, 200, QStringLiteral("Replaced"));
        }
    }
}

Status Endpoint::Impl::answerIncoming(CallSlot& c, int code, const QString& reason, const HeaderList& headers)
{
    // A call gets one final response. Several provisional ones may come first, but after a 200
    // another call to this returns InvalidOperation.
    if (c.role != CallRole::Callee || !c.serverTx || c.answered)
        return Status::InvalidOperation;
    if (code < 100 || code > 699)
        return Status::InvalidArgument;
    belle_sip_response_t* response = belle_sip_response_create_from_request(c.serverInvite, code);
    if (code == 100) {
        // The caller is told to wait, nothing more: the call stays as it is.
        if (!reason.isEmpty())
            belle_sip_response_set_reason_phrase(response, reason.toUtf8().constData());
        addHeaders(BELLE_SIP_MESSAGE(response), headers);
        belle_sip_server_transaction_send_response(c.serverTx, response);
        LOGI("call %d answered 100", c.id);
        return Status::Success;
    }
    auto* message = BELLE_SIP_MESSAGE(response);
    if (!reason.isEmpty())
        belle_sip_response_set_reason_phrase(response, reason.toUtf8().constData());
    auto* to = belle_sip_message_get_header_by_type(message, belle_sip_header_to_t);
    // The tag has to be the dialog's own, or the caller's later requests would not match it. The
    // random one serves only when the dialog has none.
    if (to && !belle_sip_header_to_get_tag(to)) {
        const char* tag = belle_sip_dialog_get_local_tag(c.dialog);
        belle_sip_header_to_set_tag(to, tag ? tag : randomToken(10).toUtf8().constData());
    }
    addUserAgent(message, cfg.userAgent);
    addHeaders(message, headers);
    MediaNegotiation negotiation;
    bool withMedia = false;
    // Only 183 and the 2xx codes carry SDP here; a 180 goes out without touching the media.
    if (code == 183 || (code >= 200 && code < 300)) {
        const AccountConfig& acfg = accounts[size_t(std::max(0, c.account))].cfg;
        belle_sip_header_contact_t* contact = makeContact(acfg, accounts[size_t(std::max(0, c.account))].user);
        belle_sip_message_add_header(message, BELLE_SIP_HEADER(contact));
        c.localContact = addressString(BELLE_SIP_HEADER_ADDRESS(contact));
        belle_sip_message_add_header(
            message,
            belle_sip_header_create("Allow",
                                    caps[QStringLiteral("Allow")].join(QStringLiteral(", ")).toUtf8().constData()));
        QByteArray sdp;
        // A 183 without an offer to answer falls through with an empty sdp, for which setBody adds
        // nothing. The state stays None, so the later 200 can still make the offer.
        if (c.offerAnswer == OfferAnswer::None) {
            // No offer in the INVITE: ours goes in the 2xx, the answer comes in the ACK.
            if (code >= 200) {
                if (offeredCodecs().isEmpty()) {
                    LOGW("call %d: no audio codec is allowed to offer, 488", c.id);
                    // A new belle-sip object starts without an owner; taking and dropping one
                    // reference frees the response that will not be sent.
                    belle_sip_object_unref(belle_sip_object_ref(response));
                    // The nested call ends at once, as 488 is outside the codes that enter the
                    // media branch.
                    return answerIncoming(c, 488, {}, {});
                }
                sdp = c.sdp.createOffer(localMedia(c));
                c.offerAnswer = OfferAnswer::LocalOfferInResponse;
            }
        } else if (c.media && c.media->isRunning()) {
            // A 183 has already answered the offer and started the audio. The 200 repeats that
            // SDP, and the negotiation is not applied a second time.
            sdp = c.sdp.localSdp();
        } else {
            // Fills negotiation along the way: with its status code if the offer cannot be
            // answered, else with what applyNegotiation needs once the response is out.
            sdp = c.sdp.createAnswer(c.remoteOffer, localMedia(c), &negotiation);
            if (sdp.isEmpty()) {
                LOGW("call %d: the offer cannot be answered (%@)", c.id, negotiation.error);
                belle_sip_object_unref(belle_sip_object_ref(response));
                return answerIncoming(c, negotiation.statusCode ? negotiation.statusCode : 488, {}, {});
            }
            c.offerAnswer = OfferAnswer::Complete;
            withMedia = true;
        }
        setBody(message, QStringLiteral("application/sdp"), sdp);
    }
    // Set for refusals as well as for 2xx codes, and before sending, so that nothing run from here
    // on can answer the call again. A provisional code leaves it false.
    if (code >= 200)
        c.answered = true;
    belle_sip_server_transaction_send_response(c.serverTx, response);
    LOGI("call %d answered %d", c.id, code);
    trackTransaction(BELLE_SIP_TRANSACTION(c.serverTx.get()), c.id, TransactionCause::SentMessage);
    if (withMedia)
        applyNegotiation(c, negotiation);
    if (!call(c.id))
        return Status::Success;
    // So 183 gives Early, 200 gives Connecting until the ACK arrives, and 486 gives Disconnected.
    if (code < 200)
        reportState(c, CallState::Early, code, reason);
    else if (code < 300)
        reportState(c, CallState::Connecting, code, reason);
    else
        reportState(c, CallState::Disconnected, code, reason);
    return Status::Success;
}

bool Endpoint::Impl::onCallAck(belle_sip_request_t* request, belle_sip_dialog_t* dialog)
{
    // When the dialog is not known to a slot, the Call-ID decides. Only callee slots count, since
    // a call between two of our own accounts has the same Call-ID on both sides and the ACK is for
    // the called one.
    CallSlot* c = callOfDialog(dialog);
    if (!c) {
        const QString callId = describe(request).callId;
        for (auto& other : calls)
            if (other && other->callId == callId && other->role == CallRole::Callee)
                c = other.get();
    }
    if (!c)
        return false;
    const QByteArray body = bodyOf(BELLE_SIP_MESSAGE(request));
    // Our offer went out in the 2xx, so this body is the peer's answer and the audio can start
    // only now. An ACK without a body closes the exchange but starts nothing.
    if (c->offerAnswer == OfferAnswer::LocalOfferInResponse) {
        c->offerAnswer = OfferAnswer::Complete;
        if (!body.isEmpty())
            applyNegotiation(*c, c->sdp.processAnswer(body));
    }
    // A repeated ACK finds the call Confirmed already and is not reported again.
    if (c->state == CallState::Connecting)
        reportState(*c, CallState::Confirmed, 0, {});
    return true;
}

void Endpoint::Impl::onIncomingCancel(belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                                      const IncomingRequest& in)
{
    for (auto& c : calls) {
        if (!c || c->role != CallRole::Callee || c->callId != in.callId || c->answered || !c->serverTx)
            continue;
        // CANCEL is a transaction of its own and gets its 200. The INVITE it stops still needs a
        // final response, the 487 below, which also reports the call as Disconnected.
        answer(request, tx, 200);
        if (!ok(answerIncoming(*c, 487, {}, {})))
            LOGW("call %d: 487 did not go out", c->id);
        return;
    }
    answer(request, tx, 481);
}

} // namespace stack
