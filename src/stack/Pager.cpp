/*
 * Sends single requests outside a dialog and takes in text messages. sendPager makes a record
 * keyed by a number, and pagerByTx leads from a belle-sip transaction back to it; answers,
 * failures and the timer end in finishPager, whose finished flag lets the first one win. A
 * challenge adds a second transaction to the same record, so the record counts them and stays
 * until the last is gone. An incoming message is answered at once, or held under a token until the
 * engine, a timer or answerAllHeldMessages answers it.
 */
#include "stack/EndpointPrivate.h"

#include "core/Log.h"

#include <QStringDecoder>
#include <atomic>

namespace stack {

// An error found while the request is being built is only returned; done is not called for it.
Status Endpoint::Impl::sendPager(const PagerRequest& req, std::function<void(const PagerOutcome&)> done,
                                 QString* callIdOut)
{
    if (destroyed)
        return Status::InvalidOperation;
    const int index = resolveAccount(req.account);
    if (index < 0) {
        LOGE("Invalid acc_index %d", req.account);
        return Status::InvalidOperation;
    }
    const AccountSlot& slot = accounts[index];
    if (req.to.trimmed().isEmpty()) {
        LOGE("Can't find destination");
        return Status::Unknown;
    }
    const QString method = req.method.toUpper();
    // The request URI needs the bare address, while To below keeps the text as given, with a
    // display name if it has one.
    SipRef<belle_sip_uri_t> target(belle_sip_uri_parse(unbracketed(req.to).toUtf8().constData()));
    if (!target) {
        LOGE("invalid destination %@", req.to);
        return Status::InvalidRequestUri;
    }
    const QString fromText = req.from.isEmpty() ? slot.cfg.id : req.from;
    SipRef<belle_sip_header_from_t> from(
        belle_sip_header_from_create2(fromText.toUtf8().constData(), randomToken(10).toUtf8().constData()));
    // No To tag: the request belongs to no dialog.
    SipRef<belle_sip_header_to_t> to(belle_sip_header_to_create2(req.to.toUtf8().constData(), nullptr));
    if (!from || !to) {
        LOGE("invalid From %@ or To %@", fromText, req.to);
        return Status::InvalidArgument;
    }
    // sendPublish passes its own Call-ID and CSeq; a request without them gets a random Call-ID
    // and the CSeq 20.
    const QString callId = req.callId.isEmpty() ? randomToken(24) : req.callId;
    belle_sip_request_t* request
        = belle_sip_request_create(target, method.toUtf8().constData(),
                                   belle_sip_header_call_id_parse(("Call-ID: " + callId).toUtf8().constData()),
                                   belle_sip_header_cseq_create(req.cseq ? req.cseq : 20, method.toUtf8().constData()),
                                   from, to, belle_sip_header_via_new(), 70);
    auto* message = BELLE_SIP_MESSAGE(request);
    const QStringList routes = requestRoutes(slot.cfg);
    addRouteHeaders(request, routes);
    belle_sip_message_add_header(message, userAgentHeader());
    for (const auto& h : req.headers)
        belle_sip_message_add_header(
            message, belle_sip_header_create(h.first.toUtf8().constData(), h.second.toUtf8().constData()));
    if (!req.contactTags.isEmpty()) {
        belle_sip_header_contact_t* contact = makeContact(slot.cfg, slot.user);
        addContactTags(contact, req.contactTags);
        belle_sip_message_add_header(message, BELLE_SIP_HEADER(contact));
    }
    if (!req.body.isEmpty()) {
        const QString type = req.contentType.isEmpty() ? QStringLiteral("text/plain") : req.contentType;
        belle_sip_message_add_header(
            message,
            BELLE_SIP_HEADER(belle_sip_header_content_type_parse(("Content-Type: " + type).toUtf8().constData())));
        belle_sip_message_add_header(message,
                                     BELLE_SIP_HEADER(belle_sip_header_content_length_create(size_t(req.body.size()))));
        belle_sip_message_set_body(message, req.body.constData(), size_t(req.body.size()));
    } else {
        // Servers refuse a bodiless PUBLISH (a refresh or removal) without it, even over UDP.
        belle_sip_message_add_header(message, BELLE_SIP_HEADER(belle_sip_header_content_length_create(0)));
    }
    const quint64 id = nextPagerId++;
    PagerTx& pager = pagers[id];
    pager.id = id;
    pager.req = req;
    pager.callId = callId;
    pager.done = std::move(done);
    // Kept as text; the retry in onPagerResponse parses it for its next hop.
    pager.route = routes.isEmpty() ? QString() : unbracketed(routes.first());
    // Looks the record up again by id, since behind a hook this runs later. If the timer fires
    // first, finishPager erases the record, the lookup fails, and the Unknown returned leads to a
    // finishPager call that finds nothing.
    auto send = [this, request, id, index, method, callId] {
        auto pager = pagers.find(id);
        if (pager == pagers.end())
            return Status::Unknown;
        belle_sip_client_transaction_t* tx = belle_sip_provider_create_client_transaction(provider, request);
        // pagerByTx owns this reference, and each entry there counts as one in transactions. Both
        // are set before the send, because belle-sip may end the transaction inside that call.
        belle_sip_object_ref(tx);
        pagerByTx[tx] = id;
        ++pager->second.transactions;
        if (belle_sip_client_transaction_send_request_to(tx, outboundRoute(requestRoutes(accounts[index].cfg))) != 0) {
            LOGE("%@ %@ could not be sent", method, callId);
            forgetUnsent(tx);
            return Status::Unknown;
        }
        return Status::Success;
    };
    // Used on the hooked path only, where the caller already had its Success: done then gets a
    // 503.
    auto failed = [this, id](Status) { finishPager(id, Delivery::NotDelivered, 503, QStringLiteral("Not sent")); };
    if (!ok(sendHooked(request, send, failed))) {
        pagers.erase(id);
        return Status::Unknown;
    }
    // The timer starts now, so the time a hook takes counts too. With 0 there is no timer and only
    // belle-sip's own time-outs apply.
    if (req.timeoutMs > 0) {
        pager.timer = loop.startTimer(req.timeoutMs, [this, id] {
            auto it = pagers.find(id);
            if (it == pagers.end() || it->second.finished)
                return;
            it->second.timer = 0;
            LOGW("no final answer to %@ within %d ms", it->second.callId, it->second.req.timeoutMs);
            finishPager(id, Delivery::NotDelivered, 408, QStringLiteral("Request Timeout"));
        });
    }
    if (callIdOut)
        *callIdOut = callId;
    LOGI("%@ %@ sent to %@ from account %d", method, callId, req.to, index);
    return Status::Success;
}

void Endpoint::Impl::finishPager(quint64 id, Delivery delivery, int code, const QString& reason,
                                 const HeaderList& headers)
{
    // A second ending, such as an answer after the timer, stops here, so done runs once.
    auto it = pagers.find(id);
    if (it == pagers.end() || it->second.finished)
        return;
    PagerTx& pager = it->second;
    pager.finished = true;
    loop.cancelTimer(pager.timer);
    pager.timer = 0;
    // Filled in full before the record can be erased below, as done only runs later, on the event
    // thread.
    PagerOutcome outcome;
    outcome.delivery = delivery;
    outcome.statusCode = code;
    outcome.reason = reason;
    outcome.callId = pager.callId;
    outcome.headers = headers;
    LOGI("%@ %@: %d %@, %@", pager.req.method, pager.callId, code, reason,
         delivery == Delivery::Delivered ? QStringLiteral("delivered") : QStringLiteral("not delivered"));
    auto done = std::move(pager.done);
    forgetCredentials(pager.callId);
    // The record stays while transactions still point at it; the last one to end drops it.
    if (pager.transactions == 0)
        pagers.erase(it);
    if (done)
        later([done = std::move(done), outcome] { done(outcome); });
}

// Returns false when the transaction is not a pager's; true means it was one, even if the answer
// was ignored.
bool Endpoint::Impl::onPagerResponse(belle_sip_client_transaction_t* tx, belle_sip_response_t* response)
{
    auto byTx = pagerByTx.find(tx);
    if (byTx == pagerByTx.end())
        return false;
    const quint64 id = byTx->second;
    auto it = pagers.find(id);
    const int code = belle_sip_response_get_status_code(response);
    const QString reason = text(belle_sip_response_get_reason_phrase(response));
    if (it == pagers.end() || it->second.finished) {
        LOGI("late answer %d to a finished request ignored", code);
        return true;
    }
    // Provisional answers change nothing; the request timer keeps running.
    if (code < 200)
        return true;
    PagerTx& pager = it->second;
    // One retry per request: a first 401 is answered with credentials, a second 401 means they
    // were refused and ends the request as not delivered with code 401.
    if ((code == 401 || code == 407) && !pager.reauthenticated) {
        pager.reauthenticated = true;
        belle_sip_request_t* retry = requestWithCredentials(tx);
        if (!retry) {
            LOGW("%@: challenge %d not answered", pager.callId, code);
            finishPager(id, Delivery::NotDelivered, code, reason);
            return true;
        }
        belle_sip_client_transaction_t* next = belle_sip_provider_create_client_transaction(provider, retry);
        belle_sip_object_ref(next);
        pagerByTx[next] = id;
        // With the challenged transaction still counted this makes 2, so the end of that one does
        // not take the record away from the retry.
        ++pager.transactions;
        loop.cancelTimer(pager.timer); // the stack's own transaction time-outs apply to the retry
        pager.timer = 0;
        belle_sip_uri_t* route
            = pager.route.isEmpty() ? nullptr : belle_sip_uri_parse(pager.route.toUtf8().constData());
        const QString callId = pager.callId; // a failed send may end the record
        if (belle_sip_client_transaction_send_request_to(next, route) != 0) {
            LOGE("%@: authenticated retry could not be sent", callId);
            forgetUnsent(next);
            finishPager(id, Delivery::NotDelivered, code, reason);
        } else {
            LOGI("%@: sent again with credentials", callId);
        }
        return true;
    }
    // Only 2xx counts as delivered: 202 does, 302 and 486 do not. The headers go along because
    // onPublishOutcome reads SIP-ETag and Expires from them.
    finishPager(id, code >= 200 && code < 300 ? Delivery::Delivered : Delivery::NotDelivered, code, reason,
                headersOf(BELLE_SIP_MESSAGE(response)));
    return true;
}

void Endpoint::Impl::forgetUnsent(belle_sip_client_transaction_t* tx)
{
    // belle-sip may have ended it while refusing to send it, and we forgot it then.
    auto it = pagerByTx.find(tx);
    if (it == pagerByTx.end())
        return;
    auto pager = pagers.find(it->second);
    pagerByTx.erase(it);
    belle_sip_object_unref(tx);
    // An unfinished record stays at 0: sendPager erases it after a direct send, and finishPager
    // does so after a hooked send or a failed retry.
    if (pager != pagers.end() && --pager->second.transactions <= 0) {
        pager->second.transactions = 0;
        if (pager->second.finished)
            pagers.erase(pager);
    }
}

bool Endpoint::Impl::onPagerFailure(belle_sip_client_transaction_t* tx, int code, const QString& reason)
{
    auto byTx = pagerByTx.find(tx);
    if (byTx == pagerByTx.end())
        return false;
    // Ends the request only; the entry in pagerByTx is left as it is.
    finishPager(byTx->second, Delivery::NotDelivered, code, reason);
    return true;
}

namespace {

// A text message carries text, which the engine reads as UTF-8, or a delivery notification
// (message/imdn+xml), a receipt. Anything else is refused with 415, a text that is no UTF-8 with
// 400, before a 200 would tell the sender it was taken; 0 when it is taken.
int refusalOf(const IncomingRequest& in)
{
    const QString type = in.contentType.toLower();
    if (type == QLatin1String("message/imdn+xml"))
        return 0;
    // A missing content type counts as text; application/json, for one, gets 415.
    if (!type.isEmpty() && !type.startsWith(QLatin1String("text/")))
        return 415;
    // Stateless: a sequence cut at the end is an error, not left for more input.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works only when its result becomes a QString, so hasError means nothing before
    // this line, and auto here would put the decoding off. A body that ends in a lone C3 byte
    // gives 400.
    const QString text = decode(in.body);
    return decode.hasError() ? 400 : 0;
}

} // namespace

void Endpoint::Impl::onIncomingMessage(belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                                       const IncomingRequest& in)
{
    if (const int refusal = refusalOf(in)) {
        LOGW("MESSAGE %@ from %@ (%@, %d bytes) refused with %d: %s", in.callId, in.from, in.contentType,
             int(in.body.size()), refusal, refusal == 415 ? "not a text" : "not UTF-8 text");
        answer(request, tx, refusal);
        return;
    }
    IncomingMessage msg(in);
    LOGI("MESSAGE %@ from %@ for account %d", in.callId, in.from, in.account);
    // Without a transaction there is nothing to hold, so the message is answered at once even in
    // deferred mode.
    if (!messageAnswersDeferred || !tx) {
        answer(request, tx, 200);
        notify([msg](EndpointListener& l) { l.onIncomingMessage(msg); });
        return;
    }
    // The transaction takes the sender's retransmissions meanwhile; the answer comes once the
    // listener kept the message.
    // Unique across endpoints: an answer meant for a stack since replaced reaches no other message.
    static std::atomic<quint64> nextMessageToken{1};
    // Tokens start at 1, because answerMessage takes 0 as no token.
    const quint64 token = nextMessageToken++;
    HeldMessage& held = heldMessages[token];
    held.tx = tx;
    held.callId = in.callId;
    // Keeps the transaction alive until answerHeldMessage, which releases it at its end.
    belle_sip_object_ref(tx);
    held.timer = loop.startTimer(Endpoint::kMessageAnswerTimeoutMs, [this, token] {
        auto it = heldMessages.find(token);
        if (it == heldMessages.end())
            return;
        // This timer has fired, so answerHeldMessage must not cancel it by its old number.
        it->second.timer = 0;
        LOGE("MESSAGE %@ not kept within %d ms: 500", it->second.callId, Endpoint::kMessageAnswerTimeoutMs);
        answerHeldMessage(token, 500);
    });
    // Set before notify copies the message. The listener must hand this token back through
    // answerMessage or answerMessages in time, or the sender gets 500.
    msg.answerToken = token;
    notify([msg](EndpointListener& l) { l.onIncomingMessage(msg); });
}

void Endpoint::Impl::answerHeldMessage(quint64 token, int code)
{
    auto it = heldMessages.find(token);
    if (it == heldMessages.end())
        return;
    // Copied and erased first: the timer and the engine may both answer, and the second finds
    // nothing.
    HeldMessage held = it->second;
    heldMessages.erase(it);
    loop.cancelTimer(held.timer);
    belle_sip_request_t* request = belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(held.tx));
    const belle_sip_transaction_state_t state = belle_sip_transaction_get_state(BELLE_SIP_TRANSACTION(held.tx));
    // A transaction belle-sip ended meanwhile (a transport error) takes no answer.
    if (request && (state == BELLE_SIP_TRANSACTION_TRYING || state == BELLE_SIP_TRANSACTION_PROCEEDING)) {
        answer(request, held.tx, code);
        // Kept, it would hold the request and its answer for 32 s to repeat the answer to a
        // retransmission: a burst would keep thousands. Ended now, a retransmission is taken again
        // and the store, which knows the message by its Call-ID and CSeq, answers it the same.
        belle_sip_transaction_terminate(BELLE_SIP_TRANSACTION(held.tx));
    } else {
        LOGW("MESSAGE %@: its transaction ended before the answer %d", held.callId, code);
    }
    belle_sip_object_unref(held.tx);
}

void Endpoint::Impl::answerAllHeldMessages(int code)
{
    // answerHeldMessage erases from heldMessages, so the tokens are gathered before the first
    // call.
    std::vector<quint64> tokens;
    for (const auto& [token, held] : heldMessages)
        tokens.push_back(token);
    for (quint64 token : tokens)
        answerHeldMessage(token, code);
}

void Endpoint::deferMessageAnswers(bool on) { d->messageAnswersDeferred = on; }

void Endpoint::answerMessage(quint64 token, int code)
{
    if (token == 0)
        return;
    if (!d->loop.post([impl = d.get(), token, code] { impl->answerHeldMessage(token, code); }))
        LOGW("MESSAGE answer %d after the stack stopped, dropped", code);
}

void Endpoint::answerMessages(std::vector<MessageAnswer> answers)
{
    if (answers.empty())
        return;
    // Counted before the vector is moved into the lambda, for the warning below.
    const int count = int(answers.size());
    // One post carries the whole batch, so the answers go out in order within a single turn of the
    // loop.
    if (!d->loop.post([impl = d.get(), answers = std::move(answers)] {
            for (const MessageAnswer& a : answers)
                if (a.token != 0)
                    impl->answerHeldMessage(a.token, a.code);
        }))
        LOGW("%d MESSAGE answers after the stack stopped, dropped", count);
}

Status Endpoint::sendRequest(const PagerRequest& request, std::function<void(const PagerOutcome&)> done,
                             QString* callId)
{
    Status result = Status::InvalidOperation;
    PagerRequest req = request;
    // Only INFO and OPTIONS pass, in upper or lower case: info becomes INFO, while PUBLISH or an
    // empty method goes out as MESSAGE.
    const QString asked = req.method.toUpper();
    req.method
        = asked == QLatin1String("INFO") || asked == QLatin1String("OPTIONS") ? asked : QStringLiteral("MESSAGE");
    d->loop.callFor(result, [&] { result = d->sendPager(req, std::move(done), callId); });
    return result;
}

} // namespace stack
