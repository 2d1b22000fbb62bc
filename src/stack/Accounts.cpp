#include "stack/EndpointPrivate.h"

#include "core/Log.h"

namespace stack {

namespace {

struct UriParts {
    QString user;
    QString host;
    bool valid = false;
};

UriParts partsOf(const QString& address)
{
    UriParts parts;
    belle_sip_header_address_t* parsed = belle_sip_header_address_parse(address.toUtf8().constData());
    if (!parsed) {
        QString bare = address.trimmed();
        if (!bare.startsWith(QLatin1Char('<')))
            bare = QLatin1Char('<') + bare + QLatin1Char('>');
        parsed = belle_sip_header_address_parse(bare.toUtf8().constData());
    }
    if (!parsed)
        return parts;
    belle_sip_object_ref(parsed);
    if (belle_sip_uri_t* uri = belle_sip_header_address_get_uri(parsed)) {
        parts.user = text(belle_sip_uri_get_user(uri));
        parts.host = text(belle_sip_uri_get_host(uri));
        parts.valid = true;
    }
    belle_sip_object_unref(parsed);
    return parts;
}

QString bareUri(const QString& route)
{
    QString uri = route.trimmed();
    if (uri.startsWith(QLatin1Char('<')) && uri.endsWith(QLatin1Char('>')))
        uri = uri.mid(1, uri.size() - 2);
    return uri;
}

void applyParams(belle_sip_parameters_t* target, const QString& params)
{
    for (const QString& piece : params.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        int eq = piece.indexOf(QLatin1Char('='));
        QString name = (eq < 0 ? piece : piece.left(eq)).trimmed();
        if (name.isEmpty())
            continue;
        belle_sip_parameters_set_parameter(target, name.toUtf8().constData(),
                                           eq < 0 ? nullptr : piece.mid(eq + 1).trimmed().toUtf8().constData());
    }
}

// Codes cast from other numbers than the enumerators would pick no defined behaviour.
bool knownCodes(const AccountConfig& config)
{
    const auto in = [](auto value, int low, int high) { return int(value) >= low && int(value) <= high; };
    return in(config.prack, 0, 2) && in(config.useSrtp, 0, 2) && in(config.srtpSecureSignaling, 0, 2);
}

Status checkAccount(const AccountConfig& config, UriParts* id)
{
    *id = partsOf(config.id);
    if (!id->valid) {
        LOGE("invalid SIP URL '%@' in local id argument", config.id);
        return Status::InvalidArgument;
    }
    if (!config.registrarUri.isEmpty()
        && !SipRef<belle_sip_uri_t>(belle_sip_uri_parse(bareUri(config.registrarUri).toUtf8().constData()))) {
        LOGE("invalid SIP URL '%@' in registrar argument", config.registrarUri);
        return Status::InvalidRequestUri;
    }
    if (!knownCodes(config)) {
        LOGE("account %@: PRACK %d, SRTP %d or secure signalling %d out of range", config.id, int(config.prack),
             int(config.useSrtp), int(config.srtpSecureSignaling));
        return Status::InvalidArgument;
    }
    return Status::Success;
}

} // namespace

bool Endpoint::Impl::validIndex(int index) const
{
    return index >= 0 && index < int(accounts.size()) && accounts[index].used;
}

int Endpoint::Impl::resolveAccount(int index) const
{
    if (index == -1)
        index = defaultAccount;
    return validIndex(index) ? index : -1;
}

QString Endpoint::Impl::markedTag(const QString& tag) const
{
    const int version = cfg.registerTagMarkerVersion;
    LOGV("ataga set to %d, from (%@)", version, tag);
    if (version == 0 || tag.contains(QLatin1String("ataga")))
        return tag;
    QString marked = (tag + QString::asprintf("ataga%02d", version)).left(255);
    LOGV("ataga set to %d (%@)", version, tag);
    return marked;
}

int Endpoint::Impl::accountForUri(const QString& uri) const
{
    UriParts parts = partsOf(uri);
    if (parts.valid) {
        for (int i = 0; i < int(accounts.size()); ++i)
            if (accounts[i].used && accounts[i].user == parts.user
                && accounts[i].domain.compare(parts.host, Qt::CaseInsensitive) == 0)
                return i;
        for (int i = 0; i < int(accounts.size()); ++i)
            if (accounts[i].used && accounts[i].user == parts.user)
                return i;
    }
    return validIndex(defaultAccount) ? defaultAccount : -1;
}

belle_sip_uri_t* Endpoint::Impl::outboundRoute(const AccountConfig& config) const
{
    if (config.proxies.isEmpty())
        return nullptr;
    return belle_sip_uri_parse(bareUri(config.proxies.first()).toUtf8().constData());
}

void Endpoint::Impl::addRouteHeaders(belle_sip_request_t* request, const AccountConfig& config) const
{
    for (const QString& proxy : config.proxies.mid(0, 8)) {
        const SipRef<belle_sip_header_address_t> address(belle_sip_header_address_parse(
            (QLatin1Char('<') + bareUri(proxy) + QLatin1Char('>')).toUtf8().constData()));
        if (!address) {
            LOGE("invalid proxy route %@ left out", proxy);
            continue;
        }
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(request),
                                     BELLE_SIP_HEADER(belle_sip_header_route_create(address)));
    }
}

belle_sip_header_contact_t* Endpoint::Impl::makeContact(const AccountConfig& config, const QString& user) const
{
    QString uri = user.isEmpty() ? QStringLiteral("sip:127.0.0.1") : QStringLiteral("sip:%1@127.0.0.1").arg(user);
    const SipRef<belle_sip_header_address_t> address(
        belle_sip_header_address_parse((QLatin1Char('<') + uri + QLatin1Char('>')).toUtf8().constData()));
    belle_sip_header_contact_t* contact = belle_sip_header_contact_create(address);
    belle_sip_header_contact_set_automatic(contact, 1);
    if (!config.contactUriParams.isEmpty())
        applyParams(BELLE_SIP_PARAMETERS(belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(contact))),
                    config.contactUriParams);
    applyParams(BELLE_SIP_PARAMETERS(contact), config.contactParams);
    return contact;
}

void Endpoint::Impl::answerAuth(belle_sip_auth_event_t* event)
{
    if (belle_sip_auth_event_get_mode(event) != BELLE_SIP_AUTH_MODE_HTTP_DIGEST)
        return;
    const QString realm = text(belle_sip_auth_event_get_realm(event));
    const QString user = text(belle_sip_auth_event_get_username(event));
    const QString domain = text(belle_sip_auth_event_get_domain(event));
    for (int i = 0; i < int(accounts.size()); ++i) {
        const AccountSlot& slot = accounts[i];
        if (!slot.used || slot.user != user || slot.domain.compare(domain, Qt::CaseInsensitive) != 0)
            continue;
        const QString registrarHost = partsOf(slot.cfg.registrarUri).host;
        for (const Credential& cred : slot.cfg.credentials) {
            const bool any = cred.realm.isEmpty() || cred.realm == QLatin1String("*");
            const bool match = any
                ? (realm.compare(slot.domain, Qt::CaseInsensitive) == 0
                   || (!registrarHost.isEmpty() && realm.compare(registrarHost, Qt::CaseInsensitive) == 0))
                : realm == cred.realm;
            if (!match)
                continue;
            belle_sip_auth_event_set_username(
                event, (cred.username.isEmpty() ? slot.user : cred.username).toUtf8().constData());
            belle_sip_auth_event_set_passwd(event, cred.password.toUtf8().constData());
            LOGI("digest challenge of realm %@ answered for account %d", realm, i);
            return;
        }
    }
    LOGW("digest challenge of realm %@ for %@@%@ not answered: no account of that realm or domain", realm, user,
         domain);
}

void Endpoint::Impl::releaseRefresher(AccountSlot& slot)
{
    loop.cancelTimer(slot.refreshTimer);
    slot.refreshTimer = 0;
    slot.refreshAtMs = 0;
    if (slot.refresher) {
        belle_sip_refresher_stop(slot.refresher);
        belle_sip_object_unref(slot.refresher);
        slot.refresher = nullptr;
    }
    slot.unregistering = false;
}

Status Endpoint::Impl::startRegistration(int index)
{
    AccountSlot& slot = accounts[index];
    if (slot.cfg.registrarUri.isEmpty()) {
        LOGE("account %d has no registrar", index);
        return Status::InvalidOperation;
    }
    if (slot.refresher && !slot.unregistering) {
        loop.cancelTimer(slot.refreshTimer);
        slot.refreshTimer = 0;
        return belle_sip_refresher_refresh(slot.refresher, slot.cfg.regTimeoutSec) == 0 ? Status::Success
                                                                                        : Status::Unknown;
    }
    releaseRefresher(slot);
    belle_sip_uri_t* requestUri = belle_sip_uri_parse(bareUri(slot.cfg.registrarUri).toUtf8().constData());
    if (!requestUri) {
        LOGE("invalid SIP URL '%@' in registrar argument", slot.cfg.registrarUri);
        return Status::InvalidRequestUri;
    }
    belle_sip_header_from_t* from
        = belle_sip_header_from_create2(slot.cfg.id.toUtf8().constData(), slot.fromTag.toUtf8().constData());
    belle_sip_header_to_t* to = belle_sip_header_to_create2(slot.cfg.id.toUtf8().constData(), nullptr);
    if (!from || !to) {
        belle_sip_object_unref(belle_sip_object_ref(requestUri));
        LOGE("invalid SIP URL '%@' in local id argument", slot.cfg.id);
        return Status::InvalidArgument;
    }
    belle_sip_request_t* request = belle_sip_request_create(
        requestUri, "REGISTER", belle_sip_provider_create_call_id(provider),
        belle_sip_header_cseq_create(20, "REGISTER"), from, to, belle_sip_header_via_new(), 70);
    auto* message = BELLE_SIP_MESSAGE(request);
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(makeContact(slot.cfg, slot.user)));
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(belle_sip_header_expires_create(slot.cfg.regTimeoutSec)));
    belle_sip_message_add_header(message, belle_sip_header_create("User-Agent", cfg.userAgent.toUtf8().constData()));
    addRouteHeaders(request, slot.cfg);
    for (const auto& h : slot.cfg.registerHeaders)
        belle_sip_message_add_header(
            message, belle_sip_header_create(h.first.toUtf8().constData(), h.second.toUtf8().constData()));
    auto failed = [this, index](Status) {
        AccountSlot& s = accounts[index];
        s.statusCode = 503;
        s.reason = QStringLiteral("REGISTER could not be sent");
        RegistrationInfo info;
        info.statusCode = s.statusCode;
        info.reason = s.reason;
        notify([index, info](EndpointListener& l) { l.onRegistrationState(index, info); });
    };
    return sendHooked(
        request, [this, index, request] { return sendRegister(index, request); }, failed);
}

Status Endpoint::Impl::sendRegister(int index, belle_sip_request_t* request)
{
    AccountSlot& slot = accounts[index];
    if (!slot.used || slot.refresher || destroyed) {
        LOGI("account %d: REGISTER dropped, the account changed before it went out", index);
        return Status::Success;
    }
    belle_sip_client_transaction_t* tx = belle_sip_provider_create_client_transaction(provider, request);
    belle_sip_uri_t* route = outboundRoute(slot.cfg);
    if (belle_sip_client_transaction_send_request_to(tx, route) != 0) {
        LOGE("account %d: REGISTER could not be sent", index);
        return Status::Unknown;
    }
    slot.refresher = belle_sip_client_transaction_create_refresher(tx);
    if (!slot.refresher) {
        LOGE("account %d: no registration refresher", index);
        return Status::Unknown;
    }
    // The refresher reuses the first transaction's route for every later REGISTER without keeping
    // it alive (an unregistration over TLS crashed on the freed route): it lives with the refresher.
    if (route)
        belle_sip_object_data_set(BELLE_SIP_OBJECT(slot.refresher), "outbound-route", belle_sip_object_ref(route),
                                  belle_sip_object_unref);
    belle_sip_refresher_enable_manual_mode(slot.refresher, 1);
    if (slot.cfg.regRetryIntervalSec > 0)
        belle_sip_refresher_set_retry_after(slot.refresher, slot.cfg.regRetryIntervalSec * 1000);
    belle_sip_refresher_set_listener(
        slot.refresher,
        [](belle_sip_refresher_t* r, void* ctx, unsigned int status, const char* reason, int willRetry) {
            auto* impl = static_cast<Endpoint::Impl*>(ctx);
            // Challenges belle-sip answers itself never get here; a failure arrives with
            // willRetry set when belle-sip would try again much later.
            LOGV("registration answer %u, stack retry %d", status, willRetry);
            impl->onRegisterAnswer(-1, r, status, reason);
        },
        this);
    LOGI("account %d: REGISTER sent to %@ with From tag %@", index, slot.cfg.registrarUri, slot.fromTag);
    return Status::Success;
}

Status Endpoint::Impl::stopRegistration(int index, bool sendUnregister)
{
    AccountSlot& slot = accounts[index];
    if (!slot.refresher)
        return Status::Success;
    if (!sendUnregister) {
        releaseRefresher(slot);
        return Status::Success;
    }
    loop.cancelTimer(slot.refreshTimer);
    slot.refreshTimer = 0;
    slot.refreshAtMs = 0;
    slot.unregistering = true;
    if (belle_sip_refresher_refresh(slot.refresher, 0) != 0) {
        LOGE("account %d: unregistration could not be sent", index);
        releaseRefresher(slot);
        return Status::Unknown;
    }
    LOGI("account %d: unregistering", index);
    return Status::Success;
}

void Endpoint::Impl::scheduleRegisterRefresh(int index, int expires)
{
    AccountSlot& slot = accounts[index];
    loop.cancelTimer(slot.refreshTimer);
    int delay = expires - slot.cfg.regDelayBeforeRefreshSec;
    if (delay <= 0)
        delay = std::max(1, expires / 2);
    slot.refreshAtMs = QDateTime::currentMSecsSinceEpoch() + qint64(delay) * 1000;
    belle_sip_refresher_t* refresher = slot.refresher;
    slot.refreshTimer = loop.startTimer(delay * 1000, [this, index, refresher] {
        AccountSlot& s = accounts[index];
        if (!s.used || s.refresher != refresher || s.unregistering)
            return;
        s.refreshTimer = 0;
        LOGI("account %d: refreshing registration", index);
        belle_sip_refresher_refresh(refresher, s.cfg.regTimeoutSec);
    });
}

void Endpoint::Impl::onRegisterAnswer(int, belle_sip_refresher_t* refresher, unsigned status, const char* reason)
{
    int index = -1;
    for (int i = 0; i < int(accounts.size()); ++i)
        if (accounts[i].used && accounts[i].refresher == refresher)
            index = i;
    if (index < 0) {
        auto orphan = std::find(orphanRefreshers.begin(), orphanRefreshers.end(), refresher);
        if (orphan != orphanRefreshers.end()) {
            LOGI("unregistration of a removed account answered %u", status);
            orphanRefreshers.erase(orphan);
            belle_sip_refresher_stop(refresher);
            belle_sip_object_unref(refresher);
        }
        return;
    }
    AccountSlot& slot = accounts[index];
    RegistrationInfo info;
    info.statusCode = int(status);
    info.reason = text(reason);
    const belle_sip_client_transaction_t* tx = belle_sip_refresher_get_transaction(refresher);
    belle_sip_response_t* response = tx ? belle_sip_transaction_get_response(BELLE_SIP_TRANSACTION(tx)) : nullptr;
    if (response && belle_sip_response_get_status_code(response) == int(status)) {
        info.headers = headersOf(BELLE_SIP_MESSAGE(response));
        info.contactCount = int(bctbx_list_size(belle_sip_message_get_headers(BELLE_SIP_MESSAGE(response), "Contact")));
    }
    const bool success = status >= 200 && status < 300;
    const bool wasUnregister = slot.unregistering;
    info.expires = success && !wasUnregister ? belle_sip_refresher_get_expires(refresher) : 0;
    slot.statusCode = info.statusCode;
    slot.reason = info.reason;
    slot.expires = info.expires;
    LOGI("account %d: registration answer %d %@, expires %d, contacts %d", index, info.statusCode, info.reason,
         info.expires, info.contactCount);
    if (wasUnregister) {
        releaseRefresher(slot);
    } else if (success && info.expires > 0) {
        scheduleRegisterRefresh(index, info.expires);
    } else if (!success && slot.cfg.regRetryIntervalSec == 0) {
        // No retry by the stack: the engine decides when to try again.
        releaseRefresher(slot);
    }
    notify([index, info](EndpointListener& l) { l.onRegistrationState(index, info); });
}

// --- public account members ------------------------------------------------------------------

Status Endpoint::addAccount(const AccountConfig& config, bool makeDefault, int* index)
{
    Status result = Status::InvalidOperation;
    d->loop.callFor(result, [&] {
        if (d->destroyed)
            return;
        int free = -1;
        for (int i = 0; i < int(d->accounts.size()) && free < 0; ++i)
            if (!d->accounts[i].used)
                free = i;
        if (free < 0) {
            LOGE("no room for another account (%d)", int(d->accounts.size()));
            result = Status::TooMany;
            return;
        }
        UriParts id;
        result = checkAccount(config, &id);
        if (!ok(result))
            return;
        AccountSlot& slot = d->accounts[free];
        slot = AccountSlot{};
        slot.used = true;
        slot.cfg = config;
        slot.user = id.user;
        slot.domain = id.host;
        slot.fromTag = d->markedTag(config.registerFromTag.isEmpty() ? randomToken(10) : config.registerFromTag);
        if (makeDefault)
            d->defaultAccount = free;
        if (index)
            *index = free;
        LOGI("account %d added: %@", free, config.id);
        result = Status::Success;
        if (config.registerOnAdd)
            result = d->startRegistration(free);
    });
    return result;
}

Status Endpoint::modifyAccount(int index, const AccountConfig& config)
{
    Status result = Status::InvalidArgument;
    d->loop.callFor(result, [&] {
        if (!d->validIndex(index))
            return;
        UriParts id;
        result = checkAccount(config, &id);
        if (!ok(result))
            return;
        AccountSlot& slot = d->accounts[index];
        const bool wasRegistered = slot.refresher && !slot.unregistering;
        d->releaseRefresher(slot);
        slot.cfg = config;
        slot.user = id.user;
        slot.domain = id.host;
        if (!config.registerFromTag.isEmpty())
            slot.fromTag = d->markedTag(config.registerFromTag);
        result = wasRegistered ? d->startRegistration(index) : Status::Success;
    });
    return result;
}

Status Endpoint::removeAccount(int index)
{
    Status result = Status::InvalidArgument;
    d->loop.callFor(result, [&] {
        if (!d->validIndex(index))
            return;
        AccountSlot& slot = d->accounts[index];
        if (slot.refresher && slot.statusCode >= 200 && slot.statusCode < 300 && !d->destroyed) {
            if (!ok(d->stopRegistration(index, true)))
                LOGW("account %d: the unregistration did not go out", index);
            d->loop.cancelTimer(slot.refreshTimer);
            d->orphanRefreshers.push_back(slot.refresher);
            slot.refresher = nullptr;
        }
        d->releaseRefresher(slot);
        slot = AccountSlot{};
        if (d->defaultAccount == index)
            d->defaultAccount = -1;
        LOGI("account %d removed", index);
        result = Status::Success;
    });
    return result;
}

Status Endpoint::setDefaultAccount(int index)
{
    Status result = Status::InvalidArgument;
    d->loop.callFor(result, [&] {
        if (index == -1 || d->validIndex(index)) {
            d->defaultAccount = index;
            result = Status::Success;
        }
    });
    return result;
}

int Endpoint::defaultAccount() const
{
    int result = -1;
    d->loop.tryCall([&] { result = d->defaultAccount; });
    return result;
}

bool Endpoint::isValidAccount(int index) const
{
    bool result = false;
    d->loop.tryCall([&] { result = d->validIndex(index); });
    return result;
}

std::vector<int> Endpoint::accounts() const
{
    std::vector<int> result;
    d->loop.tryCall([&] {
        for (int i = 0; i < int(d->accounts.size()); ++i)
            if (d->accounts[i].used)
                result.push_back(i);
    });
    return result;
}

AccountInfo Endpoint::accountInfo(int index) const
{
    AccountInfo info;
    d->loop.tryCall([&] {
        if (!d->validIndex(index))
            return;
        const AccountSlot& slot = d->accounts[index];
        info.index = index;
        info.id = slot.cfg.id;
        info.isDefault = d->defaultAccount == index;
        info.hasRegistration = slot.refresher != nullptr;
        info.statusCode = slot.statusCode;
        info.reason = slot.reason;
        info.expires = slot.expires;
        info.registerFromTag = slot.fromTag;
        if (slot.refreshAtMs > 0)
            info.secondsToRefresh = int((slot.refreshAtMs - QDateTime::currentMSecsSinceEpoch()) / 1000);
    });
    return info;
}

Status Endpoint::setRegistration(int index, RegistrationAction action)
{
    Status result = Status::InvalidOperation;
    d->loop.callFor(result, [&] {
        if (!d->validIndex(index) || d->destroyed) {
            LOGE("registerAcc acc %d is invalid", index);
            return;
        }
        result = action == RegistrationAction::Renew ? d->startRegistration(index) : d->stopRegistration(index, true);
    });
    return result;
}

Status Endpoint::dropRegistration(int index)
{
    Status result = Status::InvalidOperation;
    d->loop.callFor(result, [&] {
        if (!d->validIndex(index))
            return;
        d->releaseRefresher(d->accounts[index]);
        result = Status::Success;
    });
    return result;
}

int Endpoint::accountForIncoming(const QString& toUri) const
{
    int result = -1;
    d->loop.tryCall([&] { result = d->accountForUri(toUri); });
    return result;
}

} // namespace stack
