#include "stack/EndpointPrivate.h"

#include "core/Log.h"

namespace stack {

namespace {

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

QString bare(const QString& uri)
{
    QString u = uri.trimmed();
    if (u.startsWith(QLatin1Char('<')) && u.endsWith(QLatin1Char('>')))
        u = u.mid(1, u.size() - 2);
    return u;
}

// A finished subscription stays this long to answer its last NOTIFY.
constexpr int kLingerMs = 32000;

} // namespace

void Endpoint::Impl::releaseSubscription(SubscriptionSlot& slot)
{
    loop.cancelTimer(slot.refreshTimer);
    slot.refreshTimer = 0;
    if (slot.refresher) {
        belle_sip_refresher_stop(slot.refresher);
        belle_sip_object_unref(slot.refresher);
        slot.refresher = nullptr;
    }
    if (slot.dialog) {
        belle_sip_object_unref(slot.dialog);
        slot.dialog = nullptr;
    }
}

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
    SipRef<belle_sip_uri_t> target(belle_sip_uri_parse(bare(config.to).toUtf8().constData()));
    if (!target) {
        LOGE("subscription: invalid target %@", config.to);
        return Status::InvalidRequestUri;
    }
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
    belle_sip_message_add_header(message, belle_sip_header_create("User-Agent", cfg.userAgent.toUtf8().constData()));
    addRouteHeaders(request, account.cfg);
    for (const auto& h : config.headers)
        belle_sip_message_add_header(
            message, belle_sip_header_create(h.first.toUtf8().constData(), h.second.toUtf8().constData()));

    const int id = nextSubscriptionId++;
    SubscriptionSlot& slot = subscriptions[id];
    slot.id = id;
    slot.cfg = config;
    slot.cfg.account = index;
    slot.listener = std::make_shared<std::atomic<SubscriptionListener*>>(listener);
    slot.callId = callIdText;
    slot.localTag = tag;
    const Status sent = sendHooked(
        request, [this, id, request] { return sendSubscribe(id, request); },
        [this, id](Status) { onSubscribeAnswer(id, 503, "SUBSCRIBE could not be sent"); });
    if (!ok(sent)) {
        subscriptions.erase(id);
        return sent;
    }
    if (idOut)
        *idOut = id;
    LOGI("SUBSCRIBE %@ %d sent to %@ (%@)", config.event, id, config.to, callIdText);
    return Status::Success;
}

Status Endpoint::Impl::sendSubscribe(int id, belle_sip_request_t* request)
{
    auto it = subscriptions.find(id);
    if (it == subscriptions.end() || it->second.ending || it->second.state == SubscriptionState::Terminated) {
        LOGI("subscription %d ended before its SUBSCRIBE went out", id);
        return Status::Success;
    }
    SubscriptionSlot& slot = it->second;
    belle_sip_client_transaction_t* tx = belle_sip_provider_create_client_transaction(provider, request);
    SipRef<belle_sip_dialog_t> dialog(belle_sip_provider_create_dialog(provider, BELLE_SIP_TRANSACTION(tx)));
    if (belle_sip_client_transaction_send_request_to(tx, outboundRoute(accounts[slot.cfg.account].cfg)) != 0) {
        LOGE("SUBSCRIBE %@ could not be sent", slot.cfg.event);
        return Status::Unknown;
    }
    belle_sip_refresher_t* refresher = belle_sip_client_transaction_create_refresher(tx);
    if (!refresher) {
        LOGE("SUBSCRIBE %@: no refresher", slot.cfg.event);
        return Status::Unknown;
    }
    belle_sip_refresher_enable_manual_mode(refresher, 1);
    slot.refresher = refresher;
    if ((slot.dialog = dialog))
        belle_sip_object_ref(slot.dialog);
    belle_sip_refresher_set_listener(
        refresher,
        [](belle_sip_refresher_t* r, void* ctx, unsigned int status, const char* reason, int willRetry) {
            auto* impl = static_cast<Endpoint::Impl*>(ctx);
            (void)willRetry;
            for (auto& [sid, s] : impl->subscriptions)
                if (s.refresher == r) {
                    impl->onSubscribeAnswer(sid, status, reason);
                    return;
                }
        },
        this);
    return Status::Success;
}

void Endpoint::Impl::scheduleSubscriptionRefresh(int id, int expires)
{
    SubscriptionSlot& slot = subscriptions[id];
    loop.cancelTimer(slot.refreshTimer);
    int delay = slot.cfg.refreshDelay ? slot.cfg.refreshDelay(expires) : defaultRefreshDelay(expires);
    if (delay <= 0)
        delay = 1;
    notifySubscription(id, [id, delay](SubscriptionListener& l) { l.onRefreshScheduled(id, delay); });
    slot.refreshTimer = loop.startTimer(delay * 1000, [this, id] {
        auto it = subscriptions.find(id);
        if (it == subscriptions.end() || it->second.ending || !it->second.refresher)
            return;
        it->second.refreshTimer = 0;
        LOGI("subscription %d: refreshing", id);
        belle_sip_refresher_refresh(it->second.refresher, it->second.cfg.expiresSec);
    });
}

void Endpoint::Impl::onSubscribeAnswer(int id, unsigned status, const char* reason)
{
    auto it = subscriptions.find(id);
    if (it == subscriptions.end())
        return;
    SubscriptionSlot& slot = it->second;
    const bool success = status >= 200 && status < 300;
    LOGI("subscription %d: answer %u %s", id, status, reason ? reason : "");
    if (success && !slot.ending) {
        const int expires = belle_sip_refresher_get_expires(slot.refresher);
        const bool first = slot.state == SubscriptionState::Sent;
        if (first)
            slot.state = SubscriptionState::Accepted;
        if (expires > 0)
            scheduleSubscriptionRefresh(id, expires);
        // Refresh answers change nothing the engine follows.
        if (first)
            notifySubscription(id, [id, state = slot.state, status, why = text(reason)](SubscriptionListener& l) {
                l.onSubscriptionState(id, state, int(status), why);
            });
        return;
    }
    const bool wasTerminated = slot.state == SubscriptionState::Terminated;
    slot.state = SubscriptionState::Terminated;
    releaseSubscription(slot);
    loop.startTimer(kLingerMs, [this, id] {
        auto s = subscriptions.find(id);
        if (s != subscriptions.end() && s->second.state == SubscriptionState::Terminated)
            subscriptions.erase(s);
    });
    if (!wasTerminated)
        notifySubscription(id, [id, status, why = text(reason)](SubscriptionListener& l) {
            l.onSubscriptionState(id, SubscriptionState::Terminated, int(status), why);
        });
}

bool Endpoint::Impl::onNotify(belle_sip_request_t* request, belle_sip_dialog_t* dialog,
                              belle_sip_server_transaction_t* tx)
{
    auto* message = BELLE_SIP_MESSAGE(request);
    auto* callIdHeader = belle_sip_message_get_header_by_type(message, belle_sip_header_call_id_t);
    auto* toHeader = belle_sip_message_get_header_by_type(message, belle_sip_header_to_t);
    const QString callId = callIdHeader ? text(belle_sip_header_call_id_get_call_id(callIdHeader)) : QString();
    const QString toTag = toHeader ? text(belle_sip_header_to_get_tag(toHeader)) : QString();
    int id = 0;
    for (auto& [sid, s] : subscriptions)
        if ((dialog && s.dialog == dialog) || (s.callId == callId && !toTag.isEmpty() && s.localTag == toTag))
            id = sid;
    if (!id)
        return false;
    SubscriptionSlot& slot = subscriptions[id];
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
    answer(request, tx, 200);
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
    if (!wasTerminated)
        notifySubscription(id, [id, info, next, changed](SubscriptionListener& l) {
            l.onNotify(id, info);
            if (changed)
                l.onSubscriptionState(id, next, 0, info.reason);
        });
    return true;
}

Status Endpoint::Impl::endSubscription(int id, SubscriptionListener** listener)
{
    auto it = subscriptions.find(id);
    if (it == subscriptions.end() || it->second.state == SubscriptionState::Terminated)
        return Status::NotFound;
    SubscriptionSlot& slot = it->second;
    // The caller reports the end itself: the listener hears nothing after unsubscribe returned.
    *listener = slot.listener ? slot.listener->exchange(nullptr) : nullptr;
    slot.ending = true;
    loop.cancelTimer(slot.refreshTimer);
    slot.refreshTimer = 0;
    if (!slot.refresher || belle_sip_refresher_refresh(slot.refresher, 0) != 0) {
        onSubscribeAnswer(id, 0, "Unsubscribed");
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
