/*
 * Places outgoing calls and carries their INVITE through to an answer, a refusal or a time-out.
 * startCall fills a CallSlot, its SDP offer and the request, and sendInvite opens the transaction
 * and dialog; a resend after a refusal goes through sendInvite too. Responses enter at
 * onInviteResponse and split by code into provisional, accepted and refused handling, with
 * reportState passing the outcome on. These steps share flags in the slot (provisional,
 * cancelWanted, cancelSent, dtlsRefused, reauthenticated), which decide what a later response may
 * still trigger. A call can be gone after a report, so timers and posted work keep its id and look
 * it up again.
 */
#include "stack/CallHelpers.h"

#include "core/Log.h"

namespace stack {

// Works in two halves. Until the slot is stored in calls, a failing check just returns; after
// that, each failing path has to empty the slot again. idOut must not be null: it is written once
// the request is complete and goes back to -1 if sending fails.
Status Endpoint::Impl::startCall(const CallConfig& config, int* idOut)
{
    if (destroyed || !started)
        return Status::InvalidOperation;
    const int index = resolveAccount(config.account);
    if (index < 0) {
        LOGE("Invalid acc_index %d", config.account);
        return Status::InvalidOperation;
    }
    // Required even when requestUri names the target, because the To header and remoteUri are made
    // from it.
    if (config.to.trimmed().isEmpty())
        return Status::InvalidArgument;
    // requestUri, when given, decides where the request is aimed, while the To header still shows
    // config.to.
    const QString targetText = config.requestUri.isEmpty() ? bareAddress(config.to) : bareAddress(config.requestUri);
    const SipRef<belle_sip_uri_t> target(belle_sip_uri_parse(targetText.toUtf8().constData()));
    if (!target) {
        LOGE("invalid call target %@", targetText);
        return Status::InvalidRequestUri;
    }
    const int id = freeCallId();
    if (id < 0) {
        LOGE("no free call slot of %d", int(calls.size()));
        return Status::TooMany;
    }
    const AccountSlot& slot = accounts[index];
    // From gets a fresh random tag, our half of the dialog's identity. To goes without one, since
    // the callee adds its own in the answer.
    belle_sip_header_from_t* from
        = belle_sip_header_from_create2(slot.cfg.id.toUtf8().constData(), randomToken(10).toUtf8().constData());
    belle_sip_header_to_t* to = belle_sip_header_to_create2(config.to.toUtf8().constData(), nullptr);
    if (!from || !to) {
        LOGE("invalid From %@ or To %@", slot.cfg.id, config.to);
        return Status::InvalidArgument;
    }
    // Built outside calls, so the refusals further down can return and let the unique_ptr clean
    // up.
    auto c = std::make_unique<CallSlot>();
    c->id = id;
    c->account = index;
    c->role = CallRole::Caller;
    c->since.start();
    c->callId = randomToken(24);
    c->localUri = slot.cfg.id;
    c->remoteUri = config.to;
    const QStringList routes = requestRoutes(slot.cfg);
    // The first route is the next hop, so it is also the signalling peer. Without routes the
    // target itself is.
    c->route = routes.isEmpty() ? QString() : bareAddress(routes.first());
    c->signallingPeer = c->route.isEmpty() ? targetText : c->route;
    c->videoWanted = config.video;
    // Filled from the target even when a route is the next hop, because an account set to SipsUri
    // makes demands on the target as well.
    bool sipsTarget = false;
    const bool tlsTarget = tlsUri(targetText, &sipsTarget);
    // Judged on the first hop: the route if there is one, else the target. With a TLS route and a
    // target that leaves sipsTarget false, signalling counts as secure under the other settings
    // but not under SipsUri.
    c->secureSignalling = (c->route.isEmpty() ? tlsTarget : tlsUri(c->route))
        && (slot.cfg.srtpSecureSignaling != SecureSignalling::SipsUri || sipsTarget);
    if (srtpRefused(slot.cfg, c->secureSignalling)) {
        LOGE("call to %@ refused: the account requires SRTP and the signalling is not secure", config.to);
        return Status::NotSupported;
    }
    if (bridge && offeredCodecs().isEmpty()) {
        LOGE("call to %@ refused: no audio codec is allowed", config.to);
        return Status::NotSupported;
    }
    // calls owns the slot from here on. cs refers into it and dangles as soon as the entry is
    // reset, so nothing may use cs after that.
    calls[size_t(id)] = std::move(c);
    CallSlot& cs = *calls[size_t(id)];
    if (!ensureMedia(cs)) {
        calls[size_t(id)].reset();
        return Status::InvalidOperation;
    }
    // Offered plain, it would be answered plain, and such an answer leaves the call without media.
    if (slot.cfg.useDtlsSrtp == SrtpPolicy::Mandatory && srtpPolicy(cs) == SrtpPolicy::Disabled
        && cs.media->dtlsFingerprint().isEmpty()) {
        LOGE("call to %@ refused: the account requires DTLS-SRTP and the call has no DTLS transport", config.to);
        calls[size_t(id)].reset();
        return Status::NotSupported;
    }
    cs.userData->set(config.userData);
    const QByteArray offer = cs.sdp.createOffer(localMedia(cs));
    // Marks our offer as open. While this stands, an UPDATE that brings an offer of its own is
    // turned away with 491.
    cs.offerAnswer = OfferAnswer::LocalOffer;
    notify([id, info = infoOf(cs)](EndpointListener& l) { l.onCallSdpCreated(id, info); });
    // CSeq starts at 20 and 70 is Max-Forwards. The Call-ID is the one kept in the slot, so log
    // lines and the wire agree.
    belle_sip_request_t* request = belle_sip_request_create(
        target, "INVITE", belle_sip_header_call_id_parse(("Call-ID: " + cs.callId).toUtf8().constData()),
        belle_sip_header_cseq_create(20, "INVITE"), from, to, belle_sip_header_via_new(), 70);
    auto* message = BELLE_SIP_MESSAGE(request);
    addRouteHeaders(request, routes);
    belle_sip_header_contact_t* contact = makeContact(slot.cfg, slot.user);
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(contact));
    addUserAgent(message, cfg.userAgent);
    belle_sip_message_add_header(
        message,
        belle_sip_header_create("Allow",
                                caps[QStringLiteral("Allow")].join(QStringLiteral(", ")).toUtf8().constData()));
    addHeaders(message, config.headers);
    // belle-sip's dialog sends the PRACKs.
    if (slot.cfg.prack != PrackUse::Off)
        belle_sip_message_add_header(
            message, belle_sip_header_create(slot.cfg.prack == PrackUse::Require ? "Require" : "Supported", "100rel"));
    setBody(message, QStringLiteral("application/sdp"), offer);
    *idOut = id;
    LOGI("call %d %@ to %@ from account %d", id, cs.callId, config.to, index);
    const Status sent = sendInvite(cs, request);
    if (sent != Status::Success) {
        *idOut = -1;
        // releaseCall rather than a bare reset: sendInvite may have put a dialog and a transaction
        // into the slot before it failed.
        releaseCall(id);
        return sent;
    }
    // The state changes now, but its report is still owed. callingPending records that until
    // flushCalling has run.
    cs.state = CallState::Calling;
    cs.callingPending = true;
    // The posted work finds the call by id, as the slot may be released before it runs. If the
    // post fails, only the report is lost: the INVITE is out and Success is returned.
    if (!loop.post([this, id] {
            if (CallSlot* c = call(id))
                flushCalling(*c);
        }))
        LOGW("call %d: the stack is stopping, its Calling state is not reported", id);
    return Status::Success;
}

// Hands the new transaction and dialog to the slot in place of those of an earlier INVITE, so it
// serves the first send and the resends alike. If sending fails after that, both stay in the slot
// and the caller has to end the call.
Status Endpoint::Impl::sendInvite(CallSlot& c, belle_sip_request_t* request)
{
    belle_sip_client_transaction_t* tx = belle_sip_provider_create_client_transaction(provider, request);
    belle_sip_dialog_t* dialog = belle_sip_provider_create_dialog(provider, BELLE_SIP_TRANSACTION(tx));
    if (!dialog) {
        LOGE("call %d: no dialog for the INVITE", c.id);
        // The slot has not taken the transaction yet, so it must be let go here.
        belle_sip_object_unref(tx);
        return Status::Unknown;
    }
    c.dialog.reset(dialog);
    c.inviteTx.reset(tx);
    // A resend waits for its own provisional answer. Left set from the earlier INVITE, the flag
    // would silence the new time-out.
    c.provisional = false;
    belle_sip_uri_t* route = c.route.isEmpty() ? nullptr : belle_sip_uri_parse(c.route.toUtf8().constData());
    if (sendCallRequest(c, tx, false, route) != 0) {
        LOGE("call %d: INVITE could not be sent", c.id);
        return Status::Unknown;
    }
    armInviteTimer(c);
    return Status::Success;
}

// Our own time-out for an INVITE nobody answers, not even with a 100: the transport's connection
// time-out and belle-sip's timer B are no business of the engine.
void Endpoint::Impl::armInviteTimer(CallSlot& c)
{
    // A resend arms the timer anew, and the slot has room for one handle only.
    loop.cancelTimer(c.answerTimer);
    const int id = c.id;
    const int timeoutMs = cfg.timers.transactionTimeoutMs;
    // Kept only for comparison and not dereferenced in the timer. It tells whether the slot still
    // waits on this same INVITE or has moved on to a resend.
    belle_sip_client_transaction_t* tx = c.inviteTx;
    c.answerTimer = loop.startTimer(timeoutMs, [this, id, tx, timeoutMs] {
        CallSlot* c = call(id);
        if (!c)
            return;
        // The timer has fired, so its handle is cleared before anything else could try to cancel
        // it.
        c->answerTimer = 0;
        // Even a 100 sets provisional and so ends this watch: how long the callee may ring is not
        // limited here.
        if (c->inviteTx != tx || c->provisional || c->state == CallState::Confirmed)
            return;
        LOGW("call %d: no answer to the INVITE within %d ms", id, timeoutMs);
        reportState(*c, CallState::Disconnected, 408, QStringLiteral("Request Timeout"));
    });
}

// False means there was no INVITE transaction or no CANCEL could be made for it; cancelSent then
// stays false and a provisional answer can try again. True does not vouch for delivery, as the
// result of sendCallRequest is dropped. The call itself ends with the final answer to the INVITE,
// normally a 487, by way of onInviteRefused.
bool Endpoint::Impl::sendCancel(CallSlot& c)
{
    belle_sip_request_t* cancel = c.inviteTx ? belle_sip_client_transaction_create_cancel(c.inviteTx) : nullptr;
    if (!cancel)
        return false;
    addUserAgent(BELLE_SIP_MESSAGE(cancel), cfg.userAgent);
    sendCallRequest(c, belle_sip_provider_create_client_transaction(provider, cancel));
    c.cancelSent = true;
    return true;
}

// The BYE that ends a forked dialog we do not keep.
void Endpoint::Impl::sendForkBye(CallSlot& c, belle_sip_request_t* bye)
{
    addUserAgent(BELLE_SIP_MESSAGE(bye), cfg.userAgent);
    sendCallRequest(c, belle_sip_provider_create_client_transaction(provider, bye));
}

// A 3xx counts as a refusal: a 302 ends the call with that code and its Contact is not followed.
void Endpoint::Impl::onInviteResponse(CallSlot& c, const CallResponse& r)
{
    if (r.code < 200)
        onInviteProvisional(c, r);
    else if (r.code < 300)
        onInviteAccepted(c, r);
    else
        onInviteRefused(c, r);
}

// A 100 only proves that a server has the request, so it sets provisional and reports nothing.
// Codes 101 to 199 also update the remote contact, may start early media and are reported as
// Early.
void Endpoint::Impl::onInviteProvisional(CallSlot& c, const CallResponse& r)
{
    c.provisional = true;
    if (r.code > 100) {
        auto* message = BELLE_SIP_MESSAGE(r.response);
        if (auto* contact = belle_sip_message_get_header_by_type(message, belle_sip_header_contact_t))
            c.remoteContact = addressString(BELLE_SIP_HEADER_ADDRESS(contact));
        const QByteArray body = bodyOf(message);
        // Early media: an SDP in any provisional answer (a 180 as well as a 183) answers our offer.
        if (!body.isEmpty() && c.media && !c.media->isRunning()) {
            // Closes our offer, so an UPDATE may bring a new one. Once media runs, the SDP of
            // further provisional answers is passed over.
            c.offerAnswer = OfferAnswer::Complete;
            applyNegotiation(c, c.sdp.processAnswer(body));
        }
        reportState(c, CallState::Early, r.code, r.reason);
    }
    // A CANCEL may only follow a provisional answer: the one asked for before goes now, once (the
    // listener may have sent it already while hearing of the Early state).
    if (c.cancelWanted && !c.cancelSent && call(c.id) == &c)
        (void)sendCancel(c);
}

// Weeds out answers of other forks first, then acknowledges, reports Connecting, takes the SDP and
// reports Confirmed. The SDP comes after the Connecting report, so the call may be gone by then.
void Endpoint::Impl::onInviteAccepted(CallSlot& c, const CallResponse& r)
{
    // Another dialog counts as a surplus fork only once the call is Confirmed. Before that the
    // first 2xx wins, and its dialog replaces the one made with the INVITE.
    if (r.dialog && r.dialog != c.dialog && c.state == CallState::Confirmed) {
        // A second answer of a forked INVITE: acknowledge it and end that dialog.
        LOGI("call %d: forked 2xx from another dialog, acknowledged and ended", c.id);
        c.forks.emplace_back(r.dialog);
        sendAck(r.dialog, r.cseq);
        if (belle_sip_request_t* bye = belle_sip_dialog_create_request(r.dialog, "BYE"))
            sendForkBye(c, bye);
        return;
    }
    auto* message = BELLE_SIP_MESSAGE(r.response);
    auto* toHeader = belle_sip_message_get_header_by_type(message, belle_sip_header_to_t);
    // The To tag tells forks apart when no separate dialog comes with the response. An empty tag
    // cannot do so, and such an answer is treated as ours.
    const QString toTag = toHeader ? text(belle_sip_header_to_get_tag(toHeader)) : QString();
    if (c.state == CallState::Confirmed && c.dialog && !toTag.isEmpty()
        && toTag != text(belle_sip_dialog_get_remote_tag(c.dialog))) {
        // A fork answering after ours was confirmed, with no dialog of its own.
        LOGI("call %d: forked 2xx of tag %@ acknowledged and ended", c.id, toTag);
        endForkedAnswer(c, r.request, r.response);
        return;
    }
    if (r.dialog)
        c.dialog.reset(r.dialog);
    if (!c.dialog)
        return;
    // Must come before the check for a retransmission: the peer repeats its 2xx until an ACK
    // arrives, so each copy is acknowledged.
    sendAck(c.dialog, r.cseq);
    if (c.state == CallState::Confirmed)
        return; // a retransmission
    // The remote URI stays the target we called: the dialog's To has lost its port.
    c.localUri = addressString(belle_sip_dialog_get_local_party(c.dialog));
    c.remoteContact = addressString(belle_sip_dialog_get_remote_target(c.dialog));
    if (auto* contact = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(r.request), belle_sip_header_contact_t))
        c.localContact = addressString(BELLE_SIP_HEADER_ADDRESS(contact));
    const QByteArray body = bodyOf(message);
    // Copied because the listener may release the call during the report, after which c must not
    // be read.
    const int id = c.id;
    reportState(c, CallState::Connecting, r.code, r.reason);
    if (!call(id))
        return;
    // When a 183 and the 200 carry the same SDP and media already runs, the second copy is
    // skipped. A different body, or media that is not running, is negotiated.
    if (!body.isEmpty() && !(c.media && c.media->isRunning() && c.sdp.remoteSdp() == body)) {
        c.offerAnswer = OfferAnswer::Complete;
        const MediaNegotiation negotiation = c.sdp.processAnswer(body);
        applyNegotiation(c, negotiation);
        // A declined (port 0) audio line is an answer; only one we could not take ends the call.
        if (!negotiation.ok && call(id)) {
            endOnFailedAnswer(c);
            return;
        }
    }
    if (c.cancelWanted) {
        // Answered while we were cancelling: end it with a BYE.
        reportState(c, CallState::Confirmed, 0, {});
        if (!ok(endCall(c, 0, {})))
            LOGW("call %d: BYE or CANCEL did not go out", c.id);
        return;
    }
    reportState(c, CallState::Confirmed, r.code, r.reason);
}

// The refused INVITE again (CSeq up, the credentials the provider holds for its target) with
// `offer` as its body.
static belle_sip_request_t* inviteWithOffer(belle_sip_client_transaction_t* refused, const QByteArray& offer)
{
    belle_sip_list_t* authInfos = nullptr;
    belle_sip_request_t* again
        = belle_sip_client_transaction_create_authenticated_request(refused, &authInfos, nullptr);
    // The list and its events are ours to free, whether or not a request came back.
    if (authInfos)
        belle_sip_list_free_with_data(authInfos, (void (*)(void*))belle_sip_auth_event_destroy);
    if (!again)
        return nullptr;
    auto* message = BELLE_SIP_MESSAGE(again);
    // These two headers came over from the refused request and describe its body, not the new
    // offer.
    belle_sip_message_remove_header(message, "Content-Type");
    belle_sip_message_remove_header(message, "Content-Length");
    setBody(message, QStringLiteral("application/sdp"), offer);
    return again;
}

// Two refusals can be overcome, each guarded by a flag so that a stubborn server cannot cause a
// loop. The longest run is 401, resend with credentials, 488, resend without DTLS (which clears
// reauthenticated), 401, resend with credentials; the next refusal is final.
void Endpoint::Impl::onInviteRefused(CallSlot& c, const CallResponse& r)
{
    // Other stacks refuse a DTLS-SRTP offer they cannot take rather than answer it plain: where
    // the account lets the call go on without DTLS, the call is offered again without it.
    if (r.code == 488 && !c.dtlsRefused && !c.cancelWanted && c.sdp.offeredOptionalDtls()) {
        c.dtlsRefused = true;
        // The new offer is a new request: its server may challenge it again.
        c.reauthenticated = false;
        // Has to precede createOffer, or the same DTLS offer would go out again.
        c.sdp.dropDtls();
        if (belle_sip_request_t* again = inviteWithOffer(r.tx, c.sdp.createOffer(localMedia(c)))) {
            LOGI("call %d: DTLS-SRTP refused (488), INVITE sent again without it", c.id);
            if (sendInvite(c, again) == Status::Success)
                return;
        }
    }
    if ((r.code == 401 || r.code == 407) && !c.reauthenticated) {
        c.reauthenticated = true;
        if (belle_sip_request_t* retry = requestWithCredentials(r.tx)) {
            if (!c.cancelWanted) {
                LOGI("call %d: INVITE sent again with credentials", c.id);
                if (sendInvite(c, retry) == Status::Success)
                    return;
            } else {
                // A cancelled call must not send a new INVITE. The unused request has no owner
                // yet, so taking and dropping a reference frees it.
                belle_sip_object_unref(belle_sip_object_ref(retry));
            }
        }
    }
    // Also reached when a resend could not be built or sent. The listener then gets the code of
    // the refusal that led to it, such as 401.
    reportState(c, CallState::Disconnected, r.code, r.reason);
}

// ACK and BYE for a 2xx of a dialog we do not keep, built from the answer itself.
void Endpoint::Impl::endForkedAnswer(CallSlot& c, belle_sip_request_t* invite, belle_sip_response_t* response)
{
    auto* answer = BELLE_SIP_MESSAGE(response);
    auto* contact = belle_sip_message_get_header_by_type(answer, belle_sip_header_contact_t);
    auto* cseq = belle_sip_message_get_header_by_type(answer, belle_sip_header_cseq_t);
    // Contact supplies the target of both requests and CSeq their numbers, so neither can be built
    // without them.
    if (!contact || !cseq) {
        LOGW("call %d: forked 2xx without Contact or CSeq ignored", c.id);
        return;
    }
    const unsigned number = belle_sip_header_cseq_get_seq_number(cseq);
    // The ACK repeats the number of the INVITE and the BYE takes the next one: for an INVITE with
    // CSeq 20 they are 20 and 21.
    for (const char* method : {"ACK", "BYE"}) {
        // The headers belong to the messages they are read from, and two requests are built, so
        // each round makes its own clones.
        auto* target = BELLE_SIP_URI(belle_sip_object_clone(
            BELLE_SIP_OBJECT(belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(contact)))));
        auto* from = BELLE_SIP_HEADER_FROM(belle_sip_object_clone(BELLE_SIP_OBJECT(
            belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(invite), belle_sip_header_from_t))));
        // Taken from the answer, not from our INVITE, because only there does To carry the fork's
        // tag.
        auto* to = BELLE_SIP_HEADER_TO(belle_sip_object_clone(
            BELLE_SIP_OBJECT(belle_sip_message_get_header_by_type(answer, belle_sip_header_to_t))));
        auto* callId = BELLE_SIP_HEADER_CALL_ID(belle_sip_object_clone(
            BELLE_SIP_OBJECT(belle_sip_message_get_header_by_type(answer, belle_sip_header_call_id_t))));
        const bool ack = strcmp(method, "ACK") == 0;
        belle_sip_request_t* request = belle_sip_request_create(
            target, method, callId, belle_sip_header_cseq_create(ack ? number : number + 1, method), from, to,
            belle_sip_header_via_new(), 70);
        // The route set is the answer's Record-Route in reverse.
        const belle_sip_list_t* records = belle_sip_message_get_headers(answer, "Record-Route");
        // With Record-Route entries A, B in the answer, the request carries Route B, A. An answer
        // without any adds none.
        for (const belle_sip_list_t* it = records ? belle_sip_list_last_elem(records) : nullptr; it; it = it->prev) {
            auto* record = BELLE_SIP_HEADER_ADDRESS(it->data);
            belle_sip_message_add_header(BELLE_SIP_MESSAGE(request),
                                         BELLE_SIP_HEADER(belle_sip_header_route_create(record)));
        }
        // An ACK for a 2xx gets no response, so it is sent without a transaction. The BYE expects
        // one and goes through a client transaction.
        if (ack)
            belle_sip_provider_send_request(provider, request);
        else
            sendForkBye(c, request);
    }
}

} // namespace stack
