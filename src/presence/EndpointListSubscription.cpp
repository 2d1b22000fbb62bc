// The resource-list subscriptions of EndpointPresencePort.
#include "core/Log.h"
#include "presence/BareAddress.h"
#include "presence/EndpointPresencePort.h"
#include "presence/EndpointRenewed.h"
#include "presence/SipXMLParser.h"
#include "stack/Endpoint.h"
#include "stack/PresenceDocument.h"

#include <QSet>

namespace presence {

// Each multipart NOTIFY first adds the members its RLMI parts name and then reports the PIDF parts
// of known members. The set only grows, so a later NOTIFY may carry a member's PIDF without naming
// it again.
struct EndpointPresencePort::ListSubscription : Renewed {
    QString uri;
    BuddySink sink;
    // The list's members as its RLMI documents named them: only they are reported.
    QSet<QString> members;

    void onNotify(int, const stack::NotifyInfo& notify) override
    {
        // Read before the body checks, because a NOTIFY without a body can still carry the value
        // that onSubscriptionState needs.
        retryAfter = retryAfterOf(notify);
        if (notify.body.isEmpty())
            return;
        if (!notify.contentType.startsWith(QLatin1String("multipart"), Qt::CaseInsensitive)) {
            LOGW("list NOTIFY of %@ without a multipart body (%@) ignored", uri, notify.contentType);
            return;
        }
        // Splitting needs the boundary parameter, hence the whole header from contentTypeOf.
        const QList<stack::BodyPart> parts = stack::multipartParts(contentTypeOf(notify), notify.body);
        LOGV("list NOTIFY of %@: %d bytes in %d parts", uri, int(notify.body.size()), int(parts.size()));
        // A pass of its own over all parts, so a PIDF part that stands before the RLMI part still
        // finds its member.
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

    QString what() const override { return QStringLiteral("list ") + uri; }
    void renew() override
    {
        // False once unsubscribeList erased the entry or another object took the key; then nothing
        // is sent.
        if (port->current(port->lists, {account, uri}, this))
            port->startList(std::static_pointer_cast<ListSubscription>(self.lock()));
    }
};

// Takes no lock itself: the destructor calls it with the lock held, and a std::mutex cannot be
// locked twice by one thread. Entries with id -1 have nothing to end and are just dropped.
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
        {
            std::lock_guard guard(lock);
            auto& slot = lists[{account, listUri}];
            // A running subscription is left alone. One whose SUBSCRIBE failed has id -1, and the
            // same object is started again.
            if (slot && slot->id >= 0)
                return;
            if (!slot) {
                slot = std::make_shared<ListSubscription>();
                slot->port = this;
                slot->account = account;
                slot->uri = listUri;
                slot->sink = sink;
                slot->self = slot;
            }
            list = slot;
        }
        // Outside the lock, since startRenewed takes it.
        startList(list);
    });
}

void EndpointPresencePort::startList(const std::shared_ptr<ListSubscription>& list)
{
    stack::SubscriptionConfig config;
    config.to = list->uri;
    config.event = QStringLiteral("presence");
    config.accept = QStringLiteral("application/pidf+xml, application/rlmi+xml, multipart/related");
    config.headers.append({QStringLiteral("Supported"), QStringLiteral("eventlist")});
    startRenewed(*list, config);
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
            // Erased before the unsubscribe, so a renewal that is already waiting finds the entry
            // gone. The local pointer keeps the listener alive through the call.
            lists.erase(it);
        }
        if (list->id >= 0)
            access([&](stack::Endpoint& endpoint) { (void)endpoint.unsubscribe(list->id); });
    });
}

} // namespace presence
