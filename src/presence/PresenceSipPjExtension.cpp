/*
 * Turns incoming presence requests into calls on the presence manager: a SUBSCRIBE comes through
 * the endpoint's subscribe handler, an out-of-dialog NOTIFY through a request hook. Both paths
 * want a known account and a request from that account's server, and both name the other party by
 * the identity the server asserts. doRegister gives the endpoint a pointer to notifyModule and a
 * lambda that holds this, so doUnregister has to run before the extension is destroyed.
 */
#include "presence/PresenceSipPjExtension.h"

#include "core/Log.h"
#include "core/Utils.h"
#include "presence/EndpointPresencePort.h"
#include "presence/PresenceManager.h"
#include "presence/ProxyCheck.h"
#include "stack/PresenceDocument.h"
#include "stack/RefreshMultiplier.h"

namespace presence {

namespace {

bool isPresenceEvent(const stack::IncomingRequest& request)
{
    // Parameters are cut off first: "Presence; id=7" becomes "Presence" and matches. The whole
    // token is compared, so "presence.winfo" does not match.
    const QString event
        = stack::headerValue(request.headers, QStringLiteral("Event")).section(QLatin1Char(';'), 0, 0).trimmed();
    return event.compare(QLatin1String("presence"), Qt::CaseInsensitive) == 0;
}

} // namespace

OutOfDialogNotifyModule::OutOfDialogNotifyModule(std::weak_ptr<PresenceManager> manager)
    : manager(std::move(manager))
{
}

bool OutOfDialogNotifyModule::takeRequest(const stack::IncomingRequest& request)
{
    if (request.method != QLatin1String("NOTIFY") || !isPresenceEvent(request))
        return false;
    if (request.account < 0 || !request.fromAccountServer) {
        LOGW("presence NOTIFY %@ from %@ (sent from %@) refused: not from the account's server", request.callId,
             request.from, request.source);
        return false;
    }
    // Whose presence it is: the server says so; From is what the sender wrote.
    const QString presentity = stack::serverAssertedIdentity(request);
    if (presentity.isEmpty()) {
        LOGW("presence NOTIFY %@ from %@ refused: the server asserts no identity for it", request.callId, request.from);
        return false;
    }
    const auto mgr = manager.lock();
    if (!mgr)
        return false;
    stack::PresenceInfo info;
    QString error;
    // The whole header: a multipart body needs its boundary.
    QString type = stack::headerValue(request.headers, QStringLiteral("Content-Type"));
    // The separate field is the fallback for a request whose header list has no Content-Type.
    if (type.isEmpty())
        type = request.contentType;
    // info is used only when a document was read. A body without one changes no buddy, but the
    // NOTIFY still counts as taken, because it came from the account's server.
    if (stack::readPresenceBody(type, request.body, &info, &error) == stack::PresenceBody::Document)
        mgr->buddyChange(presentity, presenceValueOf(info.open, int(info.activity)), info.note, request.account);
    else
        LOGI("presence NOTIFY %@ without a document: %@", request.callId, error);
    return true;
}

// manager is copied into both places and not moved: notifyModule is built from the same parameter
// after the member, and a move would leave it with an empty pointer.
PresenceSipPjExtension::PresenceSipPjExtension(std::weak_ptr<PresenceManager> manager,
                                               std::shared_ptr<EndpointPresencePort> port)
    : manager(manager)
    , port(std::move(port))
    , notifyModule(manager)
{
}

PresenceSipPjExtension::~PresenceSipPjExtension() = default;

void PresenceSipPjExtension::onPJSuaInitConfig(stack::EndpointConfig& config)
{
    (void)config;
    const QVariant value
        = core::Utils::objectFromUserDefaultsForPath(QStringLiteral("presence.subscribeTimeMultiplier"));
    // Without a stored value the port keeps its refresh delay; going on would apply a multiplier
    // of 0, which toFloat gives for an empty variant.
    if (!value.isValid() || value.isNull())
        return;
    setSubscribeTimeMultiplier(value.toFloat());
}

void PresenceSipPjExtension::setSubscribeTimeMultiplier(float multiplier)
{
    LOGI("Using SUBSCRIBE time modification: %0.2f", double(multiplier));
    port->setRefreshDelay(stack::refreshDelayMultiplier(multiplier));
}

void PresenceSipPjExtension::doRegister(stack::Endpoint& endpoint)
{
    endpoint.setSubscribeHandler(QStringLiteral("presence"), [this](int id, const stack::IncomingRequest& request) {
        return onIncomingSubscribe(id, request);
    });
    endpoint.addRequestHook(&notifyModule);
}

void PresenceSipPjExtension::doUnregister(stack::Endpoint& endpoint)
{
    endpoint.setSubscribeHandler(QStringLiteral("presence"), nullptr);
    endpoint.removeRequestHook(&notifyModule);
}

int PresenceSipPjExtension::onIncomingSubscribe(int id, const stack::IncomingRequest& request)
{
    LOGI("on_incoming_subscribe buddy: %d %@", id, request.from);
    const auto mgr = manager.lock();
    // 404 means that there is no manager or no account to take the request; 403 below is for a
    // known account that was reached some other way than through its server.
    if (!mgr || request.account < 0)
        return 404;
    if (!request.fromAccountServer) {
        LOGW("presence SUBSCRIBE %@ from %@ (sent from %@) refused: not through the account's server", request.callId,
             request.from, request.source);
        return 403;
    }
    // Must come before the manager is told, because its handler may answer or hold this id, and
    // the port should know the account by then.
    port->noteIncoming(id, request.account);
    mgr->subscriptionFor(assertedIdentity(request), id, request.account);
    // Accepted but not decided: whether the watcher may see us is settled later, through
    // answerSubscription or holdSubscription of the port.
    return 202;
}

} // namespace presence
