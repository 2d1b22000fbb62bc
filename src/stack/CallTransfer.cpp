#include "stack/CallHelpers.h"

#include "core/Log.h"

#include <QRandomGenerator>
#include <QUrl>

#include <cstring>
#include <dlfcn.h>

// belle-sip answers 491 itself to a request that comes into a dialog while a transaction of ours is
// open there, NOTIFY included. A transferee sends its first NOTIFY as it answers 202 to our REFER,
// and on a busy path that NOTIFY comes first: refused, the transferee takes it for the transfer's
// failure and ends our call at once, before the target answered. An open REFER of ours is no
// reason to refuse anything (a 491 is for crossing offers), so a dialog whose only open
// transaction is our REFER counts as free here; belle-sip asks this when it takes a request in a
// dialog, and we ask it before a re-INVITE.
extern "C" int belle_sip_dialog_request_pending(const belle_sip_dialog_t* dialog)
{
    using Pending = int (*)(const belle_sip_dialog_t*);
    static const auto original = reinterpret_cast<Pending>(dlsym(RTLD_NEXT, "belle_sip_dialog_request_pending"));
    if (!original || !original(dialog))
        return 0;
    belle_sip_transaction_t* last = belle_sip_dialog_get_last_transaction(dialog);
    if (last && BELLE_SIP_OBJECT_IS_INSTANCE_OF(last, belle_sip_client_transaction_t)) {
        const char* method = belle_sip_request_get_method(belle_sip_transaction_get_request(last));
        if (method && std::strcmp(method, "REFER") == 0)
            return 0;
    }
    return 1;
}

namespace stack {

int Endpoint::Impl::replacedCallOf(belle_sip_request_t* request, const IncomingRequest& in,
                                   const QString& replaces) const
{
    const SipRef<belle_sip_header_replaces_t> header(
        belle_sip_header_replaces_parse(("Replaces: " + replaces).toUtf8().constData()));
    if (!header)
        return -1;
    const QString callId = text(belle_sip_header_replaces_get_call_id(header));
    const QString toTag = text(belle_sip_header_replaces_get_to_tag(header));
    const QString fromTag = text(belle_sip_header_replaces_get_from_tag(header));
    int replaced = -1;
    for (auto& c : calls) {
        if (!c || !c->dialog || c->callId != callId || c->state == CallState::Disconnected)
            continue;
        if (text(belle_sip_dialog_get_local_tag(c->dialog)) == toTag
            && text(belle_sip_dialog_get_remote_tag(c->dialog)) == fromTag)
            replaced = c->id;
    }
    if (replaced < 0)
        return -1;
    // Only the dialog's peer, or the proxy or registrar of its account, may replace it.
    const CallSlot& old = *call(replaced);
    const QString source = sourceOf(request);
    QStringList allowed{hostPort(old.remoteContact)};
    const AccountConfig& acfg = accounts[size_t(old.account)].cfg;
    for (const QString& proxy : acfg.proxies)
        allowed.append(hostPort(proxy));
    if (!acfg.registrarUri.isEmpty())
        allowed.append(hostPort(acfg.registrarUri));
    if (!allowed.contains(source)) {
        LOGW("INVITE %@ with Replaces from %@, not the peer of call %d: refused", in.callId, source, replaced);
        return -1;
    }
    return replaced;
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
        answer(request, tx, referTo.isEmpty() ? 400 : 603);
        return;
    }
    const QString uri = bareAddress(referTo);
    const QString target = uri.section(QLatin1Char('?'), 0, 0);
    HeaderList headers;
    for (const QString& pair : uri.section(QLatin1Char('?'), 1).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString name = QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 0, 0).toUtf8());
        const QString value = QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 1).toUtf8());
        if (name.compare(QLatin1String("Replaces"), Qt::CaseInsensitive) == 0)
            headers.append({QStringLiteral("Replaces"), value});
    }
    const int id = c.id;
    // Asked on the event thread behind the reports queued before the REFER (the engine hears of
    // the call's state first); the answer goes out from here when it comes back.
    belle_sip_object_ref(request);
    belle_sip_object_ref(tx);
    const belle_sip_dialog_t* dialog = c.dialog;
    const auto answered = [this, id, dialog, target, headers, request, tx](bool accepted) {
        // The call may have ended meanwhile, and its id gone to another.
        if (call(id) && call(id)->dialog == dialog && call(id)->state == CallState::Confirmed)
            answerRefer(id, target, headers, request, tx, accepted);
        else
            answer(request, tx, 481);
        belle_sip_object_unref(tx);
        belle_sip_object_unref(request);
    };
    later([this, id, target, answered] {
        EndpointListener* listener = endpointListener.load();
        const bool accepted = listener && listener->onTransferRequest(id, target);
        if (!loop.post([answered, accepted] { answered(accepted); }))
            LOGW("call %d: REFER to %@ not answered: the stack is stopping", id, target);
    });
}

void Endpoint::Impl::answerRefer(int id, const QString& target, const HeaderList& headers, belle_sip_request_t* request,
                                 belle_sip_server_transaction_t* tx, bool accepted)
{
    if (!accepted) {
        LOGI("call %d: REFER to %@ declined", id, target);
        answer(request, tx, 603);
        return;
    }
    answer(request, tx, 202);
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
        sendReferNotify(id, 503, QStringLiteral("Service Unavailable"), true);
        return;
    }
    call(newId)->referredBy = id;
    LOGI("call %d: transferred to %@ as call %d", id, target, newId);
    notify([id, newId](EndpointListener& l) { l.onTransferCall(id, newId); });
}

void Endpoint::Impl::onReferResponse(CallSlot& c, const CallResponse& r)
{
    if (r.code < 200)
        return;
    LOGI("call %d: REFER answered %d %@", c.id, r.code, r.reason);
    // A 2xx only says the transferee took the request: the target has not answered yet, and
    // the call must stay until a NOTIFY says so. Only a refusal is the transfer's outcome.
    if (r.code < 300)
        return;
    TransferProgress progress{r.code, r.reason, true};
    notify([id = c.id, progress](EndpointListener& l) { l.onTransferProgress(id, progress); });
}

void Endpoint::Impl::sendReferNotify(int callId, int code, const QString& reason, bool final)
{
    CallSlot* c = call(callId);
    if (!c || !c->referSubscription)
        return;
    if (final)
        c->referSubscription = false;
    c->referNotifies.append({code, reason, final});
    pumpReferNotify(*c);
}

// Transfer NOTIFYs go one at a time and in order: the peer's stack refuses one that arrives while
// its REFER is still open (491), and that one goes again shortly.
void Endpoint::Impl::pumpReferNotify(CallSlot& c)
{
    if (c.referNotifyTx || c.referNotifyTimer || c.referNotifies.isEmpty())
        return;
    const ReferNotify& next = c.referNotifies.front();
    const QByteArray body = QStringLiteral("SIP/2.0 %1 %2\r\n").arg(next.code).arg(next.reason).toUtf8();
    const HeaderList headers{
        {QStringLiteral("Event"), QStringLiteral("refer")},
        {QStringLiteral("Subscription-State"),
         next.final ? QStringLiteral("terminated;reason=noresource") : QStringLiteral("active;expires=60")}};
    belle_sip_client_transaction_t* tx = nullptr;
    const Status sent = sendInDialog(c, "NOTIFY", headers, QStringLiteral("message/sipfrag;version=2.0"), body, &tx);
    if (sent == Status::Success)
        c.referNotifyTx.reset(tx);
    else if (sent == Status::Busy)
        retryReferNotify(c);
    else
        finishReferNotify(c, false);
}

void Endpoint::Impl::retryReferNotify(CallSlot& c)
{
    c.referNotifyTx = nullptr;
    if (++c.referNotifyTries > 10) {
        finishReferNotify(c, false);
        return;
    }
    const int id = c.id;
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
    c.referNotifyTries = 0;
    if (c.referNotifies.isEmpty())
        return;
    if (!delivered)
        LOGW("call %d: transfer NOTIFY %d not delivered", c.id, c.referNotifies.front().code);
    c.referNotifies.removeFirst();
    pumpReferNotify(c);
}

void Endpoint::Impl::onReferNotifyResponse(CallSlot& c, const CallResponse& r)
{
    if (r.code < 200)
        return;
    if (r.code == 491)
        retryReferNotify(c);
    else
        finishReferNotify(c, r.code < 300);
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
    progress.final
        = headerValue(in.headers, QStringLiteral("Subscription-State")).startsWith(QLatin1String("terminated"))
        || progress.statusCode >= 200;
    LOGI("call %d: transfer progress %d %@%@", c.id, progress.statusCode, progress.reason,
         progress.final ? QStringLiteral(", final") : QString());
    notify([id = c.id, progress](EndpointListener& l) { l.onTransferProgress(id, progress); });
}

} // namespace stack
