#pragma once
// One phone of the presence tests: a stack endpoint with one account registered at Kamailio, and
// the presence manager, stack port and stack extension wired to it as the module wires them to
// the SIP engine. Listener events arrive on the main thread: waits spin its event loop.
#include "LoopbackPeer.h"
#include "accounts/Member.h"
#include "presence/EndpointPresencePort.h"
#include "presence/PresenceListener.h"
#include "presence/PresenceManager.h"
#include "presence/PresenceSipPjExtension.h"
#include "stack/Endpoint.h"
#include "support/EventRecorder.h"
#include "support/SipServers.h"

#include <QCoreApplication>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

namespace presence_test {

struct Seen {
    struct Change {
        QString address;
        int status;
        QString note;
    };
    std::vector<Change> changes;
    std::vector<QString> requests;
};

class Recorder : public presence::PresenceListener, public testing_support::EventRecorder<Seen> {
public:
    void onPresenceChange(const QString& address, int status, const QString& note, int) override
    {
        record([&](Seen& s) { s.changes.push_back({address, status, note}); });
    }
    void onPresenceSubscriptionRequest(const QString& watcher, int) override
    {
        record([&](Seen& s) { s.requests.push_back(watcher); });
    }
    int lastStatusOf(const QString& address) const
    {
        return read([&](const Seen& s) {
            for (auto it = s.changes.rbegin(); it != s.changes.rend(); ++it)
                if (it->address == address)
                    return it->status;
            return 0;
        });
    }
    size_t requestCount() const
    {
        return read([](const Seen& s) { return s.requests.size(); });
    }
};

using presence_loopback::spinUntil;

class Phone {
public:
    // prepare: the account and the manager (its stack port set) before the account joins it.
    using Prepare = std::function<void(const std::shared_ptr<accounts::Member>&,
                                       const std::shared_ptr<presence::PresenceManager>&)>;
    // Proxy: the server is the account's outbound proxy; Registrar: the account has only its
    // registrar, as an account set up on the screens.
    enum class Route { Proxy, Registrar };
    Phone(const testing_support::Kamailio& kamailio, const QString& user, int uid, const Prepare& prepare = {},
          Route route = Route::Proxy);
    ~Phone();

    bool registered() const { return index >= 0; }
    const accounts::Member* account() const { return member.get(); }
    std::shared_ptr<accounts::Member> memberRef() const { return member; }
    std::shared_ptr<presence::PresenceManager> presenceRef() const { return manager; }
    presence::PresenceManager& presence() { return *manager; }
    Recorder& seen() { return *recorder; }
    int udpPort() const { return port; }
    int stackIndex() const { return index; }
    presence::EndpointPresencePort& stack() { return *stackPort; }
    stack::Endpoint& sipEndpoint() { return *endpoint; }

private:
    std::shared_ptr<accounts::Member> member;
    std::unique_ptr<stack::Endpoint> endpoint;
    int index = -1;
    int port = 0;
    QThread worker;
    QObject* context = nullptr;
    std::shared_ptr<presence::PresenceManager> manager;
    std::shared_ptr<presence::EndpointPresencePort> stackPort;
    std::unique_ptr<presence::PresenceSipPjExtension> extension;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    struct Registrations;
    std::unique_ptr<Registrations> registrations;
};

} // namespace presence_test
