// The resource-list subscriptions of EndpointPresencePort.
#include "core/Log.h"
#include "presence/BareAddress.h"
#include "presence/EndpointPresencePort.h"
#include "presence/SipXMLParser.h"
#include "stack/Endpoint.h"
#include "stack/PresenceDocument.h"

#include <QSet>

namespace presence {

struct EndpointPresencePort::ListSubscription : stack::SubscriptionListener {
    int account = -1;
    QString uri;
    int id = -1;
    BuddySink sink;
    // The list's members as its RLMI documents named them: only they are reported.
    QSet<QString> members;

    void onNotify(int, const stack::NotifyInfo& notify) override
    {
        if (notify.body.isEmpty())
            return;
        if (!notify.contentType.startsWith(QLatin1String("multipart"), Qt::CaseInsensitive)) {
            LOGW("list NOTIFY of %@ without a multipart body (%@) ignored", uri, notify.contentType);
            return;
        }
        const QList<stack::BodyPart> parts = stack::multipartParts(contentTypeOf(notify), notify.body);
        LOGV("list NOTIFY of %@: %d bytes in %d parts", uri, int(notify.body.size()), int(parts.size()));
        for (const stack::BodyPart& part : parts)
            if (stack::isType(part.contentType, QLatin1String("application/rlmi+xml")))
                for (const QString& resource : SipXMLParser::listResources(part.body))
                    if (const QString bare = bareAddress(resource); !bare.isEmpty())
                        members.insert(bare);
        const SipXMLParser parser({}, [](const QString& user) { return user; });
        for (const stack::BodyPart& part : parts) {
            if (!stack::isType(part.contentType, QLatin1String("application/pidf+xml")))
                continue;
            const auto presence = parser.read(part.body, account);
            const QString bare = presence ? bareAddress(presence->uri) : QString();
            if (bare.isEmpty())
                continue;
            if (!members.contains(bare)) {
                LOGW("list %@ reports %@, which it does not list: ignored", uri, bare);
                continue;
            }
            sink(account, bare, presence->status, presence->note);
        }
    }

    void onSubscriptionState(int, stack::SubscriptionState state, int code, const QString& reason) override
    {
        if (state == stack::SubscriptionState::Terminated)
            LOGI("list subscription %@ (account %d) ended: %d %@", uri, account, code, reason);
    }
};

EndpointPresencePort::Ending EndpointPresencePort::takeLists()
{
    Ending ending;
    for (auto& [key, list] : lists)
        if (list->id >= 0)
            ending.emplace_back(list->id, list);
    lists.clear();
    return ending;
}

void EndpointPresencePort::subscribeList(int account, const QString& listUri)
{
    post([this, account, listUri] {
        std::shared_ptr<ListSubscription> list;
        std::function<int(int)> delay;
        {
            std::lock_guard guard(lock);
            auto& slot = lists[{account, listUri}];
            if (slot && slot->id >= 0)
                return;
            if (!slot) {
                slot = std::make_shared<ListSubscription>();
                slot->account = account;
                slot->uri = listUri;
                slot->sink = sink;
            }
            list = slot;
            delay = refreshDelay;
        }
        access([&](stack::Endpoint& endpoint) {
            stack::SubscriptionConfig config;
            config.account = account;
            config.to = listUri;
            config.event = QStringLiteral("presence");
            config.accept = QStringLiteral("application/pidf+xml, application/rlmi+xml, multipart/related");
            config.headers.append({QStringLiteral("Supported"), QStringLiteral("eventlist")});
            if (delay)
                config.refreshDelay = delay;
            int id = -1;
            const stack::Status sent = endpoint.subscribe(config, list.get(), &id);
            LOGI("list subscription %@ (account %d): %d", listUri, account, int(sent));
            std::lock_guard guard(lock);
            list->id = stack::ok(sent) ? id : -1;
        });
    });
}

void EndpointPresencePort::unsubscribeList(int account, const QString& listUri)
{
    post([this, account, listUri] {
        std::shared_ptr<ListSubscription> list;
        {
            std::lock_guard guard(lock);
            const auto it = lists.find({account, listUri});
            if (it == lists.end())
                return;
            list = it->second;
            lists.erase(it);
        }
        if (list->id >= 0)
            access([&](stack::Endpoint& endpoint) { (void)endpoint.unsubscribe(list->id); });
    });
}

} // namespace presence
