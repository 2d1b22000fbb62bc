/*
 * Answers SUBSCRIBE requests and sends NOTIFYs on the subscriptions it accepted, and keeps
 * published state alive on a server. An accepted subscription is a record holding a dialog
 * reference and an expiry timer until a final NOTIFY ends it. A publication goes out through
 * sendPublish, whose result returns to onPublishOutcome on the stack thread; there the server's
 * tag is stored, the refresh timer set and a body changed meanwhile sent on. The public calls do
 * their work on the stack loop through callFor, as the records belong to that thread.
 */
#include "stack/EndpointPrivate.h"

#include "core/Log.h"

namespace stack {

namespace {

constexpr int kMaxSubscriptionSec = 3600;

// A request without an Expires header gets the fallback; onIncomingSubscribe caps the result, so
// 7200 becomes 3600 and 600 stays.
int requestedExpires(belle_sip_request_t* request, int fallback)
{
    auto* expires = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_expires_t);
    return expires ? belle_sip_header_expires_get_expires(expires) : fallback;
}

} // namespace

void Endpoint::Impl::onIncomingSubscribe(belle_sip_request_t* request, belle_sip_dialog_t* dialog,
                                         belle_sip_server_transaction_t* tx, const IncomingRequest& in)
{
    auto* eventHeader = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_event_t);
    const QString event = eventHeader ? text(belle_sip_header_event_get_package_name(eventHeader)) : QString();
    const int expires = std::min(requestedExpires(request, 3600), kMaxSubscriptionSec);

    // A refresh or the end of one we accepted.
    if (dialog) {
        for (auto& [id, sub] : serverSubscriptions) {
            if (sub.dialog != dialog)
                continue;
            belle_sip_response_t* response = belle_sip_response_create_from_request(request, 200);
            belle_sip_message_add_header(BELLE_SIP_MESSAGE(response),
                                         BELLE_SIP_HEADER(belle_sip_header_expires_create(expires)));
            belle_sip_server_transaction_send_response(tx, response);
            if (expires == 0) {
                // May erase the record that sub and id refer to, so the loop must be left right
                // after it.
                expireServerSubscription(id);
            } else {
                sub.expiresAtMs = QDateTime::currentMSecsSinceEpoch() + qint64(expires) * 1000;
                // The old timer would otherwise end the subscription at its former deadline in
                // spite of the refresh.
                loop.cancelTimer(sub.expiryTimer);
                // A lambda cannot portably capture a structured binding before C++20, hence the
                // plain copy.
                const int subId = id;
                sub.expiryTimer = loop.startTimer(expires * 1000, [this, subId] { expireServerSubscription(subId); });
            }
            return;
        }
        answer(request, tx, 481);
        return;
    }
    if (event.isEmpty()) {
        answer(request, tx, 489);
        return;
    }
    // The number is used up even if the request is refused: the handler or listener gets it before
    // the outcome is known.
    const int id = nextServerSubscriptionId++;
    // Answered at once: a SUBSCRIBE only comes from the network, never inside a caller's work.
    EndpointListener* listener = endpointListener.load();
    // Looked up in lower case, so the keys of subscribeHandlers must be lower case as well. A
    // handler for the event comes before the listener; with neither, 489 refuses the request.
    const auto handler = subscribeHandlers.find(event.toLower());
    const int code = handler != subscribeHandlers.end() ? handler->second(id, in)
        : listener                                      ? listener->onIncomingSubscribe(id, in)
                                                        : 489;
    // Only 200 and 202 accept. An error code goes out as given, say 404; anything else below 300,
    // such as 0 or 204, becomes 403, so that a refusal is not sent as a success.
    if (code != 200 && code != 202) {
        LOGI("SUBSCRIBE %@ from %@ rejected with %d", event, in.from, code);
        answer(request, tx, code >= 300 ? code : 403);
        return;
    }
    belle_sip_dialog_t* created = belle_sip_provider_create_dialog(provider, BELLE_SIP_TRANSACTION(tx));
    if (!created) {
        LOGE("SUBSCRIBE %@: no dialog", in.callId);
        answer(request, tx, 500);
        return;
    }
    // This reference belongs to the record stored below; endServerSubscription gives it back.
    belle_sip_object_ref(created);
    belle_sip_response_t* response = belle_sip_response_create_from_request(request, code);
    auto* message = BELLE_SIP_MESSAGE(response);
    auto* to = belle_sip_message_get_header_by_type(message, belle_sip_header_to_t);
    // The To tag must be the dialog's own, or the subscriber's later requests would not match it;
    // a random one serves if the dialog has none.
    if (to && !belle_sip_header_to_get_tag(to)) {
        const char* local = belle_sip_dialog_get_local_tag(created);
        belle_sip_header_to_set_tag(to, local ? local : randomToken(10).toUtf8().constData());
    }
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(belle_sip_header_expires_create(expires)));
    AccountConfig none;
    belle_sip_message_add_header(
        message,
        BELLE_SIP_HEADER(makeContact(in.account >= 0 ? accounts[in.account].cfg : none,
                                     in.account >= 0 ? accounts[in.account].user : QString())));
    belle_sip_server_transaction_send_response(tx, response);
    ServerSubscription& sub = serverSubscriptions[id];
    sub.id = id;
    sub.dialog = created;
    sub.event = event;
    sub.expiresAtMs = QDateTime::currentMSecsSinceEpoch() + qint64(expires) * 1000;
    // An initial Expires of 0 is accepted too: the timer then runs 1 s and sends the closing
    // NOTIFY.
    sub.expiryTimer = loop.startTimer(std::max(1, expires) * 1000, [this, id] { expireServerSubscription(id); });
    LOGI("SUBSCRIBE %@ %d from %@ accepted for %d s", event, id, in.from, expires);
}

void Endpoint::Impl::expireServerSubscription(int id)
{
    // A record already ended gets neither a NOTIFY nor a report to the listener.
    if (!serverSubscriptions.count(id))
        return;
    // The final NOTIFY ends the record; the engine hears of it afterwards.
    if (sendNotify(id, QStringLiteral("terminated"), {}, {}, QStringLiteral("timeout")) != Status::Success)
        endServerSubscription(id, false);
    notify([id](EndpointListener& l) { l.onIncomingSubscriptionEnded(id); });
}

Status Endpoint::Impl::sendNotify(int id, const QString& state, const QString& contentType, const QByteArray& body,
                                  const QString& reason)
{
    auto it = serverSubscriptions.find(id);
    if (it == serverSubscriptions.end())
        return Status::NotFound;
    ServerSubscription& sub = it->second;
    // Queued: belle-sip holds it while another transaction of the dialog is pending.
    belle_sip_request_t* request = belle_sip_dialog_create_queued_request(sub.dialog, "NOTIFY");
    if (!request) {
        LOGE("NOTIFY on subscription %d could not be built", id);
        return Status::InvalidOperation;
    }
    auto* message = BELLE_SIP_MESSAGE(request);
    belle_sip_message_add_header(message,
                                 BELLE_SIP_HEADER(belle_sip_header_event_create(sub.event.toUtf8().constData())));
    // Whole seconds, rounded down and never negative: 59900 ms left gives expires=59.
    const int remaining = int(std::max<qint64>(0, (sub.expiresAtMs - QDateTime::currentMSecsSinceEpoch()) / 1000));
    QString stateText = state;
    if (state == QLatin1String("terminated")) {
        if (!reason.isEmpty())
            stateText += QStringLiteral(";reason=") + reason;
    } else {
        stateText += QStringLiteral(";expires=%1").arg(remaining);
    }
    belle_sip_message_add_header(message,
                                 belle_sip_header_create("Subscription-State", stateText.toUtf8().constData()));
    belle_sip_message_add_header(message, userAgentHeader());
    if (!body.isEmpty()) {
        belle_sip_message_add_header(message,
                                     BELLE_SIP_HEADER(belle_sip_header_content_type_parse(
                                         ("Content-Type: " + contentType).toUtf8().constData())));
        belle_sip_message_add_header(message,
                                     BELLE_SIP_HEADER(belle_sip_header_content_length_create(size_t(body.size()))));
        belle_sip_message_set_body(message, body.constData(), size_t(body.size()));
    }
    // sendNotify itself does not tell the listener of the end; expireServerSubscription does that
    // for an expiry.
    const bool final = state == QLatin1String("terminated");
    belle_sip_dialog_t* dialog = sub.dialog;
    belle_sip_object_ref(dialog); // until the send, which may follow the record's end
    // Takes id rather than sub, as the record may be erased before a hooked send runs. Each run
    // gives back one dialog reference, so it may run only once.
    auto send = [this, id, request, dialog, stateText, final] {
        belle_sip_client_transaction_t* tx = belle_sip_provider_create_client_transaction(provider, request);
        const bool sent = belle_sip_client_transaction_send_request(tx) == 0;
        belle_sip_object_unref(dialog);
        if (!sent) {
            LOGE("NOTIFY on subscription %d could not be sent", id);
            return Status::Unknown;
        }
        LOGI("NOTIFY %@ sent on subscription %d", stateText, id);
        if (final)
            endServerSubscription(id, false);
        return Status::Success;
    };
    // sendHooked calls this only on the hooked path; otherwise the error is the return value.
    return sendHooked(request, send, [this, id, final](Status) {
        if (final)
            endServerSubscription(id, false);
    });
}

void Endpoint::Impl::endServerSubscription(int id, bool tellListener)
{
    auto it = serverSubscriptions.find(id);
    if (it == serverSubscriptions.end())
        return;
    loop.cancelTimer(it->second.expiryTimer);
    belle_sip_object_unref(it->second.dialog);
    serverSubscriptions.erase(it);
    if (tellListener)
        notify([id](EndpointListener& l) { l.onIncomingSubscriptionEnded(id); });
}

Status Endpoint::notify(int id, const QString& state, const QString& contentType, const QByteArray& body,
                        const QString& reason)
{
    Status result = Status::InvalidOperation;
    d->loop.callFor(result, [&] { result = d->sendNotify(id, state, contentType, body, reason); });
    return result;
}

// --- PUBLISH ---------------------------------------------------------------------------------

Status Endpoint::Impl::sendPublish(int id, bool withBody, int expires)
{
    // Without a body, an expires above 0 is a refresh and 0 is a removal; both rely on the tag in
    // SIP-If-Match to name the state. Without a tag the server sees a new publication.
    auto it = publications.find(id);
    if (it == publications.end())
        return Status::NotFound;
    Publication& pub = it->second;
    const int index = resolveAccount(pub.cfg.account);
    if (index < 0)
        return Status::InvalidOperation;
    PagerRequest req;
    req.account = index;
    req.method = QStringLiteral("PUBLISH");
    req.to = pub.cfg.to.isEmpty() ? accounts[index].cfg.id : pub.cfg.to;
    req.headers = {{QStringLiteral("Event"), pub.cfg.event}, {QStringLiteral("Expires"), QString::number(expires)}};
    if (!pub.etag.isEmpty())
        req.headers.append({QStringLiteral("SIP-If-Match"), pub.etag});
    if (withBody) {
        req.contentType = pub.cfg.contentType;
        req.body = pub.cfg.body;
    }
    // No pager timer: the outcome then waits for belle-sip's own transaction time-out.
    req.timeoutMs = 0;
    // One Call-ID for the whole publication; room for a challenge between two requests.
    req.callId = pub.callId;
    // Say cseq is 30: a retry with credentials can use 31, and the next PUBLISH takes 32.
    req.cseq = pub.cseq;
    pub.cseq += 2;
    // The Call-ID used is written back to pub, so one made up for the first request serves the
    // later ones too.
    const Status sent = sendPager(
        req,
        [this, id](const PagerOutcome& outcome) {
            // Called on the event thread; the outcome belongs to the stack thread.
            if (!loop.post([this, id, outcome] { onPublishOutcome(id, outcome); }))
                LOGW("publication %d: outcome dropped at shutdown", id);
        },
        &pub.callId);
    // Set in time: the outcome travels over the event thread and back through the loop, so it
    // cannot be handled before this function returns.
    if (sent == Status::Success)
        pub.inFlight = true;
    return sent;
}

void Endpoint::Impl::onPublishOutcome(int id, const PagerOutcome& outcome)
{
    auto it = publications.find(id);
    if (it == publications.end())
        return;
    Publication& pub = it->second;
    pub.inFlight = false;
    auto done = pub.done;
    if (pub.removing && !pub.removalSent && outcome.delivery == Delivery::Delivered) {
        // Removed while its first PUBLISH was out: the server now holds it under this tag, and
        // would keep showing it until it expires.
        pub.etag = headerValue(outcome.headers, QStringLiteral("SIP-ETag"));
        if (!pub.etag.isEmpty() && ok(sendPublish(id, false, 0))) {
            pub.removalSent = true;
            return;
        }
    }
    // Whatever the server answered, the record ends here and Removed is reported; the code shows
    // whether it agreed.
    if (pub.removing) {
        publications.erase(it);
        if (done)
            later([done, code = outcome.statusCode] { done(PublishState::Removed, code); });
        return;
    }
    // recreating allows this once: a 412 to the fresh PUBLISH falls through to the failure below
    // instead of looping.
    if (outcome.delivery != Delivery::Delivered && outcome.statusCode == 412 && !pub.etag.isEmpty()
        && !pub.recreating) {
        // The server no longer knows our tag (it expired or restarted): publish afresh.
        LOGI("PUBLISH %d: ETag %@ unknown to the server, publishing again", id, pub.etag);
        pub.etag.clear();
        // The fresh PUBLISH carries cfg.body, which republish has already replaced, so nothing
        // stays pending.
        pub.bodyPending = false;
        if (ok(sendPublish(id, true, pub.cfg.expiresSec))) {
            pub.recreating = true;
            return;
        }
    }
    pub.recreating = false;
    if (outcome.delivery != Delivery::Delivered) {
        LOGW("PUBLISH %d failed: %d %@", id, outcome.statusCode, outcome.reason);
        // The record is kept. Without a tag the next republish starts a new publication, and
        // published being false makes its success count as Published again.
        pub.etag.clear();
        pub.published = false;
        if (pub.bodyPending) {
            // The user's later choice is still owed to the server: one fresh try with it.
            pub.bodyPending = false;
            if (ok(sendPublish(id, true, pub.cfg.expiresSec)))
                return;
        }
        if (done)
            later([done, code = outcome.statusCode] { done(PublishState::Failed, code); });
        return;
    }
    pub.etag = headerValue(outcome.headers, QStringLiteral("SIP-ETag"));
    // A missing or unreadable Expires gives 0, and the requested time is used instead; a grant of
    // 1800 against 3600 asked sets the refresh by 1800.
    const int granted = headerValue(outcome.headers, QStringLiteral("Expires")).toInt();
    const int expires = granted > 0 ? granted : pub.cfg.expiresSec;
    const bool first = !pub.published;
    pub.published = true;
    loop.cancelTimer(pub.refreshTimer);
    pub.refreshTimer = loop.startTimer(defaultRefreshDelay(expires) * 1000, [this, id] {
        auto p = publications.find(id);
        if (p == publications.end() || p->second.removing)
            return;
        p->second.refreshTimer = 0;
        // A refresh without a tag would name nothing, so the whole body goes out again then.
        if (!ok(sendPublish(id, p->second.etag.isEmpty(), p->second.cfg.expiresSec)))
            LOGW("publication %d: the refresh did not go out", id);
    });
    LOGI("PUBLISH %d %@: ETag %@, %d s", id, first ? QStringLiteral("published") : QStringLiteral("refreshed"),
         pub.etag, expires);
    // Sent only now, since it needs the tag stored above.
    if (pub.bodyPending) {
        pub.bodyPending = false;
        if (!ok(sendPublish(id, true, pub.cfg.expiresSec)))
            LOGW("publication %d: the new body did not go out", id);
    }
    if (done)
        later([done, state = first ? PublishState::Published : PublishState::Refreshed, code = outcome.statusCode] {
            done(state, code);
        });
}

Status Endpoint::publish(const PublishConfig& config, std::function<void(PublishState, int)> done, int* id)
{
    Status result = Status::InvalidOperation;
    d->loop.callFor(result, [&] {
        if (d->destroyed || d->resolveAccount(config.account) < 0)
            return;
        const int pid = d->nextPublicationId++;
        Publication& pub = d->publications[pid];
        pub.id = pid;
        pub.cfg = config;
        pub.done = std::move(done);
        // On failure the id is not given out, and done goes with the record.
        result = d->sendPublish(pid, true, config.expiresSec);
        if (result != Status::Success)
            d->publications.erase(pid);
        else if (id)
            *id = pid;
    });
    return result;
}

Status Endpoint::republish(int id, const QByteArray& body)
{
    Status result = Status::NotFound;
    d->loop.callFor(result, [&] {
        auto it = d->publications.find(id);
        if (it == d->publications.end() || it->second.removing)
            return;
        Publication& pub = it->second;
        // Stored first, so that the pending send, a retry after 412 and a direct send all carry
        // the new body.
        pub.cfg.body = body;
        if (pub.inFlight) {
            // Two PUBLISHes out at once would race for the tag; the answer sends this one.
            pub.bodyPending = true;
            result = Status::Success;
            return;
        }
        d->loop.cancelTimer(pub.refreshTimer);
        pub.refreshTimer = 0;
        result = d->sendPublish(id, true, pub.cfg.expiresSec);
    });
    return result;
}

Status Endpoint::unpublish(int id)
{
    Status result = Status::NotFound;
    d->loop.callFor(result, [&] {
        auto it = d->publications.find(id);
        if (it == d->publications.end())
            return;
        d->loop.cancelTimer(it->second.refreshTimer);
        it->second.refreshTimer = 0;
        // From here on republish and the refresh timer leave the record alone, and the next
        // outcome ends it or sends the removal.
        it->second.removing = true;
        // Without a tag and without a PUBLISH out there is nothing we could remove on the server:
        // the record just goes, and done is not called.
        if (it->second.etag.isEmpty()) {
            // With a PUBLISH out, its answer brings the tag the removal needs.
            if (!it->second.inFlight)
                d->publications.erase(it);
            result = Status::Success;
            return;
        }
        result = d->sendPublish(id, false, 0);
        if (result == Status::Success)
            it->second.removalSent = true;
    });
    return result;
}

} // namespace stack
