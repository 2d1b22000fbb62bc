/*
 * Keeps the table of calls, ties belle-sip transactions and dialogs to the calls they belong to,
 * and tells the listener what changes. A request is noted under its call's id before it is sent,
 * and its transaction is then tracked so that each change of state is reported once. Call states
 * pass through reportState, which stamps the times, informs a transferring call, queues a snapshot
 * for the listener and, on disconnection, releases the call. Release frees the id at once but
 * parks the slot until a posted sweep, so code still running on that slot keeps a valid object.
 * Ids are therefore reused, and work that runs later looks its call up again by id.
 */
#include "stack/CallHelpers.h"

#include "core/Log.h"

namespace stack {

QString callStateName(CallState state)
{
    switch (state) {
    case CallState::Null: return QStringLiteral("NULL");
    case CallState::Calling: return QStringLiteral("CALLING");
    case CallState::Incoming: return QStringLiteral("INCOMING");
    case CallState::Early: return QStringLiteral("EARLY");
    case CallState::Connecting: return QStringLiteral("CONNECTING");
    case CallState::Confirmed: return QStringLiteral("CONFIRMED");
    case CallState::Disconnected: return QStringLiteral("DISCONNCTD");
    }
    // Reached only by a value outside the enumerators, such as 7 cast to CallState.
    return {};
}

// Picks the lowest empty slot: with 0 and 2 taken it returns 1. An id given up by releaseCall can
// come back for the very next call. The result is -1 when every slot is in use.
int Endpoint::Impl::freeCallId() const
{
    for (int i = 0; i < int(calls.size()); ++i)
        if (!calls[size_t(i)])
            return i;
    return -1;
}

// The pointer is borrowed from the table. An id out of range and an empty slot both give null, so
// callers can pass an id they kept from earlier and test the result.
CallSlot* Endpoint::Impl::call(int id) const
{
    if (id < 0 || id >= int(calls.size()) || !calls[size_t(id)])
        return nullptr;
    return calls[size_t(id)].get();
}

CallSlot* Endpoint::Impl::callOfDialog(belle_sip_dialog_t* dialog) const
{
    // A slot that has no dialog yet holds null, so a null argument would otherwise match the first
    // such call.
    if (!dialog)
        return nullptr;
    for (auto& c : calls)
        if (c && (c->dialog == dialog || c->hasFork(dialog)))
            return c.get();
    return nullptr;
}

// The map holds a reference to each key, which forgetCallEntries gives back once per entry when
// the call is released. Note a transaction once only: a second call would add a reference but no
// second entry.
void Endpoint::Impl::noteCall(belle_sip_transaction_t* tx, int id)
{
    belle_sip_object_ref(tx);
    callByTx[tx] = id;
}

// Returns 0 when the hooked send reports success and -1 otherwise. The lambdas capture the id and
// not the slot, because either may run after the call is gone.
int Endpoint::Impl::sendCallRequest(CallSlot& c, belle_sip_client_transaction_t* tx, bool holdRequest,
                                    belle_sip_uri_t* route)
{
    noteCall(BELLE_SIP_TRANSACTION(tx), c.id);
    const int id = c.id;
    // Held until the send, which may come after the call was released.
    belle_sip_object_ref(tx);
    if (route)
        belle_sip_object_ref(route);
    auto send = [this, tx, id, holdRequest, route] {
        const int result = route ? belle_sip_client_transaction_send_request_to(tx, route)
                                 : belle_sip_client_transaction_send_request(tx);
        // With the call released there is nothing to report, and a tracked entry made now would
        // have missed the clean-up in releaseCall. holdRequest is set before tracking, since
        // trackTransaction copies it into the event.
        if (result == 0 && call(id)) {
            tracked(BELLE_SIP_TRANSACTION(tx), id).holdRequest = holdRequest;
            trackTransaction(BELLE_SIP_TRANSACTION(tx), id, TransactionCause::SentMessage);
        }
        if (route)
            belle_sip_object_unref(route);
        belle_sip_object_unref(tx);
        return result == 0 ? Status::Success : Status::Unknown;
    };
    // The 503 and its text match what trackTransaction puts into an event for a transport error,
    // so the transaction and the call tell the same story.
    auto failed = [this, tx](Status) {
        LOGE("a call's request could not be sent");
        trackFailure(tx, TransactionCause::TransportError);
        onCallFailure(tx, 503, QStringLiteral("Transport error"));
    };
    return ok(sendHooked(belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(tx)), send, failed)) ? 0 : -1;
}

// Sends a request within the call's confirmed dialog. InvalidOperation means there is no such
// dialog, Busy that belle-sip made no request (pumpReferNotify tries again later on that one), and
// Unknown that the send failed. sentTx is written only on success.
Status Endpoint::Impl::sendInDialog(CallSlot& c, const char* method, const HeaderList& headers,
                                    const QString& contentType, const QByteArray& body,
                                    belle_sip_client_transaction_t** sentTx)
{
    if (!c.dialog || belle_sip_dialog_get_state(c.dialog) != BELLE_SIP_DIALOG_CONFIRMED)
        return Status::InvalidOperation;
    belle_sip_request_t* request = belle_sip_dialog_create_request(c.dialog, method);
    if (!request) {
        LOGW("call %d: no %s could be made in the dialog", c.id, method);
        return Status::Busy;
    }
    auto* message = BELLE_SIP_MESSAGE(request);
    addUserAgent(message, cfg.userAgent);
    addHeaders(message, headers);
    setBody(message, contentType, body);
    belle_sip_client_transaction_t* tx = belle_sip_provider_create_client_transaction(provider, request);
    if (sendCallRequest(c, tx) != 0)
        return Status::Unknown;
    if (sentTx)
        *sentTx = tx;
    return Status::Success;
}

// Finds the transaction's record or creates it with a reference held. The reference keeps the
// address from being reused by a new transaction while it serves as key. The id matters only on
// creation; an existing record keeps its call.
TrackedTransaction& Endpoint::Impl::tracked(belle_sip_transaction_t* tx, int id)
{
    auto it = trackedTx.find(tx);
    if (it == trackedTx.end()) {
        belle_sip_object_ref(tx);
        it = trackedTx.emplace(tx, TrackedTransaction{id}).first;
    }
    return it->second;
}

// Translates belle-sip's state into the engine's numbering. INIT and unlisted values become Null,
// which trackTransaction never reports.
static TransactionState engineState(belle_sip_transaction_state_t state, bool client)
{
    switch (state) {
    case BELLE_SIP_TRANSACTION_INIT: return TransactionState::Null;
    case BELLE_SIP_TRANSACTION_CALLING: return TransactionState::Calling;
    // A request of ours just sent is Calling for the engine, whatever its method.
    case BELLE_SIP_TRANSACTION_TRYING: return client ? TransactionState::Calling : TransactionState::Trying;
    case BELLE_SIP_TRANSACTION_PROCEEDING: return TransactionState::Proceeding;
    case BELLE_SIP_TRANSACTION_COMPLETED: return TransactionState::Completed;
    case BELLE_SIP_TRANSACTION_CONFIRMED: return TransactionState::Confirmed;
    // A 2xx ends an INVITE transaction for the engine; belle-sip keeps it to absorb repeats.
    case BELLE_SIP_TRANSACTION_ACCEPTED:
    case BELLE_SIP_TRANSACTION_TERMINATED: return TransactionState::Terminated;
    }
    return TransactionState::Null;
}

// Reports a transaction's change of state to the listener. A forced state other than Null replaces
// the one read from belle-sip, for changes that belle-sip's own state does not show.
void Endpoint::Impl::trackTransaction(belle_sip_transaction_t* tx, int id, TransactionCause cause,
                                      TransactionState forced)
{
    CallSlot* c = call(id);
    if (!tx || !c)
        return;
    const bool client = BELLE_SIP_OBJECT_IS_INSTANCE_OF(tx, belle_sip_client_transaction_t);
    const TransactionState state
        = forced != TransactionState::Null ? forced : engineState(belle_sip_transaction_get_state(tx), client);
    TransactionEvent event;
    // These two causes come first because no final answer exists for them: a request that got 180
    // and then timed out must be reported as 408, not with the 180 still stored in the
    // transaction.
    if (cause == TransactionCause::Timeout) {
        event.statusCode = 408;
        event.reason = QStringLiteral("Request Timeout");
    } else if (cause == TransactionCause::TransportError) {
        event.statusCode = 503;
        event.reason = QStringLiteral("Transport error");
    } else if (belle_sip_response_t* response = belle_sip_transaction_get_response(tx)) {
        event.statusCode = belle_sip_response_get_status_code(response);
        event.reason = text(belle_sip_response_get_reason_phrase(response));
    }
    TrackedTransaction& seen = tracked(tx, id);
    // A new status code within the same state counts as a change, so 180 followed by 183 gives two
    // Proceeding events. Once Terminated, a different code alone does not.
    const bool changed
        = state != seen.state || (event.statusCode != seen.statusCode && state != TransactionState::Terminated);
    // Terminated is the last event of a transaction. A 2xx to an INVITE already maps to it, so
    // belle-sip's own later termination adds no second one.
    if (!changed || state == TransactionState::Null || seen.state == TransactionState::Terminated)
        return;
    seen.state = state;
    seen.statusCode = event.statusCode;
    belle_sip_request_t* request = belle_sip_transaction_get_request(tx);
    event.method = request ? text(belle_sip_request_get_method(request)) : QString();
    event.client = client;
    event.state = state;
    event.cause = cause;
    event.holdRequest = seen.holdRequest;
    event.callState = c->state;
    LOGV("call %d: %@ %@ transaction state %d (%d)", id, event.client ? QStringLiteral("our") : QStringLiteral("their"),
         event.method, int(state), event.statusCode);
    notify([id, event](EndpointListener& l) { l.onCallTransactionState(id, event); });
}

// Gives back the references a map of transactions holds for the call.
template <class Map, class CallOf> static void forgetCallEntries(Map& map, int id, CallOf callOf)
{
    // The key is released while the iterator is still valid, and erase returns the next position,
    // so only entries that stay are stepped over.
    for (auto it = map.begin(); it != map.end();) {
        if (callOf(it->second) == id) {
            belle_sip_object_unref(it->first);
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}

// Clears the state records only; releaseCall empties callByTx separately, as that map holds
// references of its own.
void Endpoint::Impl::forgetTransactions(int id)
{
    forgetCallEntries(trackedTx, id, [](const TrackedTransaction& t) { return t.call; });
}

namespace {
// The peer's m= lines: those of the exchange agreed, or of its offer while none is (a ringing
// call), so that an offer's video is known before it is answered.
QList<SdpMediaLine> remoteLinesOf(const CallSlot& c)
{
    if (!c.sdp.remoteLines().isEmpty() || c.remoteOffer.isEmpty())
        return c.sdp.remoteLines();
    RemoteAudio offer;
    QString error;
    // An offer that cannot be parsed yields no lines, which leaves the counts in infoOf at 0.
    if (!SdpNegotiator::parseAudio(c.remoteOffer, &offer, &error))
        return {};
    return offer.lines;
}
} // namespace

// Builds a snapshot by value, so a queued report shows the call as it was when the report was
// made, even if the slot has changed or gone by then. userData is the exception: it is a shared
// holder.
CallInfo Endpoint::Impl::infoOf(const CallSlot& c) const
{
    CallInfo info;
    info.id = c.id;
    info.account = c.account;
    info.role = c.role;
    info.state = c.state;
    info.stateText = callStateName(c.state);
    info.lastStatusCode = c.lastCode;
    info.lastReason = c.lastReason;
    info.callId = c.callId;
    info.localUri = c.localUri;
    info.localContact = c.localContact;
    info.remoteUri = c.remoteUri;
    info.remoteContact = c.remoteContact;
    // The clock stands still once the call has ended. Connected at 4000 ms and ended at 10000 ms,
    // it has a total of 10000 and a connected time of 6000, however late it is asked.
    const qint64 now = c.endedAtMs >= 0 ? c.endedAtMs : c.since.elapsed();
    info.totalDurationMs = now;
    info.connectDurationMs = c.connectedAtMs >= 0 ? now - c.connectedAtMs : 0;
    info.remoteOffer = c.remoteOffer;
    if (c.media && c.media->isRunning()) {
        info.mediaStatus = c.media->negotiation().mediaStatus();
        info.mediaDirection = c.media->direction();
        info.codec = c.media->negotiation().codec().name;
    }
    info.replacedCall = c.replacedCall;
    info.userData = c.userData;
    // The port is given for any media object, running or not, unlike the status, direction and
    // codec above.
    if (c.media)
        info.confSlot = c.media->port();
    const QList<SdpMediaLine>& lines = c.sdp.lines();
    // Lines that are neither the running audio nor the running video line keep the defaults,
    // Inactive and None. The audio test relies on mediaStatus having been filled in above.
    for (int i = 0; i < lines.size(); ++i) {
        CallMediaLine line;
        line.type = lines[i].type;
        if (i == c.sdp.audioLine() && info.mediaStatus != MediaStatus::None) {
            line.direction = info.mediaDirection;
            line.status = info.mediaStatus;
        }
        if (i == c.sdp.videoLine() && c.video && c.video->isRunning()) {
            line.direction = c.video->direction();
            line.status = MediaStatus::Active;
            info.videoStatus = MediaStatus::Active;
            info.videoDirection = line.direction;
            info.videoCodec = c.video->negotiation().codec().name;
        }
        info.mediaLines.append(line);
    }
    info.videoIndex = c.sdp.videoLine();
    for (const SdpMediaLine& line : remoteLinesOf(c)) {
        if (line.port <= 0)
            continue; // a refused line offers nothing
        info.remoteAudioLines += line.type == QLatin1String("audio") ? 1 : 0;
        info.remoteVideoLines += line.type == QLatin1String("video") ? 1 : 0;
    }
    return info;
}

// The caller learns its call id before any report; what happens on the network before the
// posted Calling report ran is reported after it.
void Endpoint::Impl::flushCalling(CallSlot& c)
{
    if (!c.callingPending)
        return;
    // Cleared before the report is queued, so the Calling report goes out once, whichever path
    // gets here first.
    c.callingPending = false;
    CallInfo info = infoOf(c);
    // Set by hand, whatever state the slot holds by now, because the listener must see Calling
    // first.
    info.state = CallState::Calling;
    info.stateText = callStateName(CallState::Calling);
    notify([id = c.id, info](EndpointListener& l) { l.onCallState(id, info); });
}

// Moves the call to a new state and reports it. A code of 0 leaves the last status alone. Any
// other code is stored even if the state stays the same: 183 after 180 updates lastCode while
// Early, but makes no report.
void Endpoint::Impl::reportState(CallSlot& c, CallState state, int code, const QString& reason)
{
    flushCalling(c);
    if (code) {
        c.lastCode = code;
        c.lastReason = reason.isEmpty() ? defaultReason(code) : reason;
    }
    // Disconnected is final; this also keeps a call from being released twice through here.
    if (c.state == state || c.state == CallState::Disconnected)
        return;
    c.state = state;
    // The times are stamped before the snapshot is taken, so the report carries them. Only the
    // first confirmation counts as the start of the connection.
    if (state == CallState::Confirmed && c.connectedAtMs < 0)
        c.connectedAtMs = c.since.elapsed();
    if (state == CallState::Disconnected)
        c.endedAtMs = c.since.elapsed();
    LOGI("call %d %@: %@ (%d %@)", c.id, c.callId, callStateName(state), c.lastCode, c.lastReason);
    const int id = c.id;
    const CallInfo info = infoOf(c);
    // This call carries out a transfer for another one, whose peer hears of its progress: Early
    // sends the last code, such as 180, as an interim step, Confirmed sends a final 200, and
    // Disconnected a final last code.
    if (c.referredBy >= 0
        && (state == CallState::Early || state == CallState::Confirmed || state == CallState::Disconnected)) {
        if (state == CallState::Early)
            sendReferNotify(c.referredBy, c.lastCode, c.lastReason, false);
        else
            sendReferNotify(c.referredBy, state == CallState::Confirmed ? 200 : c.lastCode,
                            state == CallState::Confirmed ? QStringLiteral("OK") : c.lastReason, true);
        // The outcome has been told, so hanging up a confirmed call later sends nothing more.
        if (state != CallState::Early)
            c.referredBy = -1;
    }
    notify([id, info](EndpointListener& l) { l.onCallState(id, info); });
    // Comes last, as the id is free for another call from here on.
    if (state == CallState::Disconnected)
        releaseCall(id);
}

void Endpoint::Impl::reportMedia(CallSlot& c)
{
    flushCalling(c);
    const CallInfo info = infoOf(c);
    LOGI("call %d media: status %d, %@", c.id, int(info.mediaStatus), directionName(info.mediaDirection));
    notify([id = c.id, info](EndpointListener& l) { l.onCallMediaState(id, info); });
}

void Endpoint::Impl::releaseCall(int id)
{
    CallSlot* c = call(id);
    if (!c)
        return;
    // Timer callbacks such as retryReferNotify's find their call by id, so one left running could
    // act on the next call to get this id. The fields are zeroed because the slot itself lives on
    // until the sweep.
    loop.cancelTimer(c->retryTimer);
    loop.cancelTimer(c->answerTimer);
    c->answerTimer = 0;
    loop.cancelTimer(c->referNotifyTimer);
    c->retryTimer = 0;
    c->referNotifyTimer = 0;
    forgetTransactions(id);
    forgetCallEntries(callByTx, id, [](int call) { return call; });
    forgetCredentials(c->callId);
    if (c->media) {
        c->media->stop();
        c->media.reset();
    }
    // Calls carrying out this call's transfer no longer notify it.
    for (auto& other : calls)
        if (other && other->referredBy == id)
            other->referredBy = -1;
    // The id is free at once; the slot and its references live until this stack event is over.
    endedCalls.push_back(std::move(calls[size_t(id)]));
    // Calls released before the sweep runs share it. The flag takes the result of post, so a
    // refused post leaves it false and the next release tries again.
    if (!endedCallsSweep)
        endedCallsSweep = loop.post([this] { freeEndedCalls(); });
}

void Endpoint::Impl::freeEndedCalls()
{
    // Reset before any slot is destroyed, so that a call released during the destruction gets a
    // sweep of its own.
    endedCallsSweep = false;
    // Swapped out first: a slot being freed must not see the list half cleared.
    std::vector<std::unique_ptr<CallSlot>> ended;
    ended.swap(endedCalls);
}

SrtpPolicy Endpoint::Impl::srtpPolicy(const CallSlot& c) const
{
    // A call with no valid account, such as -1, has no settings to consult and gets no SRTP.
    if (c.account < 0 || c.account >= int(accounts.size()))
        return SrtpPolicy::Disabled;
    const AccountConfig& account = accounts[size_t(c.account)].cfg;
    return sdesPolicy(account.useSrtp, account.srtpSecureSignaling != SecureSignalling::Any, c.secureSignalling);
}

} // namespace stack
