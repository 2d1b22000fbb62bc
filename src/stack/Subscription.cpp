/*
 * Runs outgoing SIP event subscriptions: it sends a SUBSCRIBE, refreshes it on a timer, answers
 * the NOTIFYs and ends it with an expiry of 0. startSubscription fills a slot keyed by id and
 * sendSubscribe sends each request. Answers are matched by transaction and end up in
 * onSubscribeAnswer, which sets the refresh timer or terminates the slot; onNotify moves the state
 * too. Timers capture the id and not the slot, because the slot may be erased before they fire.
 */
#include "stack/EndpointPrivate.h"

#include "core/Log.h"
#include "stack/RefreshDelay.h"

#include <QRandomGenerator>

namespace stack {

namespace {

// An empty result for any other event means that the SUBSCRIBE gets no Accept header unless the
// configuration names one.
QString defaultAccept(const QString& event)
{
    if (event == QLatin1String("presence"))
        return QStringLiteral("application/pidf+xml");
    if (event == QLatin1String("presence.winfo"))
        return QStringLiteral("application/watcherinfo+xml");
    if (event == QLatin1String("message-summary"))
        return QStringLiteral("application/simple-message-summary");
    return {};
}

// A finished subscription stays this long to answer its last NOTIFY.
constexpr int kLingerMs = 32000;

// The old header goes first: a request made from an earlier one already carries an Expires, and
// adding would leave two.
void setExpires(belle_sip_request_t* request, int expires)
{
    auto* message = BELLE_SIP_MESSAGE(request);
    belle_sip_message_remove_header(message, "Expires");
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(belle_sip_header_expires_create(expires)));
}

// The response wins, since the notifier may grant less than was asked: 3600 asked and 600 granted
// gives 600. Without a header there, the request's own value counts, and -1 means that neither has
// one.
int grantedExpires(belle_sip_response_t* response, belle_sip_request_t* request)
{
    for (auto* message : {BELLE_SIP_MESSAGE(response), BELLE_SIP_MESSAGE(request)})
        if (auto* expires = belle_sip_message_get_header_by_type(message, belle_sip_header_expires_t))
            return belle_sip_header_expires_get_expires(expires);
    return -1;
}

// The next SUBSCRIBE of a dialog belle-sip has given up (it drops a subscription dialog whose
// refresh was challenged): the last one again with the next CSeq, without its credentials.
belle_sip_request_t* nextInDialog(belle_sip_request_t* last)
{
    auto* next = BELLE_SIP_REQUEST(belle_sip_object_clone(BELLE_SIP_OBJECT(last)));
    auto* message = BELLE_SIP_MESSAGE(next);
    // These were computed for the earlier request; sendRefresh adds stored credentials to the new
    // one afterwards.
    belle_sip_message_remove_header(message, "Authorization");
    belle_sip_message_remove_header(message, "Proxy-Authorization");
    // Within a dialog each new request needs a higher number than the one before: a last SUBSCRIBE
    // with 21 is followed by 22.
    if (auto* cseq = belle_sip_message_get_header_by_type(message, belle_sip_header_cseq_t))
        belle_sip_header_cseq_set_seq_number(cseq, belle_sip_header_cseq_get_seq_number(cseq) + 1);
    // A new transaction: belle-sip gives the Via a branch of its own.
    if (auto* via = belle_sip_message_get_header_by_type(message, belle_sip_header_via_t))
        belle_sip_parameters_remove_parameter(BELLE_SIP_PARAMETERS(via), "branch");
    return next;
}

} // namespace

// Gives back what the slot holds but leaves the slot in the map, where a late NOTIFY can still
// match it by Call-ID and local tag. The pointers become null, so a second call releases nothing
// twice.
void Endpoint::Impl::releaseSubscription(SubscriptionSlot& slot)
{
    loop.cancelTimer(slot.refreshTimer);
    slot.refreshTimer = 0;
    forgetCredentials(slot.callId);
    for (belle_sip_object_t** held :
         {(belle_sip_object_t**)&slot.tx, (belle_sip_object_t**)&slot.initial, (belle_sip_object_t**)&slot.dialog})
        if (*held) {
            belle_sip_object_unref(*held);
            *held = nullptr;
        }
}

// Builds the first SUBSCRIBE, stores its slot and sends it through sendHooked. On every error
// return no slot remains and idOut is not written; the id is handed out only after the send was
// accepted.
Status Endpoint::Impl::startSubscription(const SubscriptionConfig& config, SubscriptionListener* listener, int* idOut)
{
    if (destroyed)
        return Status::InvalidOperation;
    const int index = resolveAccount(config.account);
    if (index < 0) {
        LOGE("subscription: no account %d", config.account);
        return Status::InvalidOperation;
    }
    if (config.event.isEmpty())
        return Status::InvalidArgument;
    const AccountSlot& account = accounts[index];
    SipRef<belle_sip_uri_t> target(belle_sip_uri_parse(unbracketed(config.to).toUtf8().constData()));
    if (!target) {
        LOGE("subscription: invalid target %@", config.to);
        return Status::InvalidRequestUri;
    }
    // Chosen here and kept as slot.localTag: the notifier sends it back as the To tag, by which
    // onNotify recognises a NOTIFY whose dialog the slot does not hold yet.
    const QString tag = randomToken(10);
    SipRef<belle_sip_header_from_t> from(
        belle_sip_header_from_create2(account.cfg.id.toUtf8().constData(), tag.toUtf8().constData()));
    SipRef<belle_sip_header_to_t> to(belle_sip_header_to_create2(config.to.toUtf8().constData(), nullptr));
    if (!from || !to) {
        LOGE("subscription: invalid From %@ or To %@", account.cfg.id, config.to);
        return Status::InvalidArgument;
    }
    belle_sip_header_call_id_t* callId = belle_sip_provider_create_call_id(provider);
    const QString callIdText = text(belle_sip_header_call_id_get_call_id(callId));
    belle_sip_request_t* request
        = belle_sip_request_create(target.get(), "SUBSCRIBE", callId, belle_sip_header_cseq_create(20, "SUBSCRIBE"),
                                   from.get(), to.get(), belle_sip_header_via_new(), 70);
    auto* message = BELLE_SIP_MESSAGE(request);
    belle_sip_message_add_header(message,
                                 BELLE_SIP_HEADER(belle_sip_header_event_create(config.event.toUtf8().constData())));
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(belle_sip_header_expires_create(config.expiresSec)));
    const QString accept = config.accept.isEmpty() ? defaultAccept(config.event) : config.accept;
    if (!accept.isEmpty())
        belle_sip_message_add_header(message, belle_sip_header_create("Accept", accept.toUtf8().constData()));
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(makeContact(account.cfg, account.user)));
    belle_sip_message_add_header(message, userAgentHeader());
    addRouteHeaders(request, requestRoutes(account.cfg));
    for (const auto& h : config.headers)
        belle_sip_message_add_header(
            message, belle_sip_header_create(h.first.toUtf8().constData(), h.second.toUtf8().constData()));

    const int id = nextSubscriptionId++;
    // The slot must exist before sendHooked is called, because both callbacks look it up by id.
    SubscriptionSlot& slot = subscriptions[id];
    slot.id = id;
    slot.cfg = config;
    // The resolved index replaces the caller's account number, since sendSubscribe indexes
    // accounts with it.
    slot.cfg.account = index;
    // A shared atomic pointer: endSubscription swaps it for null, which detaches the listener in
    // one step for everyone who shares it.
    slot.listener = std::make_shared<std::atomic<SubscriptionListener*>>(listener);
    slot.callId = callIdText;
    slot.localTag = tag;
    // The slot's own reference, kept as the template from which sendRefresh builds requests in a
    // confirmed dialog.
    slot.initial = BELLE_SIP_REQUEST(belle_sip_object_ref(request));
    // The subscription can be over before the first callback runs; it then sends nothing and
    // reports success, as there is no error to tell. A failure given to the second callback is
    // treated like a 503 answer, which terminates the slot and tells the listener.
    const Status sent = sendHooked(
        request,
        [this, id, request] {
            auto it = subscriptions.find(id);
            if (it == subscriptions.end() || it->second.ending || it->second.state == SubscriptionState::Terminated) {
                LOGI("subscription %d ended before its SUBSCRIBE went out", id);
                return Status::Success;
            }
            return sendSubscribe(it->second, request, true);
        },
        [this, id](Status) { onSubscribeAnswer(id, 503, QStringLiteral("SUBSCRIBE could not be sent"), 0); });
    // The caller learns of this failure from the returned status, so the slot is erased at once
    // and does not linger.
    if (!ok(sent)) {
        LOGE("SUBSCRIBE %@ could not be sent", config.event);
        releaseSubscription(slot);
        subscriptions.erase(id);
        return Status::Unknown;
    }
    if (idOut)
        *idOut = id;
    LOGI("SUBSCRIBE %@ %d sent to %@ (%@)", config.event, id, config.to, callIdText);
    return Status::Success;
}

// Sends the request in a new client transaction, which becomes the slot's current one. Answers are
// matched against slot.tx, so a late answer to the replaced transaction no longer finds the
// subscription. The slot changes only after the send succeeded: on failure the new references are
// given back and the old transaction and dialog stay.
Status Endpoint::Impl::sendSubscribe(SubscriptionSlot& slot, belle_sip_request_t* request, bool newDialog)
{
    belle_sip_client_transaction_t* tx = belle_sip_provider_create_client_transaction(provider, request);
    // This reference, like the dialog's below, passes to the slot once the request is out.
    belle_sip_object_ref(tx);
    belle_sip_dialog_t* dialog = nullptr;
    // Made before the answer so that a NOTIFY overtaking the 2xx finds its dialog.
    if (newDialog)
        if ((dialog = belle_sip_provider_create_dialog(provider, BELLE_SIP_TRANSACTION(tx))))
            belle_sip_object_ref(dialog);
    // A first SUBSCRIBE goes to the account's proxy or registrar; later ones follow their Route
    // headers.
    belle_sip_uri_t* route = newDialog ? outboundRoute(requestRoutes(accounts[slot.cfg.account].cfg)) : nullptr;
    if (belle_sip_client_transaction_send_request_to(tx, route) != 0) {
        if (dialog)
            belle_sip_object_unref(dialog);
        belle_sip_object_unref(tx);
        return Status::Unknown;
    }
    if (slot.tx)
        belle_sip_object_unref(slot.tx);
    slot.tx = tx;
    // True for the first SUBSCRIBE and for its repeat with credentials. A refresh leaves
    // slot.dialog as it is.
    if (newDialog) {
        if (slot.dialog)
            belle_sip_object_unref(slot.dialog);
        slot.dialog = dialog;
    }
    return Status::Success;
}

// Sends the next SUBSCRIBE of a subscription; expires 0 ends it. A confirmed dialog makes the
// request from the first one; otherwise the last request is cloned, provided the state has moved
// past Sent. When neither is possible, as when unsubscribing before any answer or NOTIFY came,
// nothing is sent and the result is Busy.
Status Endpoint::Impl::sendRefresh(SubscriptionSlot& slot, int expires)
{
    belle_sip_request_t* request = nullptr;
    if (slot.dialog && belle_sip_dialog_get_state(slot.dialog) == BELLE_SIP_DIALOG_CONFIRMED)
        request = belle_sip_dialog_create_request_from(slot.dialog, slot.initial);
    else if (slot.tx && slot.state != SubscriptionState::Sent)
        request = nextInDialog(belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(slot.tx)));
    if (!request) {
        LOGW("subscription %d: no SUBSCRIBE can be made in its dialog", slot.id);
        return Status::Busy;
    }
    setExpires(request, expires);
    // Credentials the last challenge asked for, so that a server keeping its nonce takes them at once.
    addStoredCredentials(request);
    // Each refresh may answer one challenge of its own. The repeat with credentials goes straight
    // to sendSubscribe, so it does not clear the flag again.
    slot.challengeAnswered = false;
    return sendSubscribe(slot, request, false);
}

void Endpoint::Impl::retryRefresh(SubscriptionSlot& slot)
{
    const int id = slot.id;
    loop.cancelTimer(slot.refreshTimer);
    // bounded(200) gives 0 to 199, so the wait is 100 to 299 ms. The random part keeps two sides
    // that collided from meeting again in step.
    const int delayMs = 100 + int(QRandomGenerator::global()->bounded(200));
    LOGI("subscription %d: refresh met a request of the notifier, again in %d ms", id, delayMs);
    slot.refreshTimer = loop.startTimer(delayMs, [this, id] {
        auto it = subscriptions.find(id);
        if (it == subscriptions.end() || it->second.state == SubscriptionState::Terminated)
            return;
        it->second.refreshTimer = 0;
        // A subscription that is ending repeats its 0; sending the configured expiry here would
        // renew it. A refresh that cannot be sent is handled as a 500 answer and terminates the
        // slot.
        if (!ok(sendRefresh(it->second, it->second.ending ? 0 : it->second.cfg.expiresSec)))
            onSubscribeAnswer(id, 500, QStringLiteral("Refresh not sent"), 0);
    });
}

// Replaces any pending timer, so that one refresh is due at a time. The id must be in the map
// already, because the lookup by operator[] would create an empty slot for an unknown one. The
// listener gets the delay in seconds and the loop in milliseconds: 540 becomes 540000.
void Endpoint::Impl::scheduleSubscriptionRefresh(int id, int expires)
{
    SubscriptionSlot& slot = subscriptions[id];
    loop.cancelTimer(slot.refreshTimer);
    const int delay = refreshDelayFor(slot.cfg.refreshDelay, expires);
    LOGV("Will refresh in %d seconds", delay);
    notifySubscription(id, [id, delay](SubscriptionListener& l) { l.onRefreshScheduled(id, delay); });
    slot.refreshTimer = loop.startTimer(delay * 1000, [this, id] {
        auto it = subscriptions.find(id);
        // The subscription may have ended while the timer ran. One that is ending has its own
        // SUBSCRIBE with expiry 0 under way, and a refresh would undo it.
        if (it == subscriptions.end() || it->second.ending || it->second.state == SubscriptionState::Terminated)
            return;
        it->second.refreshTimer = 0;
        LOGI("subscription %d: refreshing", id);
        if (!ok(sendRefresh(it->second, it->second.cfg.expiresSec)))
            onSubscribeAnswer(id, 500, QStringLiteral("Refresh not sent"), 0);
    });
}

// Returns false when the transaction belongs to no subscription, so that the caller can try other
// owners. Otherwise it deals with a collision and a challenge here and passes any other final
// answer to onSubscribeAnswer.
bool Endpoint::Impl::onSubscribeResponse(belle_sip_client_transaction_t* tx, belle_sip_response_t* response)
{
    auto it = std::find_if(subscriptions.begin(), subscriptions.end(), [tx](auto& s) { return s.second.tx == tx; });
    if (it == subscriptions.end())
        return false;
    SubscriptionSlot& slot = it->second;
    const int code = belle_sip_response_get_status_code(response);
    // A provisional answer changes nothing: the final one is still to come on the same
    // transaction.
    if (code < 200)
        return true;
    // Only for refreshes. In state Sent a 491 goes on to onSubscribeAnswer and ends the
    // subscription like any other error.
    if (code == 491 && slot.state != SubscriptionState::Sent) {
        // Our refresh met the notifier's NOTIFY in the dialog (RFC 3261 14.1): try again shortly.
        retryRefresh(slot);
        return true;
    }
    // One attempt for each SUBSCRIBE: a 401 is answered with credentials, and a second 401 to that
    // repeat skips this block and terminates the subscription with 401. The same happens when no
    // credentials are found or the repeat cannot be sent.
    if ((code == 401 || code == 407) && !slot.challengeAnswered) {
        // Answered here for every SUBSCRIBE: belle-sip ends the dialog of a challenged one.
        slot.challengeAnswered = true;
        // A repeat of the first SUBSCRIBE needs a new dialog and the account's route; a repeat of
        // a refresh keeps the slot's dialog.
        const bool first = slot.state == SubscriptionState::Sent;
        if (belle_sip_request_t* retry = requestWithCredentials(tx)) {
            if (ok(sendSubscribe(slot, retry, first))) {
                LOGI("subscription %d: sent again with credentials", slot.id);
                return true;
            }
            LOGE("subscription %d: SUBSCRIBE with credentials could not be sent", slot.id);
        } else {
            LOGW("subscription %d: challenge %d not answered", slot.id, code);
        }
    }
    slot.challengeAnswered = false;
    onSubscribeAnswer(slot.id, code, text(belle_sip_response_get_reason_phrase(response)),
                      grantedExpires(response, belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(tx))));
    return true;
}

// Ends the subscription as an error answer would. The expiry is 0 because nothing was granted.
bool Endpoint::Impl::onSubscribeFailure(belle_sip_client_transaction_t* tx, int code, const QString& reason)
{
    auto it = std::find_if(subscriptions.begin(), subscriptions.end(), [tx](auto& s) { return s.second.tx == tx; });
    if (it == subscriptions.end())
        return false;
    onSubscribeAnswer(it->first, code, reason, 0);
    return true;
}

// Takes the final outcome of a SUBSCRIBE, whether it came from the notifier or was made up here
// for a failed send. A 2xx keeps a live subscription going; an error terminates it, and so does
// the 2xx to the SUBSCRIBE that unsubscribes. Status 0 counts as an error too: endSubscription
// passes it when it could send nothing.
void Endpoint::Impl::onSubscribeAnswer(int id, int status, const QString& reason, int expires)
{
    auto it = subscriptions.find(id);
    if (it == subscriptions.end())
        return;
    SubscriptionSlot& slot = it->second;
    const bool success = status >= 200 && status < 300;
    LOGI("subscription %d: answer %d %@", id, status, reason);
    if (success && !slot.ending && slot.state != SubscriptionState::Terminated) {
        // A NOTIFY that overtook this answer may have moved the state past Sent already. The 2xx
        // then only sets the refresh timer and does not turn Active back into Accepted.
        const bool first = slot.state == SubscriptionState::Sent;
        if (first)
            slot.state = SubscriptionState::Accepted;
        // With 0, or the -1 of grantedExpires, no refresh is scheduled.
        if (expires > 0)
            scheduleSubscriptionRefresh(id, expires);
        // Refresh answers change nothing the engine follows.
        if (first)
            notifySubscription(id, [id, state = slot.state, status, reason](SubscriptionListener& l) {
                l.onSubscriptionState(id, state, status, reason);
            });
        return;
    }
    // Read before the state is overwritten, so that an end already reported, for example by a
    // terminating NOTIFY, is not reported again.
    const bool wasTerminated = slot.state == SubscriptionState::Terminated;
    slot.state = SubscriptionState::Terminated;
    releaseSubscription(slot);
    loop.startTimer(kLingerMs, [this, id] {
        auto s = subscriptions.find(id);
        if (s != subscriptions.end() && s->second.state == SubscriptionState::Terminated)
            subscriptions.erase(s);
    });
    if (!wasTerminated)
        notifySubscription(id, [id, status, reason](SubscriptionListener& l) {
            l.onSubscriptionState(id, SubscriptionState::Terminated, status, reason);
        });
}

// A NOTIFY that overtook the 2xx finds no dialog of ours confirmed: belle-sip makes one of its own
// from it, and the 2xx then confirms that one, not the early one made when the SUBSCRIBE went out.
// The refreshes must go in the confirmed one, or the notifier takes them for new subscriptions.
void Endpoint::Impl::adoptNotifyDialog(SubscriptionSlot& slot, belle_sip_dialog_t* dialog)
{
    if (!dialog || slot.dialog == dialog || slot.state == SubscriptionState::Terminated)
        return;
    // A confirmed dialog stays: a NOTIFY that arrives in another one, as after a forked SUBSCRIBE,
    // does not move the refreshes there.
    if (slot.dialog && belle_sip_dialog_get_state(slot.dialog) == BELLE_SIP_DIALOG_CONFIRMED)
        return;
    belle_sip_object_ref(dialog);
    if (slot.dialog)
        belle_sip_object_unref(slot.dialog);
    slot.dialog = dialog;
    LOGI("subscription %d: NOTIFY came before the answer, in a dialog of its own, which the subscription takes",
         slot.id);
}

// Finds the subscription, answers 200, then takes over the state that the NOTIFY names. False
// means that no subscription matched and that the request is still unanswered, which leaves the
// answer to the caller.
bool Endpoint::Impl::onNotify(belle_sip_request_t* request, belle_sip_dialog_t* dialog,
                              belle_sip_server_transaction_t* tx)
{
    auto* message = BELLE_SIP_MESSAGE(request);
    auto* callIdHeader = belle_sip_message_get_header_by_type(message, belle_sip_header_call_id_t);
    auto* toHeader = belle_sip_message_get_header_by_type(message, belle_sip_header_to_t);
    const QString callId = callIdHeader ? text(belle_sip_header_call_id_get_call_id(callIdHeader)) : QString();
    const QString toTag = toHeader ? text(belle_sip_header_to_get_tag(toHeader)) : QString();
    int id = 0;
    // The dialog alone is not enough: a NOTIFY ahead of the 2xx comes in a dialog unknown to the
    // slot, and Call-ID with our tag identifies it then.
    for (auto& [sid, s] : subscriptions)
        if ((dialog && s.dialog == dialog) || (s.callId == callId && !toTag.isEmpty() && s.localTag == toTag))
            id = sid;
    if (!id)
        return false;
    SubscriptionSlot& slot = subscriptions[id];
    adoptNotifyDialog(slot, dialog);
    NotifyInfo info;
    IncomingRequest in = describe(request);
    info.contentType = in.contentType;
    info.body = in.body;
    info.headers = in.headers;
    info.raw = in.raw;
    if (auto* state = belle_sip_message_get_header_by_type(message, belle_sip_header_subscription_state_t)) {
        info.subscriptionState = text(belle_sip_header_subscription_state_get_state(state));
        info.expires = belle_sip_header_subscription_state_get_expires(state);
        info.reason = text(belle_sip_header_subscription_state_get_reason(state));
    }
    // Sent for a slot that is already Terminated too, since a notifier without an answer would
    // repeat its last NOTIFY.
    answer(request, tx, 200);
    // A missing or unknown Subscription-State leaves the state unchanged.
    SubscriptionState next = slot.state;
    if (info.subscriptionState == QLatin1String("active"))
        next = SubscriptionState::Active;
    else if (info.subscriptionState == QLatin1String("pending"))
        next = SubscriptionState::Pending;
    else if (info.subscriptionState == QLatin1String("terminated"))
        next = SubscriptionState::Terminated;
    const bool changed = next != slot.state;
    const bool wasTerminated = slot.state == SubscriptionState::Terminated;
    slot.state = next;
    LOGI("subscription %d: NOTIFY %@", id, info.subscriptionState);
    if (next == SubscriptionState::Terminated && !wasTerminated) {
        releaseSubscription(slot);
        loop.startTimer(kLingerMs, [this, id] { subscriptions.erase(id); });
    }
    // The listener gets the content first and the new state after it, so it has the last body
    // before it hears of the end. Status 0 marks a change that came from a NOTIFY and not from an
    // answer.
    if (!wasTerminated)
        notifySubscription(id, [id, info, next, changed](SubscriptionListener& l) {
            l.onNotify(id, info);
            if (changed)
                l.onSubscriptionState(id, next, 0, info.reason);
        });
    return true;
}

// Detaches the listener, then asks the notifier to end the subscription with expiry 0. If that
// cannot be sent, the slot is terminated locally and the result is still Success. An unknown or
// terminated id gives NotFound and leaves the caller's listener pointer as it was.
Status Endpoint::Impl::endSubscription(int id, SubscriptionListener** listener)
{
    auto it = subscriptions.find(id);
    if (it == subscriptions.end() || it->second.state == SubscriptionState::Terminated)
        return Status::NotFound;
    SubscriptionSlot& slot = it->second;
    // The caller reports the end itself: the listener hears nothing after unsubscribe returned.
    *listener = slot.listener ? slot.listener->exchange(nullptr) : nullptr;
    // Set before anything is sent: from here on a 2xx terminates the slot, and a retry after a 491
    // sends 0 again.
    slot.ending = true;
    loop.cancelTimer(slot.refreshTimer);
    slot.refreshTimer = 0;
    if (!ok(sendRefresh(slot, 0))) {
        onSubscribeAnswer(id, 0, QStringLiteral("Unsubscribed"), 0);
        return Status::Success;
    }
    LOGI("subscription %d: unsubscribing", id);
    return Status::Success;
}

Status Endpoint::subscribe(const SubscriptionConfig& config, SubscriptionListener* listener, int* id)
{
    Status result = Status::InvalidOperation;
    d->loop.callFor(result, [&] { result = d->startSubscription(config, listener, id); });
    return result;
}

// Detaches the listener on the loop, waits for callbacks already running, and then reports the end
// itself on the caller's thread. If the wait fails, that is logged and the report is made all the
// same. Without a listener to hand back, as for an unknown id, nothing is reported.
Status Endpoint::unsubscribe(int id)
{
    Status result = Status::InvalidOperation;
    SubscriptionListener* listener = nullptr;
    d->loop.callFor(result, [&] { result = d->endSubscription(id, &listener); });
    // A callback that already started is over once this returns.
    if (listener && !d->events.waitIdle())
        LOGE("subscription %d: ended during a long callback", id);
    if (ok(result) && listener)
        listener->onSubscriptionState(id, SubscriptionState::Terminated, 0, QStringLiteral("Unsubscribed"));
    return result;
}

} // namespace stack
