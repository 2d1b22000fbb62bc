/*
 * Runs SIP calls over belle-sip: starting, answering, holding, transferring and ending them, and
 * joining them to their audio. Calls live in a table of slots whose index is the call id. Public
 * methods hop onto the stack's loop and work on a slot there, while network messages are matched
 * to a slot by transaction, dialog or Call-ID. After a call's first state, changes pass through
 * reportState, which tells the listener and frees the slot at Disconnected. Code that runs after
 * such a report must therefore look the call up by id again before touching it.
 */
#include "stack/EndpointPrivate.h"

#include "core/Log.h"
#include "stack/MediaEngine.h"

#include <QRandomGenerator>
#include <QUrl>

namespace stack {

namespace {

// Takes what stands between the first '<' and the last '>', so "Bob" <sip:bob@host>;tag=1 becomes
// sip:bob@host. Text without a proper pair of brackets comes back trimmed but otherwise whole,
// parameters included.
QString bareAddress(const QString& uri)
{
    QString u = uri.trimmed();
    const int open = u.indexOf(QLatin1Char('<'));
    const int close = u.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close > open)
        u = u.mid(open + 1, close - open - 1);
    return u;
}

// "Name <sip:user@host>" without header name or tag.
QString addressString(const belle_sip_header_address_t* address)
{
    // A missing address or one without a URI gives an empty string, so callers can pass on a
    // header's address without testing it.
    if (!address || !belle_sip_header_address_get_uri(address))
        return {};
    // The rendered text belongs to the caller and has to be freed with belle_sip_free once it is
    // copied.
    char* rendered = belle_sip_uri_to_string(belle_sip_header_address_get_uri(address));
    QString result = QLatin1Char('<') + QString::fromUtf8(rendered) + QLatin1Char('>');
    belle_sip_free(rendered);
    const QString name = text(belle_sip_header_address_get_displayname(address));
    if (!name.isEmpty())
        result = QStringLiteral("\"%1\" %2").arg(name, result);
    return result;
}

// host:port of a SIP URI text, port 5060 when absent.
QString hostPort(const QString& uri)
{
    // The result is compared as text with sourceOf, so both must fill in a missing port the same
    // way: sip:bob@host becomes "host:5060". A URI that does not parse gives an empty string.
    belle_sip_uri_t* parsed = belle_sip_uri_parse(bareAddress(uri).toUtf8().constData());
    if (!parsed)
        return {};
    belle_sip_object_ref(parsed);
    const int port = belle_sip_uri_get_port(parsed);
    QString result = text(belle_sip_uri_get_host(parsed)) + QLatin1Char(':') + QString::number(port > 0 ? port : 5060);
    belle_sip_object_unref(parsed);
    return result;
}

// Whether a request to this URI leaves over TLS, and whether the URI itself is sips.
bool tlsUri(const QString& uri, bool* sips = nullptr)
{
    belle_sip_uri_t* parsed = belle_sip_uri_parse(bareAddress(uri).toUtf8().constData());
    if (!parsed)
        return false;
    belle_sip_object_ref(parsed);
    // A sips URI counts as TLS whatever its transport parameter says; a sip URI counts only with
    // transport=tls, in any letter case. So sip:bob@host;transport=tls returns true and sets *sips
    // to false. If the URI does not parse, *sips is left as the caller set it.
    const bool secure = belle_sip_uri_is_secure(parsed) != 0;
    const bool tls = secure
        || text(belle_sip_uri_get_transport_param(parsed)).compare(QLatin1String("tls"), Qt::CaseInsensitive) == 0;
    belle_sip_object_unref(parsed);
    if (sips)
        *sips = secure;
    return tls;
}

// Where the request came from: the received/rport of its top Via, else its sent-by.
QString sourceOf(belle_sip_request_t* request)
{
    auto* via = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_via_t);
    if (!via)
        return {};
    // received and rport describe where the packet really came from, while the Via's own host and
    // port are the sender's claim. With host a, received b, port 5060 and rport 7000 the result is
    // "b:7000".
    const char* received = belle_sip_header_via_get_received(via);
    const int rport = belle_sip_header_via_get_rport(via);
    const int port = belle_sip_header_via_get_port(via);
    return text(received ? received : belle_sip_header_via_get_host(via)) + QLatin1Char(':')
        + QString::number(rport > 0 ? rport : (port > 0 ? port : 5060));
}

// A header that does not parse is logged and skipped, and the message still goes out with the
// others.
void addHeaders(belle_sip_message_t* message, const HeaderList& headers)
{
    for (const auto& h : headers) {
        belle_sip_header_t* header
            = belle_sip_header_create(h.first.toUtf8().constData(), h.second.toUtf8().constData());
        if (header)
            belle_sip_message_add_header(message, header);
        else
            LOGE("header %@ with value %@ does not parse, left out", h.first, h.second);
    }
}

// An empty body adds nothing at all, not even a Content-Type, so callers may pass an empty SDP or
// an empty type for a message without content.
void setBody(belle_sip_message_t* message, const QString& contentType, const QByteArray& body)
{
    if (body.isEmpty())
        return;
    belle_sip_message_add_header(
        message,
        BELLE_SIP_HEADER(belle_sip_header_content_type_parse(("Content-Type: " + contentType).toUtf8().constData())));
    belle_sip_message_add_header(message,
                                 BELLE_SIP_HEADER(belle_sip_header_content_length_create(size_t(body.size()))));
    // The length is given explicitly, as the body is a byte array and not a string that ends at a
    // zero.
    belle_sip_message_set_body(message, body.constData(), size_t(body.size()));
}

// "SIP/2.0 180 Ringing" of a sipfrag body.
bool parseSipfrag(const QByteArray& body, int* code, QString* reason)
{
    // Only the first line matters; trimming it also takes off the '\r' left over from the line
    // ending.
    const QString line = QString::fromUtf8(body).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (!line.startsWith(QLatin1String("SIP/2.0 ")))
        return false;
    // Field 1 is the code and everything from field 2 on is the reason, so "SIP/2.0 183 Session
    // Progress" gives 183 and "Session Progress". Both outputs may already be written when the
    // range check returns false.
    bool ok = false;
    *code = line.section(QLatin1Char(' '), 1, 1).toInt(&ok);
    *reason = line.section(QLatin1Char(' '), 2);
    return ok && *code >= 100 && *code < 700;
}

// Used by reportState when a code comes without a reason text; codes not listed give an empty one.
QString defaultReason(int code)
{
    switch (code) {
    case 180: return QStringLiteral("Ringing");
    case 183: return QStringLiteral("Session Progress");
    case 200: return QStringLiteral("OK");
    case 403: return QStringLiteral("Forbidden");
    case 486: return QStringLiteral("Busy Here");
    case 487: return QStringLiteral("Request Terminated");
    case 488: return QStringLiteral("Not Acceptable Here");
    case 603: return QStringLiteral("Decline");
    }
    return {};
}

} // namespace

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
    return {};
}

// --- the table -------------------------------------------------------------------------------

int Endpoint::Impl::freeCallId() const
{
    // The lowest free slot is taken, so an id is used again soon after its call ends. Anything
    // that outlives a call, such as a timer or a map entry, has to be removed in releaseCall or it
    // would hit the next call with that id.
    for (int i = 0; i < int(calls.size()); ++i)
        if (!calls[size_t(i)])
            return i;
    return -1;
}

CallSlot* Endpoint::Impl::call(int id) const
{
    // An id out of range and an empty slot both give null. This is the check to repeat after
    // anything that may have ended the call.
    if (id < 0 || id >= int(calls.size()) || !calls[size_t(id)])
        return nullptr;
    return calls[size_t(id)].get();
}

CallSlot* Endpoint::Impl::callOfDialog(belle_sip_dialog_t* dialog) const
{
    if (!dialog)
        return nullptr;
    // Dialogs of forked answers count as the call's too, so their requests arrive at
    // onCallRequest, which then tells them apart.
    for (auto& c : calls)
        if (c && (c->dialog == dialog || c->forks.contains(dialog)))
            return c.get();
    return nullptr;
}

void Endpoint::Impl::noteCall(belle_sip_transaction_t* tx, int id)
{
    // The map holds its own reference. While the entry exists the transaction cannot be freed, so
    // its address cannot turn up again as another transaction's key. releaseCall drops the
    // reference.
    belle_sip_object_ref(tx);
    callByTx[tx] = id;
}

int Endpoint::Impl::sendCallRequest(CallSlot& c, belle_sip_client_transaction_t* tx, bool holdRequest,
                                    belle_sip_uri_t* route)
{
    // The transaction is noted before it is sent, so that its answers and failures can be matched
    // to the call from the start.
    noteCall(BELLE_SIP_TRANSACTION(tx), c.id);
    const int id = c.id;
    const int result = route ? belle_sip_client_transaction_send_request_to(tx, route)
                             : belle_sip_client_transaction_send_request(tx);
    if (result == 0) {
        // The hold mark has to be set before tracking, because trackTransaction copies it into the
        // event that it reports.
        tracked(BELLE_SIP_TRANSACTION(tx), id).holdRequest = holdRequest;
        trackTransaction(BELLE_SIP_TRANSACTION(tx), id, TransactionCause::SentMessage);
    }
    return result;
}

// Finds the record of a transaction or makes one, taking a reference that forgetTransactions gives
// back. The returned reference points into the map and stays valid until that entry is erased.
TrackedTransaction& Endpoint::Impl::tracked(belle_sip_transaction_t* tx, int id)
{
    auto it = trackedTx.find(tx);
    if (it == trackedTx.end()) {
        belle_sip_object_ref(tx);
        it = trackedTx.emplace(tx, TrackedTransaction{id}).first;
    }
    return it->second;
}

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

void Endpoint::Impl::trackTransaction(belle_sip_transaction_t* tx, int id, TransactionCause cause,
                                      TransactionState forced)
{
    CallSlot* c = call(id);
    if (!tx || !c)
        return;
    // The object's type tells which side started the transaction; engineState needs that to
    // translate a request that was just sent.
    const bool client = BELLE_SIP_OBJECT_IS_INSTANCE_OF(tx, belle_sip_client_transaction_t);
    const TransactionState state
        = forced != TransactionState::Null ? forced : engineState(belle_sip_transaction_get_state(tx), client);
    TransactionEvent event;
    // A timeout or transport error has no response to read, so a code is made up: 408 or 503. In
    // the other cases the code is that of the transaction's response, if it has one.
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
    // A new code within the same state is news as well: 180 and then 183, both Proceeding, give
    // two events. A repeated 180 gives none, and nothing more is reported once the transaction was
    // seen as Terminated.
    const bool changed
        = state != seen.state || (event.statusCode != seen.statusCode && state != TransactionState::Terminated);
    if (!changed || state == TransactionState::Null || seen.state == TransactionState::Terminated)
        return;
    // The record is updated before the listener runs, so a nested call for the same transaction
    // sees the new state and stays silent.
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
    if (endpointListener)
        endpointListener->onCallTransactionState(id, event);
}

void Endpoint::Impl::forgetTransactions(int id)
{
    // erase returns the next iterator, so the loop steps on by hand only when the entry stays.
    for (auto it = trackedTx.begin(); it != trackedTx.end();) {
        if (it->second.call == id) {
            belle_sip_object_unref(it->first);
            it = trackedTx.erase(it);
        } else {
            ++it;
        }
    }
}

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
    // The clock stops at the end of the call. Connected at 2000 ms and ended at 12000 ms gives a
    // total of 12000 and 10000 connected; a call that was not connected shows 0 connected.
    const qint64 now = c.endedAtMs >= 0 ? c.endedAtMs : c.since.elapsed();
    info.totalDurationMs = now;
    info.connectDurationMs = c.connectedAtMs >= 0 ? now - c.connectedAtMs : 0;
    info.remoteOffer = c.remoteOffer;
    // The media fields are filled only while the stream runs; otherwise they keep the defaults of
    // CallInfo.
    if (c.media && c.media->isRunning()) {
        info.mediaStatus = c.media->negotiation().mediaStatus();
        info.mediaDirection = c.media->direction();
        info.codec = c.media->negotiation().codec().name;
    }
    info.replacedCall = c.replacedCall;
    return info;
}

// The caller learns its call id before any report; what happens on the network before the
// posted Calling report ran is reported after it.
void Endpoint::Impl::flushCalling(CallSlot& c)
{
    if (!c.callingPending)
        return;
    // The flag is cleared before the listener is called, so the report cannot be made twice. The
    // state is overwritten in the copy because the slot itself may have moved on already.
    c.callingPending = false;
    CallInfo info = infoOf(c);
    info.state = CallState::Calling;
    info.stateText = callStateName(CallState::Calling);
    if (endpointListener)
        endpointListener->onCallState(c.id, info);
}

// The gate for state changes after the first one. It records the code, ignores a repeated state,
// treats Disconnected as final, notifies a waiting transfer, tells the listener and at
// Disconnected releases the slot. After such a call the reference passed in may point to freed
// memory.
void Endpoint::Impl::reportState(CallSlot& c, CallState state, int code, const QString& reason)
{
    flushCalling(c);
    // The code and reason are stored even if the state stays the same, so a 183 after a 180
    // updates them without a second Early report. Code 0 keeps the previous ones.
    if (code) {
        c.lastCode = code;
        c.lastReason = reason.isEmpty() ? defaultReason(code) : reason;
    }
    if (c.state == state || c.state == CallState::Disconnected)
        return;
    c.state = state;
    // Only the first confirmation sets the connect time.
    if (state == CallState::Confirmed && c.connectedAtMs < 0)
        c.connectedAtMs = c.since.elapsed();
    if (state == CallState::Disconnected)
        c.endedAtMs = c.since.elapsed();
    LOGI("call %d %@: %@ (%d %@)", c.id, c.callId, callStateName(state), c.lastCode, c.lastReason);
    // The id and the info are copied before anyone is told, so the steps below do not depend on
    // what the listener does to the call.
    const int id = c.id;
    const CallInfo info = infoOf(c);
    // This call carries out a transfer, and the call that received the REFER passes the progress
    // on. Early sends an interim NOTIFY; Confirmed sends a final 200, and Disconnected a final one
    // with the last code.
    if (c.referredBy >= 0
        && (state == CallState::Early || state == CallState::Confirmed || state == CallState::Disconnected)) {
        if (state == CallState::Early)
            sendReferNotify(c.referredBy, c.lastCode, c.lastReason, false);
        else
            sendReferNotify(c.referredBy, state == CallState::Confirmed ? 200 : c.lastCode,
                            state == CallState::Confirmed ? QStringLiteral("OK") : c.lastReason, true);
        // The link is cut after the final NOTIFY, so a call that was confirmed does not report
        // again when it hangs up later.
        if (state != CallState::Early)
            c.referredBy = -1;
    }
    if (endpointListener)
        endpointListener->onCallState(id, info);
    // The release comes last, when the listener has been told and the transfer has its NOTIFY.
    if (state == CallState::Disconnected)
        releaseCall(id);
}

void Endpoint::Impl::reportMedia(CallSlot& c)
{
    flushCalling(c);
    const CallInfo info = infoOf(c);
    LOGI("call %d media: status %d, %@", c.id, int(info.mediaStatus), directionName(info.mediaDirection));
    if (endpointListener)
        endpointListener->onCallMediaState(c.id, info);
}

void Endpoint::Impl::releaseCall(int id)
{
    // A call that is already gone is ignored, so releasing twice does no harm.
    CallSlot* c = call(id);
    if (!c)
        return;
    // The timers find their call by id, and the slot may soon belong to another call, so they must
    // not outlive this one.
    loop.cancelTimer(c->retryTimer);
    loop.cancelTimer(c->referNotifyTimer);
    forgetTransactions(id);
    // Once these entries are gone, late answers to this call's transactions are no longer taken
    // for call traffic; onCallResponse and onCallFailure return false for them.
    for (auto it = callByTx.begin(); it != callByTx.end();) {
        if (it->second == id) {
            belle_sip_object_unref(it->first);
            it = callByTx.erase(it);
        } else {
            ++it;
        }
    }
    if (c->media) {
        c->media->stop();
        c->media.reset();
    }
    // These references were taken in sendInvite and onIncomingInvite. The re-INVITE and NOTIFY
    // pointers on the slot hold none of their own, as callByTx keeps those transactions alive.
    if (c->inviteTx)
        belle_sip_object_unref(c->inviteTx);
    if (c->serverTx)
        belle_sip_object_unref(c->serverTx);
    if (c->serverInvite)
        belle_sip_object_unref(c->serverInvite);
    if (c->dialog)
        belle_sip_object_unref(c->dialog);
    for (belle_sip_dialog_t* fork : c->forks)
        belle_sip_object_unref(fork);
    // Calls carrying out this call's transfer no longer notify it.
    for (auto& other : calls)
        if (other && other->referredBy == id)
            other->referredBy = -1;
    // Destroying the slot comes last, since the steps above read it. From here on the id is free
    // and references to the call are invalid.
    calls[size_t(id)].reset();
}

// A mandatory policy the signalling cannot carry safely refuses the call instead of going plain.
static bool srtpRefused(const AccountConfig& account, bool secureSignalling)
{
    return account.useSrtp == SrtpPolicy::Mandatory
        && sdesPolicy(SrtpPolicy::Mandatory, secureSignalling, account.sdesOverPlainTransport) == SrtpPolicy::Disabled;
}

SrtpPolicy Endpoint::Impl::srtpPolicy(const CallSlot& c) const
{
    if (c.account < 0 || c.account >= int(accounts.size()))
        return SrtpPolicy::Disabled;
    const AccountConfig& account = accounts[size_t(c.account)].cfg;
    return sdesPolicy(account.useSrtp, c.secureSignalling, account.sdesOverPlainTransport);
}

LocalMedia Endpoint::Impl::localMedia(CallSlot& c) const
{
    LocalMedia m;
    // Collects what the next offer or answer should say about the audio. An empty codec setting
    // keeps the defaults of LocalMedia, and the engine then removes the codecs it does not have.
    m.srtp = srtpPolicy(c);
    if (!audioCodecs.isEmpty())
        m.codecs = audioCodecs;
    if (bridge)
        m.codecs = bridge->engine().available(m.codecs);
    m.direction = c.wanted;
    if (c.media)
        m = c.media->describe(m);
    // Set after describe so that a fixed media address replaces the one of the media session.
    if (!c.mediaAddress.isEmpty())
        m.address = c.mediaAddress;
    return m;
}

bool Endpoint::Impl::ensureMedia(CallSlot& c)
{
    // Media is opened once per call and reused by later offers and answers, so calling this again
    // is cheap.
    if (c.media)
        return true;
    if (!bridge) {
        LOGE("call %d: no audio bridge", c.id);
        return false;
    }
    c.media = openMedia(c);
    if (!c.media) {
        LOGE("call %d: no RTP port for the media", c.id);
        return false;
    }
    const int id = c.id;
    // The digit callback looks the call up by id and does not hold the slot, so a digit that comes
    // after the call has ended is dropped.
    c.media->onDtmf = [this, id](QChar digit) {
        if (endpointListener && call(id))
            endpointListener->onCallDtmf(id, digit);
    };
    // Starts the shared timer for the first call with media; if it already runs, this does
    // nothing.
    scheduleMedia();
    return true;
}

void Endpoint::Impl::scheduleMedia()
{
    // One timer serves the media of all calls. A set mediaTimer means that it is already waiting.
    if (mediaTimer)
        return;
    mediaTimer = loop.startTimer(40, [this] {
        // Cleared first, since the timer has fired. If a callback below opens media and schedules
        // again, the guard above then keeps this round from starting a second timer.
        mediaTimer = 0;
        bool any = false;
        for (auto& c : calls)
            if (c && c->media) {
                c->media->iterate();
                any = true;
                // Tested again because iterate can reach the listener through a DTMF digit, and
                // the listener may end this call and empty the slot.
                if (c)
                    watchMedia(*c);
            }
        // The timer stops by itself when no call has media; ensureMedia starts it again.
        if (any && !destroyed)
            scheduleMedia();
    });
}

void Endpoint::Impl::applyNegotiation(CallSlot& c, const MediaNegotiation& negotiation)
{
    if (!c.media)
        return;
    // A failed or refused negotiation stops the audio and is still reported, but the call itself
    // goes on.
    if (!negotiation.ok || negotiation.declined) {
        LOGW("call %d: no audio agreed (%@)", c.id, negotiation.error);
        c.media->stop();
        reportMedia(c);
        return;
    }
    // A running stream is changed in place, as after a re-INVITE; otherwise it is started. If that
    // fails the media state is reported all the same.
    const bool ok = c.media->isRunning() ? c.media->update(negotiation) : c.media->start(negotiation);
    if (!ok)
        LOGE("call %d: the audio stream did not start", c.id);
    if (ok && connectCalls && bridge) {
        // Two connections are needed, one for each direction. They are made only if the endpoint
        // is set to join calls to the sound device.
        if (!bridge->connect(AudioBridge::SoundPort, c.media->port())
            || !bridge->connect(c.media->port(), AudioBridge::SoundPort))
            LOGE("call %d: the audio is not joined to the sound device", c.id);
    }
    reportMedia(c);
}

// --- outgoing calls --------------------------------------------------------------------------

Status Endpoint::Impl::startCall(const CallConfig& config, int* idOut)
{
    if (destroyed || !started)
        return Status::InvalidOperation;
    const int index = resolveAccount(config.account);
    if (index < 0) {
        LOGE("Invalid acc_index %d", config.account);
        return Status::InvalidOperation;
    }
    if (config.to.trimmed().isEmpty())
        return Status::InvalidArgument;
    // An explicit request URI decides where the INVITE goes, while the To header keeps config.to.
    const QString targetText = config.requestUri.isEmpty() ? bareAddress(config.to) : bareAddress(config.requestUri);
    belle_sip_uri_t* target = belle_sip_uri_parse(targetText.toUtf8().constData());
    if (!target) {
        LOGE("invalid call target %@", targetText);
        return Status::InvalidRequestUri;
    }
    // The parsed URI is held by our own reference until the request is built, which is why the
    // error returns up to that point release it.
    belle_sip_object_ref(target);
    const int id = freeCallId();
    if (id < 0) {
        belle_sip_object_unref(target);
        LOGE("no free call slot of %d", int(calls.size()));
        return Status::TooMany;
    }
    const AccountSlot& slot = accounts[index];
    belle_sip_header_from_t* from
        = belle_sip_header_from_create2(slot.cfg.id.toUtf8().constData(), randomToken(10).toUtf8().constData());
    belle_sip_header_to_t* to = belle_sip_header_to_create2(config.to.toUtf8().constData(), nullptr);
    if (!from || !to) {
        belle_sip_object_unref(target);
        LOGE("invalid From %@ or To %@", slot.cfg.id, config.to);
        return Status::InvalidArgument;
    }
    auto c = std::make_unique<CallSlot>();
    c->id = id;
    c->account = index;
    c->role = CallRole::Caller;
    c->since.start();
    c->callId = randomToken(24);
    c->localUri = slot.cfg.id;
    c->remoteUri = config.to;
    // Only the first proxy becomes the next hop that sendInvite hands to belle-sip; without one
    // the request goes by its own target.
    c->route = slot.cfg.proxies.isEmpty() ? QString() : bareAddress(slot.cfg.proxies.first());
    c->signallingPeer = c->route.isEmpty() ? targetText : c->route;
    bool sipsTarget = false;
    const bool tlsTarget = tlsUri(targetText, &sipsTarget);
    // Security is judged on the first hop: the proxy if there is one, else the target. With
    // SipsUri required the target must be sips as well, so sip:bob@host through a TLS proxy counts
    // as secure under the other settings but not under that one.
    c->secureSignalling = (c->route.isEmpty() ? tlsTarget : tlsUri(c->route))
        && (slot.cfg.srtpSecureSignaling != SecureSignalling::SipsUri || sipsTarget);
    if (srtpRefused(slot.cfg, c->secureSignalling)) {
        belle_sip_object_unref(target);
        LOGE("call to %@ refused: the account requires SRTP and the signalling is not secure", config.to);
        return Status::NotSupported;
    }
    // The slot must be in the table before the INVITE is sent, because tracking and answers find
    // the call by its id.
    calls[size_t(id)] = std::move(c);
    CallSlot& cs = *calls[size_t(id)];
    if (!ensureMedia(cs)) {
        belle_sip_object_unref(target);
        // A plain reset is enough here: no transaction, dialog or timer belongs to the call yet.
        // After sendInvite the full releaseCall is needed.
        calls[size_t(id)].reset();
        return Status::InvalidOperation;
    }
    const QByteArray offer = cs.sdp.createOffer(localMedia(cs));
    belle_sip_request_t* request = belle_sip_request_create(
        target, "INVITE", belle_sip_header_call_id_parse(("Call-ID: " + cs.callId).toUtf8().constData()),
        belle_sip_header_cseq_create(20, "INVITE"), from, to, belle_sip_header_via_new(), 70);
    belle_sip_object_unref(target);
    auto* message = BELLE_SIP_MESSAGE(request);
    addRouteHeaders(request, slot.cfg);
    belle_sip_header_contact_t* contact = makeContact(slot.cfg, slot.user);
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(contact));
    belle_sip_message_add_header(message, belle_sip_header_create("User-Agent", cfg.userAgent.toUtf8().constData()));
    belle_sip_message_add_header(
        message,
        belle_sip_header_create("Allow",
                                caps[QStringLiteral("Allow")].join(QStringLiteral(", ")).toUtf8().constData()));
    // Headers from the caller come in here, among them the Replaces and Referred-By that
    // onIncomingRefer passes for a transfer.
    addHeaders(message, config.headers);
    // belle-sip's dialog sends the PRACKs.
    if (slot.cfg.prack != PrackUse::Off)
        belle_sip_message_add_header(
            message, belle_sip_header_create(slot.cfg.prack == PrackUse::Require ? "Require" : "Supported", "100rel"));
    setBody(message, QStringLiteral("application/sdp"), offer);
    // The hook runs when headers and body are complete, so it sees the request as it was built
    // here.
    applyOutgoingHook(request);
    *idOut = id;
    LOGI("call %d %@ to %@ from account %d", id, cs.callId, config.to, index);
    const Status sent = sendInvite(cs, request);
    if (sent != Status::Success) {
        *idOut = -1;
        releaseCall(id);
        return sent;
    }
    // The state is set directly because reportState would tell the listener before makeCall has
    // returned the id. The posted task reports it, unless an earlier event does so first through
    // flushCalling.
    cs.state = CallState::Calling;
    cs.callingPending = true;
    if (!loop.post([this, id] {
            if (CallSlot* c = call(id))
                flushCalling(*c);
        }))
        LOGW("call %d: the stack is stopping, its Calling state is not reported", id);
    return Status::Success;
}

// Sends the first INVITE and also its repeat with credentials. The call's dialog and transaction
// are replaced each time, so answers to the earlier INVITE no longer match inviteTx.
Status Endpoint::Impl::sendInvite(CallSlot& c, belle_sip_request_t* request)
{
    belle_sip_client_transaction_t* tx = belle_sip_provider_create_client_transaction(provider, request);
    belle_sip_dialog_t* dialog = belle_sip_provider_create_dialog(provider, BELLE_SIP_TRANSACTION(tx));
    if (!dialog) {
        LOGE("call %d: no dialog for the INVITE", c.id);
        belle_sip_object_unref(tx);
        return Status::Unknown;
    }
    // The new object is referenced before the old one is released, so the swap also holds if both
    // are the same.
    belle_sip_object_ref(dialog);
    if (c.dialog)
        belle_sip_object_unref(c.dialog);
    c.dialog = dialog;
    belle_sip_object_ref(tx);
    if (c.inviteTx)
        belle_sip_object_unref(c.inviteTx);
    c.inviteTx = tx;
    // A CANCEL has to wait for a provisional answer to this very INVITE, so one received for an
    // earlier INVITE does not count.
    c.provisional = false;
    belle_sip_uri_t* route = c.route.isEmpty() ? nullptr : belle_sip_uri_parse(c.route.toUtf8().constData());
    if (sendCallRequest(c, tx, false, route) != 0) {
        LOGE("call %d: INVITE could not be sent", c.id);
        return Status::Unknown;
    }
    return Status::Success;
}

bool Endpoint::Impl::onCallResponse(belle_sip_client_transaction_t* tx, belle_sip_response_t* response,
                                    belle_sip_dialog_t* dialog)
{
    // False means that the transaction is no call's, so the caller can try elsewhere. A
    // transaction whose call is gone still counts as handled.
    auto byTx = callByTx.find(BELLE_SIP_TRANSACTION(tx));
    if (byTx == callByTx.end())
        return false;
    const int callNumber = byTx->second;
    CallSlot* c = call(callNumber);
    if (!c)
        return true;
    auto* message = BELLE_SIP_MESSAGE(response);
    const int code = belle_sip_response_get_status_code(response);
    const QString reason = text(belle_sip_response_get_reason_phrase(response));
    belle_sip_request_t* request = belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(tx));
    const QString method = text(belle_sip_request_get_method(request));
    auto* cseq = belle_sip_message_get_header_by_type(message, belle_sip_header_cseq_t);
    const unsigned cseqNumber = cseq ? belle_sip_header_cseq_get_seq_number(cseq) : 0;

    if (method == QLatin1String("INVITE") && tx == c->inviteTx) {
        if (code < 200) {
            if (code > 100) {
                // Marks that a CANCEL may now be sent. A 100 does that as well but is not reported
                // as Early.
                c->provisional = true;
                if (auto* contact = belle_sip_message_get_header_by_type(message, belle_sip_header_contact_t))
                    c->remoteContact = addressString(BELLE_SIP_HEADER_ADDRESS(contact));
                const QByteArray body = bodyOf(message);
                // SDP in a 183 starts early media. If the stream already runs, a repeated 183 does
                // not negotiate again.
                if (code == 183 && !body.isEmpty() && c->media && !c->media->isRunning())
                    applyNegotiation(*c, c->sdp.processAnswer(body));
                reportState(*c, CallState::Early, code, reason);
            } else {
                c->provisional = true;
            }
            // endCall came before any provisional answer and left this mark; the CANCEL is sent
            // now. The call ends when the INVITE gets its final answer.
            if (c->cancelWanted && c->provisional) {
                c->cancelWanted = false;
                belle_sip_request_t* cancel = belle_sip_client_transaction_create_cancel(tx);
                if (cancel) {
                    sendCallRequest(*c, belle_sip_provider_create_client_transaction(provider, cancel));
                }
            }
            return true;
        }
        if (code < 300) {
            if (dialog && dialog != c->dialog && c->state == CallState::Confirmed) {
                // A second answer of a forked INVITE: acknowledge it and end that dialog.
                LOGI("call %d: forked 2xx from another dialog, acknowledged and ended", c->id);
                belle_sip_object_ref(dialog);
                // The fork is kept with its own reference, so that requests in its dialog are
                // still recognised as belonging to this call; releaseCall lets it go.
                c->forks.append(dialog);
                if (belle_sip_request_t* ack = belle_sip_dialog_create_ack(dialog, cseqNumber))
                    belle_sip_dialog_send_ack(dialog, ack);
                if (belle_sip_request_t* bye = belle_sip_dialog_create_request(dialog, "BYE")) {
                    sendCallRequest(*c, belle_sip_provider_create_client_transaction(provider, bye));
                }
                return true;
            }
            auto* toHeader = belle_sip_message_get_header_by_type(message, belle_sip_header_to_t);
            const QString toTag = toHeader ? text(belle_sip_header_to_get_tag(toHeader)) : QString();
            // The remote tag tells the answering phones apart: a different To tag on a confirmed
            // call means another branch, while the same tag is a repeat of our own 2xx.
            if (c->state == CallState::Confirmed && c->dialog && !toTag.isEmpty()
                && toTag != text(belle_sip_dialog_get_remote_tag(c->dialog))) {
                // A fork answering after ours was confirmed, with no dialog of its own.
                LOGI("call %d: forked 2xx of tag %@ acknowledged and ended", c->id, toTag);
                endForkedAnswer(*c, request, response);
                return true;
            }
            // The answer may belong to another dialog than the one made with the INVITE, and the
            // one that answers first becomes the call's.
            if (dialog && dialog != c->dialog) {
                belle_sip_object_ref(dialog);
                if (c->dialog)
                    belle_sip_object_unref(c->dialog);
                c->dialog = dialog;
            }
            if (!c->dialog)
                return true;
            // The ACK goes out before the test for a repeat, because the peer sends its 2xx again
            // until an ACK arrives.
            if (belle_sip_request_t* ack = belle_sip_dialog_create_ack(c->dialog, cseqNumber))
                belle_sip_dialog_send_ack(c->dialog, ack);
            if (c->state == CallState::Confirmed)
                return true; // a retransmission
            // The remote URI stays the target we called: the dialog's To has lost its port.
            c->localUri = addressString(belle_sip_dialog_get_local_party(c->dialog));
            c->remoteContact = addressString(belle_sip_dialog_get_remote_target(c->dialog));
            if (auto* contact
                = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_contact_t))
                c->localContact = addressString(BELLE_SIP_HEADER_ADDRESS(contact));
            const QByteArray body = bodyOf(message);
            reportState(*c, CallState::Connecting, code, reason);
            // The listener may have ended the call while it was told, in which case c is gone.
            if (!call(callNumber))
                return true;
            // If the 200 repeats the SDP of a 183 that already started the audio, it is not
            // applied again and the early stream simply runs on.
            if (!body.isEmpty() && !(c->media && c->media->isRunning() && c->sdp.remoteSdp() == body))
                applyNegotiation(*c, c->sdp.processAnswer(body));
            if (c->cancelWanted) {
                // Answered while we were cancelling: end it with a BYE.
                reportState(*c, CallState::Confirmed, 0, {});
                if (!ok(endCall(*c, 0, {})))
                    LOGW("call %d: BYE or CANCEL did not go out", c->id);
                return true;
            }
            reportState(*c, CallState::Confirmed, code, reason);
            return true;
        }
        if ((code == 401 || code == 407) && !c->reauthenticated) {
            // One retry per call: if the new INVITE is challenged too, the call ends with that
            // code instead of looping.
            c->reauthenticated = true;
            belle_sip_list_t* authInfos = nullptr;
            belle_sip_request_t* retry
                = belle_sip_client_transaction_create_authenticated_request(tx, &authInfos, nullptr);
            if (authInfos)
                belle_sip_list_free_with_data(authInfos, (void (*)(void*))belle_sip_auth_event_destroy);
            // A request can come back without credentials when none are known for the realm.
            // Sending it would only bring the same challenge, so the headers are checked first.
            const bool hasCredentials = retry
                && (belle_sip_message_get_header(BELLE_SIP_MESSAGE(retry), "Authorization")
                    || belle_sip_message_get_header(BELLE_SIP_MESSAGE(retry), "Proxy-Authorization"));
            if (hasCredentials && !c->cancelWanted) {
                LOGI("call %d: INVITE sent again with credentials", c->id);
                if (sendInvite(*c, retry) == Status::Success)
                    return true;
            } else if (retry) {
                // Taking and dropping a reference frees the request, since no transaction has
                // taken it over.
                belle_sip_object_unref(belle_sip_object_ref(retry));
            }
        }
        // Reached by final refusals, among them the 487 after a CANCEL, and by a challenge that
        // could not be met. The slot is released in here.
        reportState(*c, CallState::Disconnected, code, reason);
        return true;
    }

    if (method == QLatin1String("INVITE") && tx == c->reinviteTx) {
        if (code < 200)
            return true;
        // Cleared on a final answer of any kind, so that sendReinvite is free to start the next
        // one.
        c->reinvitePending = false;
        c->reinviteTx = nullptr;
        if (code < 300) {
            if (belle_sip_request_t* ack = belle_sip_dialog_create_ack(c->dialog, cseqNumber))
                belle_sip_dialog_send_ack(c->dialog, ack);
            const QByteArray body = bodyOf(message);
            if (!body.isEmpty())
                applyNegotiation(*c, c->sdp.processAnswer(body));
            return true;
        }
        if (code == 491) {
            // Glare: both sides re-offered at once; ours goes again after a short random delay.
            const int delay = 300 + int(QRandomGenerator::global()->bounded(1200));
            LOGI("call %d: re-INVITE met 491, again in %d ms", c->id, delay);
            const int id = c->id;
            c->retryTimer = loop.startTimer(delay, [this, id] {
                if (CallSlot* again = call(id)) {
                    again->retryTimer = 0;
                    if (!ok(sendReinvite(*again)))
                        LOGW("call %d: re-INVITE did not go out", id);
                }
            });
            return true;
        }
        LOGW("call %d: re-INVITE answered %d %@", c->id, code, reason);
        // 481 says the peer no longer knows the dialog, and 408 that it did not answer, so the
        // call is over. After other refusals the call goes on with the session it had.
        if (code == 481 || code == 408) {
            if (!ok(endCall(*c, 0, {})))
                LOGW("call %d: BYE or CANCEL did not go out", c->id);
            reportState(*c, CallState::Disconnected, code, reason);
        }
        return true;
    }

    if (method == QLatin1String("REFER")) {
        if (code < 200)
            return true;
        // A 2xx only means that the peer accepted the transfer, so it is not final; the outcome
        // follows in NOTIFYs handled by onReferNotify. A refusal is final at once.
        TransferProgress progress{code, reason, code >= 300};
        LOGI("call %d: REFER answered %d %@", c->id, code, reason);
        if (endpointListener)
            endpointListener->onTransferProgress(c->id, progress);
        return true;
    }
    if (method == QLatin1String("BYE") && code >= 200) {
        // Only a BYE in the call's own dialog ends the call. Those sent to end forked answers come
        // through here too and must leave it running.
        if (c->dialog && belle_sip_transaction_get_dialog(BELLE_SIP_TRANSACTION(tx)) == c->dialog)
            reportState(*c, CallState::Disconnected, code < 300 ? 200 : code,
                        code < 300 ? QStringLiteral("Normal call clearing") : reason);
        return true;
    }
    if (method == QLatin1String("NOTIFY") && tx == c->referNotifyTx && code >= 200) {
        // 491 puts the same NOTIFY off for a moment; other answers settle it and let the next one
        // go.
        if (code == 491)
            retryReferNotify(*c);
        else
            finishReferNotify(*c, code < 300);
        return true;
    }
    if (method == QLatin1String("INFO") && code >= 200 && c->infoPending) {
        // A final answer, good or bad, makes room for the next queued digit.
        c->infoPending = false;
        sendNextDtmfInfo(*c);
    }
    // CANCEL, INFO, NOTIFY: only logged.
    if (code >= 300)
        LOGW("call %d: %@ answered %d %@", c->id, method, code, reason);
    return true;
}

// ACK and BYE for a 2xx of a dialog we do not keep, built from the answer itself.
void Endpoint::Impl::endForkedAnswer(CallSlot& c, belle_sip_request_t* invite, belle_sip_response_t* response)
{
    auto* answer = BELLE_SIP_MESSAGE(response);
    auto* contact = belle_sip_message_get_header_by_type(answer, belle_sip_header_contact_t);
    auto* cseq = belle_sip_message_get_header_by_type(answer, belle_sip_header_cseq_t);
    if (!contact || !cseq) {
        LOGW("call %d: forked 2xx without Contact or CSeq ignored", c.id);
        return;
    }
    const unsigned number = belle_sip_header_cseq_get_seq_number(cseq);
    // The ACK must come first, as it completes the INVITE, and the BYE then ends the unwanted
    // dialog.
    for (const char* method : {"ACK", "BYE"}) {
        // The headers are cloned because the new request takes them over, while the answer and the
        // INVITE keep their own. The request goes to the Contact of the phone that answered.
        auto* target = BELLE_SIP_URI(belle_sip_object_clone(
            BELLE_SIP_OBJECT(belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(contact)))));
        auto* from = BELLE_SIP_HEADER_FROM(belle_sip_object_clone(BELLE_SIP_OBJECT(
            belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(invite), belle_sip_header_from_t))));
        auto* to = BELLE_SIP_HEADER_TO(belle_sip_object_clone(
            BELLE_SIP_OBJECT(belle_sip_message_get_header_by_type(answer, belle_sip_header_to_t))));
        auto* callId = BELLE_SIP_HEADER_CALL_ID(belle_sip_object_clone(
            BELLE_SIP_OBJECT(belle_sip_message_get_header_by_type(answer, belle_sip_header_call_id_t))));
        const bool ack = strcmp(method, "ACK") == 0;
        // The ACK repeats the CSeq number of the INVITE and the BYE takes the next one: after an
        // INVITE with 20 they carry 20 and 21.
        belle_sip_request_t* request = belle_sip_request_create(
            target, method, callId, belle_sip_header_cseq_create(ack ? number : number + 1, method), from, to,
            belle_sip_header_via_new(), 70);
        // The route set is the answer's Record-Route in reverse.
        const belle_sip_list_t* records = belle_sip_message_get_headers(answer, "Record-Route");
        // Walking the list backwards turns Record-Route p1, p2 into Route p2, p1, the order seen
        // from the calling side.
        for (const belle_sip_list_t* it = records ? belle_sip_list_last_elem(records) : nullptr; it; it = it->prev) {
            auto* record = BELLE_SIP_HEADER_ADDRESS(it->data);
            belle_sip_message_add_header(BELLE_SIP_MESSAGE(request),
                                         BELLE_SIP_HEADER(belle_sip_header_route_create(record)));
        }
        // An ACK gets no answer and so needs no transaction; the BYE goes through one and is noted
        // for the call.
        if (ack) {
            belle_sip_provider_send_request(provider, request);
        } else {
            sendCallRequest(c, belle_sip_provider_create_client_transaction(provider, request));
        }
    }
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
    const char* method = belle_sip_request_get_method(belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(tx)));
    // An INVITE that fails before the call is confirmed ends the call. So does a BYE without an
    // answer, as otherwise the slot would stay taken by a call the user has hung up.
    if ((tx == c->inviteTx && c->state != CallState::Confirmed) || (method && strcmp(method, "BYE") == 0)) {
        reportState(*c, CallState::Disconnected, code, reason);
    } else if (method && strcmp(method, "INFO") == 0 && c->infoPending) {
        // The lost digit is not sent again; the queue moves on to the next.
        c->infoPending = false;
        sendNextDtmfInfo(*c);
    } else if (tx == c->referNotifyTx) {
        finishReferNotify(*c, false);
    }
    // Looked up again since the report above may have released the call. A failed re-INVITE only
    // clears its marks, and the call goes on with its old session.
    if (CallSlot* still = call(id); still && tx == still->reinviteTx) {
        still->reinvitePending = false;
        still->reinviteTx = nullptr;
    }
    return true;
}

// --- incoming calls --------------------------------------------------------------------------

void Endpoint::Impl::onIncomingInvite(belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                                      const IncomingRequest& in)
{
    // We send no reliable provisional answers, so a caller that requires them is told so.
    for (const auto& [name, value] : in.headers) {
        if (name.compare(QLatin1String("Require"), Qt::CaseInsensitive) != 0)
            continue;
        // The first option named is refused: "Require: 100rel" gets a 420 with "Unsupported:
        // 100rel". An empty Require value passes.
        for (const QString& option : value.split(QLatin1Char(','))) {
            if (option.trimmed().isEmpty())
                continue;
            LOGW("INVITE %@ requires %@: 420", in.callId, option.trimmed());
            belle_sip_response_t* response = belle_sip_response_create_from_request(request, 420);
            belle_sip_message_add_header(BELLE_SIP_MESSAGE(response),
                                         belle_sip_header_create("Unsupported", option.trimmed().toUtf8().constData()));
            belle_sip_server_transaction_send_response(tx, response);
            return;
        }
    }
    int replaced = -1;
    const QString replaces = headerValue(in.headers, QStringLiteral("Replaces"));
    if (!replaces.isEmpty()) {
        belle_sip_header_replaces_t* header
            = belle_sip_header_replaces_parse(("Replaces: " + replaces).toUtf8().constData());
        if (header) {
            belle_sip_object_ref(header);
            const QString callId = text(belle_sip_header_replaces_get_call_id(header));
            const QString toTag = text(belle_sip_header_replaces_get_to_tag(header));
            const QString fromTag = text(belle_sip_header_replaces_get_from_tag(header));
            belle_sip_object_unref(header);
            for (auto& c : calls) {
                if (!c || !c->dialog || c->callId != callId || c->state == CallState::Disconnected)
                    continue;
                // Seen from the sender of Replaces, the to-tag is ours and the from-tag is the
                // peer's, so they are compared with our local and remote tag in that order. The
                // Call-ID alone is not enough.
                if (text(belle_sip_dialog_get_local_tag(c->dialog)) == toTag
                    && text(belle_sip_dialog_get_remote_tag(c->dialog)) == fromTag)
                    replaced = c->id;
            }
        }
        if (replaced >= 0) {
            // Only the dialog's peer, or the proxy or registrar of its account, may replace it.
            CallSlot& old = *call(replaced);
            const QString source = sourceOf(request);
            QStringList allowed{hostPort(old.remoteContact)};
            const AccountConfig& acfg = accounts[size_t(old.account)].cfg;
            for (const QString& proxy : acfg.proxies)
                allowed.append(hostPort(proxy));
            if (!acfg.registrarUri.isEmpty())
                allowed.append(hostPort(acfg.registrarUri));
            // Both sides are "host:port" text and must match exactly; a contact without a port was
            // filled in as 5060 by hostPort.
            if (!allowed.contains(source)) {
                LOGW("INVITE %@ with Replaces from %@, not the peer of call %d: refused", in.callId, source, replaced);
                replaced = -1;
            }
        }
        // An INVITE that asks to replace a call is refused when no permitted match is found; it
        // does not ring as an ordinary new call.
        if (replaced < 0) {
            LOGW("INVITE %@ with Replaces matching no dialog of ours: 403", in.callId);
            answer(request, tx, 403);
            return;
        }
    }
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
    // The same rule as for outgoing calls: TLS on the nearest hop, and a sips request URI too if
    // the account demands it.
    const bool secureSignalling = topVia
        && text(belle_sip_header_via_get_transport(topVia)).compare(QLatin1String("TLS"), Qt::CaseInsensitive) == 0
        && (account.srtpSecureSignaling != SecureSignalling::SipsUri || sipsTarget);
    if (srtpRefused(account, secureSignalling)) {
        LOGW("INVITE %@: the account requires SRTP and the signalling is not secure, 488", in.callId);
        answer(request, tx, 488);
        return;
    }
    const int id = freeCallId();
    // Checked before a dialog or slot is made, so that refusing leaves nothing to clean up.
    if (id < 0 || !bridge) {
        LOGW("INVITE %@: %@, 486", in.callId,
             id < 0 ? QStringLiteral("no free call slot") : QStringLiteral("no audio bridge"));
        answer(request, tx, 486);
        return;
    }
    belle_sip_dialog_t* dialog = belle_sip_provider_create_dialog(provider, BELLE_SIP_TRANSACTION(tx));
    if (!dialog) {
        answer(request, tx, 500);
        return;
    }
    auto slot = std::make_unique<CallSlot>();
    CallSlot& c = *slot;
    // In the table before its fields are filled; c refers to the slot object itself, which does
    // not move when the pointer does.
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
    // The dialog, the transaction and the INVITE are needed until the call is answered, perhaps
    // much later, so each is held by a reference that releaseCall drops.
    belle_sip_object_ref(dialog);
    c.dialog = dialog;
    belle_sip_object_ref(tx);
    c.serverTx = tx;
    belle_sip_object_ref(request);
    c.serverInvite = request;
    // The offer is only stored; its answer is made in answerIncoming, when the codecs and the
    // direction are settled. An empty one means that we make the offer.
    c.remoteOffer = in.body;
    c.replacedCall = replaced;
    if (!ensureMedia(c)) {
        answer(request, tx, 500);
        releaseCall(id);
        return;
    }
    // The 100 tells the caller that the INVITE has arrived, so that it stops repeating it while
    // the listener and the user decide.
    belle_sip_server_transaction_send_response(tx, belle_sip_response_create_from_request(request, 100));
    LOGI("call %d %@ incoming from %@ for account %d", id, in.callId, c.remoteUri, in.account);
    if (endpointListener)
        endpointListener->onIncomingCall(id, infoOf(c), in);
    // The listener may already have answered, refused or ended the call, so it must still exist
    // and still be Incoming.
    if (replaced >= 0 && call(id) && call(id)->state == CallState::Incoming) {
        // The replacing call takes over at once and the old one ends.
        if (!ok(answerIncoming(*call(id), 200, {}, {})))
            LOGW("call %d: the replacing call was not answered", id);
        if (CallSlot* old = call(replaced)) {
            // The BYE goes first because the report after it releases the dialog it is sent in.
            // The second lookup covers a call that endCall has already released.
            if (!ok(endCall(*old, 0, {})))
                LOGW("call %d: BYE did not go out", old->id);
            if (call(replaced))
                reportState(*old, CallState::Disconnected, 200, QStringLiteral("Replaced"));
        }
    }
}

Status Endpoint::Impl::answerIncoming(CallSlot& c, int code, const QString& reason, const HeaderList& headers)
{
    // Works once per incoming call for a final code; provisional ones such as 180 and 183 may come
    // before it.
    if (c.role != CallRole::Callee || !c.serverTx || c.answered)
        return Status::InvalidOperation;
    if (code < 101 || code > 699)
        return Status::InvalidArgument;
    belle_sip_response_t* response = belle_sip_response_create_from_request(c.serverInvite, code);
    auto* message = BELLE_SIP_MESSAGE(response);
    if (!reason.isEmpty())
        belle_sip_response_set_reason_phrase(response, reason.toUtf8().constData());
    auto* to = belle_sip_message_get_header_by_type(message, belle_sip_header_to_t);
    // A response made from the request has no To tag of ours yet. The dialog's local tag is used
    // so that all answers to this INVITE name the same dialog.
    if (to && !belle_sip_header_to_get_tag(to)) {
        const char* tag = belle_sip_dialog_get_local_tag(c.dialog);
        belle_sip_header_to_set_tag(to, tag ? tag : randomToken(10).toUtf8().constData());
    }
    belle_sip_message_add_header(message, belle_sip_header_create("User-Agent", cfg.userAgent.toUtf8().constData()));
    addHeaders(message, headers);
    MediaNegotiation negotiation;
    bool withMedia = false;
    // Contact, Allow and SDP belong only in a 183 or a 2xx; a 180 and refusals go out without
    // them.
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
        if (c.remoteOffer.isEmpty()) {
            // No offer in the INVITE: ours goes in the 2xx, the answer comes in the ACK.
            if (code >= 200) {
                sdp = c.sdp.createOffer(localMedia(c));
                // Tells onCallAck that the SDP in the ACK is the answer to our offer. A 183
                // without an offer from the peer carries no SDP.
                c.ackWithAnswer = true;
            }
        } else if (c.media && c.media->isRunning()) {
            // A 183 has already started the audio, so the 200 repeats the same SDP and nothing is
            // negotiated again.
            sdp = c.sdp.localSdp();
        } else {
            sdp = c.sdp.createAnswer(c.remoteOffer, localMedia(c), &negotiation);
            if (sdp.isEmpty()) {
                LOGW("call %d: the offer cannot be answered (%@)", c.id, negotiation.error);
                // Frees the unsent response. The call below refuses with a code from the
                // negotiation, or 488 if it gave none.
                belle_sip_object_unref(belle_sip_object_ref(response));
                return answerIncoming(c, negotiation.statusCode ? negotiation.statusCode : 488, {}, {});
            }
            withMedia = true;
        }
        setBody(message, QStringLiteral("application/sdp"), sdp);
    }
    // Set before sending: from here on endCall uses BYE instead of a refusal, and a CANCEL gets
    // 481.
    if (code >= 200)
        c.answered = true;
    belle_sip_server_transaction_send_response(c.serverTx, response);
    LOGI("call %d answered %d", c.id, code);
    trackTransaction(BELLE_SIP_TRANSACTION(c.serverTx), c.id, TransactionCause::SentMessage);
    // The audio starts after the answer is on its way. The report inside can reach a listener that
    // ends the call, hence the check that follows.
    if (withMedia)
        applyNegotiation(c, negotiation);
    if (!call(c.id))
        return Status::Success;
    // A 2xx brings the call only to Connecting; the ACK makes it Confirmed in onCallAck. A refusal
    // disconnects and releases it at once.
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
    CallSlot* c = callOfDialog(dialog);
    if (!c) {
        // If the dialog gives no match, an incoming call with the same Call-ID is taken instead.
        const QString callId = describe(request).callId;
        for (auto& other : calls)
            if (other && other->callId == callId && other->role == CallRole::Callee)
                c = other.get();
    }
    if (!c)
        return false;
    const QByteArray body = bodyOf(BELLE_SIP_MESSAGE(request));
    // Our offer went out in the 2xx, so this ACK carries the answer; the flag is cleared so that a
    // repeated ACK does not apply it twice.
    if (c->ackWithAnswer) {
        c->ackWithAnswer = false;
        if (!body.isEmpty())
            applyNegotiation(*c, c->sdp.processAnswer(body));
    }
    // Only the ACK of the first answer finds the call in Connecting; one that follows a re-INVITE
    // leaves the state alone.
    if (c->state == CallState::Connecting)
        reportState(*c, CallState::Confirmed, 0, {});
    return true;
}

void Endpoint::Impl::onInDialogInvite(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                                      const IncomingRequest& in)
{
    MediaNegotiation negotiation;
    QByteArray sdp;
    // A re-INVITE without SDP asks for our offer, and the peer's answer then comes in the ACK.
    if (in.body.isEmpty()) {
        sdp = c.sdp.createOffer(localMedia(c));
        c.ackWithAnswer = true;
    } else {
        c.remoteOffer = in.body;
        sdp = c.sdp.createAnswer(in.body, localMedia(c), &negotiation);
        // Refusing the new offer leaves the running audio as it was.
        if (sdp.isEmpty()) {
            answer(request, tx, negotiation.statusCode ? negotiation.statusCode : 488);
            return;
        }
    }
    belle_sip_response_t* response = belle_sip_response_create_from_request(request, 200);
    auto* message = BELLE_SIP_MESSAGE(response);
    const AccountSlot& slot = accounts[size_t(std::max(0, c.account))];
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(makeContact(slot.cfg, slot.user)));
    belle_sip_message_add_header(message, belle_sip_header_create("User-Agent", cfg.userAgent.toUtf8().constData()));
    setBody(message, QStringLiteral("application/sdp"), sdp);
    belle_sip_server_transaction_send_response(tx, response);
    LOGI("call %d: re-INVITE answered 200", c.id);
    // Applied only when the peer made the offer; otherwise there is no answer yet and onCallAck
    // does this.
    if (!in.body.isEmpty())
        applyNegotiation(c, negotiation);
}

bool Endpoint::Impl::onCallRequest(belle_sip_request_t* request, belle_sip_dialog_t* dialog,
                                   belle_sip_server_transaction_t* tx, const IncomingRequest& in)
{
    if (in.method == QLatin1String("CANCEL")) {
        // A CANCEL is matched by Call-ID to an incoming call that has no final answer yet. Once
        // answered there is nothing left to cancel, so it gets 481.
        for (auto& c : calls) {
            if (!c || c->role != CallRole::Callee || c->callId != in.callId || c->answered || !c->serverTx)
                continue;
            // Two answers are due: 200 to the CANCEL itself and 487 to the INVITE. The second one
            // also releases the call, so the loop is left at once.
            answer(request, tx, 200);
            if (!ok(answerIncoming(*c, 487, {}, {})))
                LOGW("call %d: 487 did not go out", c->id);
            return true;
        }
        answer(request, tx, 481);
        return true;
    }
    // An INVITE outside any dialog is a new call; one inside a dialog goes on to the lookup and is
    // treated as a re-INVITE.
    if (in.method == QLatin1String("INVITE") && !dialog && !in.inDialog) {
        onIncomingInvite(request, tx, in);
        return true;
    }
    CallSlot* c = callOfDialog(dialog);
    if (!c && in.inDialog)
        for (auto& other : calls)
            if (other && other->callId == in.callId)
                c = other.get();
    if (!c)
        return false;
    // A dialog of a forked answer is already being ended: its BYE gets 200 and other requests 481,
    // and the call itself is not touched.
    if (dialog && c->forks.contains(dialog)) {
        answer(request, tx, in.method == QLatin1String("BYE") ? 200 : 481);
        return true;
    }
    if (in.method == QLatin1String("BYE")) {
        // Answered before the report, because the report releases the call.
        answer(request, tx, 200);
        reportState(*c, CallState::Disconnected, 200, QStringLiteral("Normal call clearing"));
        return true;
    }
    if (in.method == QLatin1String("INVITE")) {
        onInDialogInvite(*c, request, tx, in);
        return true;
    }
    if (in.method == QLatin1String("REFER")) {
        onIncomingRefer(*c, request, tx, in);
        return true;
    }
    if (in.method == QLatin1String("NOTIFY")) {
        onReferNotify(*c, request, tx, in);
        return true;
    }
    if (in.method == QLatin1String("INFO")) {
        answer(request, tx, 200);
        // The id is copied since the listener may end the call while it handles the INFO.
        const int id = c->id;
        if (endpointListener)
            endpointListener->onCallInfo(id, in.contentType, in.body);
        if (in.contentType.compare(QLatin1String("application/dtmf-relay"), Qt::CaseInsensitive) == 0) {
            // Each line of the body is looked at on its own: "Signal=5" followed by "Duration=160"
            // reports the digit 5, and other lines are skipped.
            for (const QString& line : QString::fromUtf8(in.body).split(QLatin1Char('\n'))) {
                const QString l = line.trimmed();
                if (l.startsWith(QLatin1String("Signal"), Qt::CaseInsensitive)) {
                    const QString value = l.section(QLatin1Char('='), 1).trimmed();
                    // Exactly one known character is accepted, and small letters are reported as
                    // capitals. The call is looked up again because an earlier digit may have led
                    // the listener to end it.
                    if (value.size() == 1 && QStringLiteral("0123456789*#ABCDabcd").contains(value[0])
                        && endpointListener && call(id))
                        endpointListener->onCallDtmf(id, value[0].toUpper());
                    else
                        LOGW("call %d: INFO with a DTMF signal %@ ignored", id, value);
                }
            }
        }
        return true;
    }
    answer(request, tx, 405);
    return true;
}

// --- ending ----------------------------------------------------------------------------------

Status Endpoint::Impl::endCall(CallSlot& c, int code, const QString& reason)
{
    // Picks the way to end that fits the state: a refusal for an unanswered incoming call, a
    // CANCEL for an outgoing one not yet answered, otherwise a BYE. The code and reason are used
    // only for the refusal, where 603 is the default.
    if (c.role == CallRole::Callee && !c.answered)
        return answerIncoming(c, code ? code : 603, reason, {});
    // Connecting counts as answered, because the 2xx has arrived and a CANCEL would come too late.
    if (c.role == CallRole::Caller && c.state != CallState::Confirmed && c.state != CallState::Connecting) {
        // SIP allows a CANCEL only after a provisional answer, so before one the wish is just
        // remembered. Success here means that the request was taken, not that the call is over.
        if (!c.provisional) {
            c.cancelWanted = true; // sent at the first provisional answer
            return Status::Success;
        }
        belle_sip_request_t* cancel = c.inviteTx ? belle_sip_client_transaction_create_cancel(c.inviteTx) : nullptr;
        if (!cancel)
            return Status::InvalidOperation;
        sendCallRequest(c, belle_sip_provider_create_client_transaction(provider, cancel));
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
    belle_sip_message_add_header(BELLE_SIP_MESSAGE(bye),
                                 belle_sip_header_create("User-Agent", cfg.userAgent.toUtf8().constData()));
    applyOutgoingHook(bye);
    // The call is not reported as ended here; that follows from the answer to the BYE or from its
    // failure.
    sendCallRequest(c, belle_sip_provider_create_client_transaction(provider, bye));
    LOGI("call %d: BYE sent", c.id);
    return Status::Success;
}

void Endpoint::Impl::endAllCalls(bool network)
{
    // Goes by index and looks each call up afresh, as slots are emptied on the way. Without
    // network the calls are only reported as ended and released, and nothing is sent.
    for (int id = 0; id < int(calls.size()); ++id) {
        CallSlot* c = call(id);
        if (!c)
            continue;
        if (network && !ok(endCall(*c, 0, {})))
            LOGW("call %d: BYE or CANCEL did not go out", c->id);
        // Refusing an unanswered incoming call has already released it, so it must not be reported
        // again. Code 0 keeps the last status.
        if (call(id))
            reportState(*c, CallState::Disconnected, 0, {});
    }
}

// --- hold, transfer, INFO --------------------------------------------------------------------

Status Endpoint::Impl::sendReinvite(CallSlot& c)
{
    if (c.state != CallState::Confirmed || !c.dialog)
        return Status::InvalidOperation;
    if (c.reinvitePending || belle_sip_dialog_request_pending(c.dialog)) {
        // Our own transaction is still open: try again shortly.
        const int id = c.id;
        // Cancelling the earlier timer leaves one retry waiting at most. That retry reads the
        // wanted direction anew, so hold and resume in quick succession end in one offer with the
        // latest choice. Success here means queued.
        loop.cancelTimer(c.retryTimer);
        c.retryTimer = loop.startTimer(300, [this, id] {
            if (CallSlot* again = call(id)) {
                again->retryTimer = 0;
                if (!ok(sendReinvite(*again)))
                    LOGW("call %d: re-INVITE did not go out", id);
            }
        });
        return Status::Success;
    }
    belle_sip_request_t* invite = belle_sip_dialog_create_request(c.dialog, "INVITE");
    if (!invite)
        return Status::InvalidOperation;
    LocalMedia local = localMedia(c);
    // We hold a call that the peer holds as well, so neither side sends and the offer says
    // inactive instead of sendonly.
    if (c.wanted == MediaDirection::SendOnly && c.media && c.media->negotiation().remoteHold)
        local.direction = MediaDirection::Inactive;
    const QByteArray offer = c.sdp.createOffer(local);
    auto* message = BELLE_SIP_MESSAGE(invite);
    const AccountSlot& slot = accounts[size_t(std::max(0, c.account))];
    if (!belle_sip_message_get_header_by_type(message, belle_sip_header_contact_t))
        belle_sip_message_add_header(message, BELLE_SIP_HEADER(makeContact(slot.cfg, slot.user)));
    belle_sip_message_add_header(message, belle_sip_header_create("User-Agent", cfg.userAgent.toUtf8().constData()));
    setBody(message, QStringLiteral("application/sdp"), offer);
    applyOutgoingHook(invite);
    belle_sip_client_transaction_t* tx = belle_sip_provider_create_client_transaction(provider, invite);
    // Set before sending, so that an answer or failure is recognised as the re-INVITE's. The
    // pointer holds no reference; the entry in callByTx does.
    c.reinviteTx = tx;
    c.reinvitePending = true;
    // Any direction other than SendRecv marks the transaction as a hold request for the listener.
    if (sendCallRequest(c, tx, local.direction != MediaDirection::SendRecv) != 0) {
        c.reinvitePending = false;
        c.reinviteTx = nullptr;
        return Status::Unknown;
    }
    LOGI("call %d: re-INVITE %@", c.id, directionName(local.direction));
    return Status::Success;
}

Status Endpoint::Impl::sendInDialog(CallSlot& c, const char* method, const HeaderList& headers,
                                    const QString& contentType, const QByteArray& body,
                                    belle_sip_client_transaction_t** sentTx)
{
    // Only a confirmed dialog can carry these requests; earlier the caller gets InvalidOperation.
    if (!c.dialog || belle_sip_dialog_get_state(c.dialog) != BELLE_SIP_DIALOG_CONFIRMED)
        return Status::InvalidOperation;
    belle_sip_request_t* request = belle_sip_dialog_create_request(c.dialog, method);
    if (!request) {
        LOGW("call %d: no %s could be made in the dialog", c.id, method);
        // Busy is kept apart from the other failures because pumpReferNotify tries again on it,
        // while it gives the NOTIFY up on the others.
        return Status::Busy;
    }
    auto* message = BELLE_SIP_MESSAGE(request);
    belle_sip_message_add_header(message, belle_sip_header_create("User-Agent", cfg.userAgent.toUtf8().constData()));
    addHeaders(message, headers);
    setBody(message, contentType, body);
    applyOutgoingHook(request);
    belle_sip_client_transaction_t* tx = belle_sip_provider_create_client_transaction(provider, request);
    if (sendCallRequest(c, tx) != 0)
        return Status::Unknown;
    // Filled in only on success, so on failure the caller's pointer keeps its value.
    if (sentTx)
        *sentTx = tx;
    return Status::Success;
}

void Endpoint::Impl::onIncomingRefer(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                                     const IncomingRequest& in)
{
    const QString referTo = headerValue(in.headers, QStringLiteral("Refer-To"));
    // The dialog match already ties the REFER to the call's peer; the From tag must be its tag.
    if (referTo.isEmpty() || c.state != CallState::Confirmed
        || in.fromTag != text(belle_sip_dialog_get_remote_tag(c.dialog))) {
        LOGW("call %d: REFER %@ refused", c.id,
             referTo.isEmpty() ? QStringLiteral("without Refer-To") : QStringLiteral("outside the confirmed dialog"));
        // A REFER without a target is malformed and gets 400; one in the wrong state or with a
        // foreign tag is declined with 603.
        answer(request, tx, referTo.isEmpty() ? 400 : 603);
        return;
    }
    // The target ends at the '?', and the URI's headers follow it:
    // sip:bob@host?Replaces=a%3Bto-tag%3D1 gives the target sip:bob@host and a Replaces of
    // "a;to-tag=1".
    const QString uri = bareAddress(referTo);
    const QString target = uri.section(QLatin1Char('?'), 0, 0);
    HeaderList headers;
    for (const QString& pair : uri.section(QLatin1Char('?'), 1).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString name = QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 0, 0).toUtf8());
        const QString value = QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 1).toUtf8());
        // Replaces is the only header taken over, so the peer cannot put others of its choice into
        // our INVITE.
        if (name.compare(QLatin1String("Replaces"), Qt::CaseInsensitive) == 0)
            headers.append({QStringLiteral("Replaces"), value});
    }
    const int id = c.id;
    // Without a listener nobody can agree, so the transfer is declined.
    const bool accepted = endpointListener && endpointListener->onTransferRequest(id, target);
    if (!call(id))
        return;
    if (!accepted) {
        LOGI("call %d: REFER to %@ declined", id, target);
        answer(request, tx, 603);
        return;
    }
    answer(request, tx, 202);
    // The flag must be set before the first NOTIFY, since sendReferNotify sends nothing without
    // it.
    call(id)->referSubscription = true;
    sendReferNotify(id, 100, QStringLiteral("Trying"), false);
    CallConfig next;
    next.account = call(id)->account;
    next.to = target;
    next.headers = headers;
    const QString referredBy = call(id)->remoteUri;
    next.headers.append({QStringLiteral("Referred-By"), referredBy});
    int newId = -1;
    const Status status = startCall(next, &newId);
    if (status != Status::Success) {
        LOGW("call %d: transfer call to %@ could not start", id, target);
        // The 202 has already gone out, so the failure can only be told by a final NOTIFY, which
        // also ends the subscription.
        sendReferNotify(id, 503, QStringLiteral("Service Unavailable"), true);
        return;
    }
    // This link makes reportState pass the new call's progress back to the peer that asked for the
    // transfer.
    call(newId)->referredBy = id;
    LOGI("call %d: transferred to %@ as call %d", id, target, newId);
    if (endpointListener)
        endpointListener->onTransferCall(id, newId);
}

void Endpoint::Impl::sendReferNotify(int callId, int code, const QString& reason, bool final)
{
    CallSlot* c = call(callId);
    if (!c || !c->referSubscription)
        return;
    // Cleared when the final NOTIFY is queued, so nothing can be queued behind it.
    if (final)
        c->referSubscription = false;
    c->referNotifies.append({code, reason, final});
    pumpReferNotify(*c);
}

// Transfer NOTIFYs go one at a time and in order: the peer's stack refuses one that arrives while
// its REFER is still open (491), and that one goes again shortly.
void Endpoint::Impl::pumpReferNotify(CallSlot& c)
{
    // Stops while a NOTIFY is unanswered, while a retry is waiting or when the queue is empty.
    // Each of these ends in another call of this method if something is left to send.
    if (c.referNotifyTx || c.referNotifyTimer || c.referNotifies.isEmpty())
        return;
    // The entry stays at the front until finishReferNotify removes it, so a retry sends the same
    // one again.
    const ReferNotify& next = c.referNotifies.front();
    // The body is a status line such as "SIP/2.0 180 Ringing", the form that parseSipfrag reads on
    // the other side.
    const QByteArray body = QStringLiteral("SIP/2.0 %1 %2\r\n").arg(next.code).arg(next.reason).toUtf8();
    const HeaderList headers{
        {QStringLiteral("Event"), QStringLiteral("refer")},
        {QStringLiteral("Subscription-State"),
         next.final ? QStringLiteral("terminated;reason=noresource") : QStringLiteral("active;expires=60")}};
    const Status sent
        = sendInDialog(c, "NOTIFY", headers, QStringLiteral("message/sipfrag;version=2.0"), body, &c.referNotifyTx);
    if (sent == Status::Busy)
        retryReferNotify(c);
    else if (sent != Status::Success)
        finishReferNotify(c, false);
}

void Endpoint::Impl::retryReferNotify(CallSlot& c)
{
    c.referNotifyTx = nullptr;
    // Ten retries are allowed; the next failure drops this NOTIFY and lets the following ones go.
    if (++c.referNotifyTries > 10) {
        finishReferNotify(c, false);
        return;
    }
    const int id = c.id;
    // The wait is 100 to 299 ms. While the timer is set pumpReferNotify does nothing, so the order
    // is kept.
    c.referNotifyTimer = loop.startTimer(100 + int(QRandomGenerator::global()->bounded(200)), [this, id] {
        if (CallSlot* again = call(id)) {
            again->referNotifyTimer = 0;
            pumpReferNotify(*again);
        }
    });
}

void Endpoint::Impl::finishReferNotify(CallSlot& c, bool delivered)
{
    c.referNotifyTx = nullptr;
    // The count of tries belongs to one NOTIFY, so the next one starts from zero.
    c.referNotifyTries = 0;
    if (c.referNotifies.isEmpty())
        return;
    if (!delivered)
        LOGW("call %d: transfer NOTIFY %d not delivered", c.id, c.referNotifies.front().code);
    // The queue gets shorter each time, so this method and pumpReferNotify cannot call each other
    // without end when sending fails.
    c.referNotifies.removeFirst();
    pumpReferNotify(c);
}

void Endpoint::Impl::onReferNotify(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                                   const IncomingRequest& in)
{
    if (!headerValue(in.headers, QStringLiteral("Event")).startsWith(QLatin1String("refer"))) {
        answer(request, tx, 489);
        return;
    }
    TransferProgress progress;
    if (!parseSipfrag(in.body, &progress.statusCode, &progress.reason)) {
        LOGW("call %d: transfer NOTIFY without a status line", c.id);
        answer(request, tx, 400);
        return;
    }
    answer(request, tx, 200);
    // Either sign ends the transfer: a terminated subscription or a final status. A 200 with the
    // subscription still active is therefore final too.
    progress.final
        = headerValue(in.headers, QStringLiteral("Subscription-State")).startsWith(QLatin1String("terminated"))
        || progress.statusCode >= 200;
    LOGI("call %d: transfer progress %d %@%@", c.id, progress.statusCode, progress.reason,
         progress.final ? QStringLiteral(", final") : QString());
    if (endpointListener)
        endpointListener->onTransferProgress(c.id, progress);
}

// One INFO at a time: the dialog takes no second request while the first is open.
void Endpoint::Impl::sendNextDtmfInfo(CallSlot& c)
{
    // A sent digit sets infoPending and ends the loop until its answer comes. A digit that cannot
    // be sent is logged and dropped, and the loop tries the next one.
    while (!c.infoDigits.isEmpty() && !c.infoPending) {
        const QChar digit = c.infoDigits.at(0);
        c.infoDigits.remove(0, 1);
        const QByteArray body = QStringLiteral("Signal=%1\r\nDuration=160\r\n").arg(digit).toUtf8();
        if (sendInDialog(c, "INFO", {}, QStringLiteral("application/dtmf-relay"), body) == Status::Success)
            c.infoPending = true;
        else
            LOGW("call %d: DTMF %@ by INFO not sent", c.id, QString(digit));
    }
}

// --- the public members ----------------------------------------------------------------------

void Endpoint::setAudioBridge(AudioBridge* bridge)
{
    d->loop.tryCall([&] { d->bridge = bridge; });
}

void Endpoint::setAudioCodecs(const QList<CodecSpec>& codecs)
{
    d->loop.tryCall([&] { d->audioCodecs = codecs; });
}

void Endpoint::setConnectCallsToSoundDevice(bool connect)
{
    d->loop.tryCall([&] { d->connectCalls = connect; });
}

Status Endpoint::makeCall(const CallConfig& config, int* callId)
{
    Status result = Status::InvalidOperation;
    int id = -1;
    // The results go into locals captured by reference. If the loop does not run the task they
    // keep these starting values: InvalidOperation and id -1.
    d->loop.tryCall([&] { result = d->startCall(config, &id); });
    if (callId)
        *callId = id;
    return result;
}

template <typename Fn> static Status onCall(Endpoint::Impl* d, int id, Fn fn)
{
    // NotFound stands for an unknown id and also for a loop that did not run the task. The
    // function gets a slot that exists, so the members built on this need no test of their own.
    Status result = Status::NotFound;
    d->loop.tryCall([&] {
        if (CallSlot* c = d->call(id))
            result = fn(*c);
    });
    return result;
}

Status Endpoint::answerCall(int call, int code, const QString& reason, const HeaderList& headers)
{
    return onCall(d.get(), call, [&](CallSlot& c) { return d->answerIncoming(c, code, reason, headers); });
}

Status Endpoint::hangupCall(int call, int code, const QString& reason)
{
    return onCall(d.get(), call, [&](CallSlot& c) { return d->endCall(c, code, reason); });
}

void Endpoint::hangupAllCalls()
{
    d->loop.tryCall([&] {
        // Calls are asked to end and their slots stay until the answers arrive, except for
        // unanswered incoming ones, which are refused and released at once.
        for (int id = 0; id < int(d->calls.size()); ++id)
            if (CallSlot* c = d->call(id))
                if (!ok(d->endCall(*c, 0, {})))
                    LOGW("call %d: BYE or CANCEL did not go out", c->id);
    });
}

Status Endpoint::holdCall(int call)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        // The direction is stored on the call and not passed along, so a delayed re-INVITE and
        // later offers and answers use it too.
        c.wanted = MediaDirection::SendOnly;
        return d->sendReinvite(c);
    });
}

Status Endpoint::resumeCall(int call)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        c.wanted = MediaDirection::SendRecv;
        return d->sendReinvite(c);
    });
}

Status Endpoint::transferCall(int call, const QString& target)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        const QString to = bareAddress(target);
        // The target is checked before anything is sent, so a bad one fails here and not in the
        // INVITE of the peer.
        if (!belle_sip_uri_parse(to.toUtf8().constData()))
            return Status::InvalidRequestUri;
        return d->sendInDialog(c, "REFER",
                               {{QStringLiteral("Refer-To"), QLatin1Char('<') + to + QLatin1Char('>')},
                                {QStringLiteral("Referred-By"), c.localUri}},
                               {}, {});
    });
}

Status Endpoint::transferCallReplaces(int call, int otherCall)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        CallSlot* other = d->call(otherCall);
        // A call cannot replace itself, and the other one needs a dialog, because its tags are
        // what names it.
        if (!other || !other->dialog || other == &c)
            return Status::NotFound;
        // The tags are written from the view of the phone that will receive the INVITE: its own
        // tag, remote to us, is the to-tag and ours is the from-tag.
        const QString replaces = QStringLiteral("%1;to-tag=%2;from-tag=%3")
                                     .arg(other->callId, text(belle_sip_dialog_get_remote_tag(other->dialog)),
                                          text(belle_sip_dialog_get_local_tag(other->dialog)));
        // The value is percent-encoded because ';' and '=' have a meaning of their own in a URI:
        // "a;to-tag=1" becomes "a%3Bto-tag%3D1".
        const QString target = bareAddress(other->remoteUri) + QStringLiteral("?Replaces=")
            + QString::fromLatin1(QUrl::toPercentEncoding(replaces));
        return d->sendInDialog(c, "REFER",
                               {{QStringLiteral("Refer-To"), QLatin1Char('<') + target + QLatin1Char('>')},
                                {QStringLiteral("Referred-By"), c.localUri}},
                               {}, {});
    });
}

Status Endpoint::sendCallInfo(int call, const QString& contentType, const QByteArray& body)
{
    return onCall(d.get(), call, [&](CallSlot& c) { return d->sendInDialog(c, "INFO", {}, contentType, body); });
}

Status Endpoint::sendDtmfInfo(int call, const QString& digits)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        // All digits are checked before any is queued, so a bad one means that none are sent.
        // Small letters are accepted and raised to capitals.
        for (QChar digit : digits) {
            if (!QStringLiteral("0123456789*#ABCD").contains(digit.toUpper()))
                return Status::InvalidArgument;
        }
        if (!c.dialog || belle_sip_dialog_get_state(c.dialog) != BELLE_SIP_DIALOG_CONFIRMED)
            return Status::InvalidOperation;
        // New digits go behind those still waiting. Success means that they are queued; a digit
        // lost later is only logged.
        c.infoDigits += digits.toUpper();
        if (!c.infoPending)
            d->sendNextDtmfInfo(c);
        return Status::Success;
    });
}

Status Endpoint::sendDtmf(int call, const QString& digits, DtmfMode mode)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        // The digits travel with the audio, so the stream must be running, unlike for
        // sendDtmfInfo, which needs only the dialog.
        if (!c.media || !c.media->isRunning())
            return Status::InvalidOperation;
        return c.media->sendDtmf(digits, mode) ? Status::Success : Status::InvalidArgument;
    });
}

bool Endpoint::callInfo(int call, CallInfo* info) const
{
    bool found = false;
    d->loop.tryCall([&] {
        if (CallSlot* c = d->call(call)) {
            found = true;
            // A null info is allowed and turns the method into a test of whether the call exists.
            if (info)
                *info = d->infoOf(*c);
        }
    });
    return found;
}

std::vector<int> Endpoint::calls() const
{
    std::vector<int> ids;
    d->loop.tryCall([&] {
        for (auto& c : d->calls)
            if (c)
                ids.push_back(c->id);
    });
    return ids;
}

AudioBridge::PortId Endpoint::callPort(int call) const
{
    AudioBridge::PortId port = AudioBridge::NoPort;
    d->loop.tryCall([&] {
        if (CallSlot* c = d->call(call); c && c->media)
            port = c->media->port();
    });
    return port;
}

CallStatistics Endpoint::callStatistics(int call) const
{
    CallStatistics stats;
    d->loop.tryCall([&] {
        if (CallSlot* c = d->call(call); c && c->media)
            stats = c->media->statistics();
    });
    return stats;
}

QString Endpoint::callDump(int call) const
{
    CallInfo info;
    // The info and the statistics are fetched in two separate steps. If the call ends in between,
    // the statistics stay at their defaults.
    if (!callInfo(call, &info))
        return QString();
    const CallStatistics s = callStatistics(call);
    // Durations are cut to whole seconds, so 1999 ms shows as 1.
    QString dump
        = QStringLiteral("Call %1 %2 %3 (%4 %5), %6 s connected of %7 s\n  local %8, remote %9, Call-ID %10\n")
              .arg(call)
              .arg(info.role == CallRole::Caller ? QStringLiteral("to") : QStringLiteral("from"), info.stateText)
              .arg(info.lastStatusCode)
              .arg(info.lastReason)
              .arg(info.connectDurationMs / 1000)
              .arg(info.totalDurationMs / 1000)
              .arg(info.localUri, info.remoteUri, info.callId);
    if (!s.active)
        return dump + QStringLiteral("  no audio");
    dump += QStringLiteral("  audio %1/%2 pt %3/%4 ptime %5 ms %6%7\n")
                .arg(s.codec)
                .arg(s.clockRate)
                .arg(s.txPayloadType)
                .arg(s.rxPayloadType)
                .arg(s.ptime)
                .arg(directionName(s.direction), s.srtp ? QStringLiteral(" SRTP ") + s.srtpSuite : QString());
    dump += QStringLiteral("  RX %1 packets %2 bytes, lost %3, jitter %4 ms (max %5)\n")
                .arg(s.rxPackets)
                .arg(s.rxBytes)
                .arg(s.rxLost)
                .arg(s.rxJitterMs)
                .arg(s.rxMaxJitterMs);
    dump += QStringLiteral("  TX %1 packets %2 bytes, peer reports lost %3, jitter %4 ms, RTT %5 ms")
                .arg(s.txPackets)
                .arg(s.txBytes)
                .arg(s.txLost)
                .arg(s.txJitterMs)
                .arg(s.rttMs, 0, 'f', 1);
    return dump;
}

} // namespace stack
