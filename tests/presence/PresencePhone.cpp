/*
 * Sets up one registered phone and takes it down again. The constructor starts the endpoint and a
 * worker thread, connects manager, stack port and extension, and lets the account join the manager
 * only once the registrar has answered 200. From then on the port passes stack work to the worker
 * and brings contact events back through buddyChange. The destructor goes the other way while the
 * worker still runs, so queued work finishes before the objects it uses are gone.
 */
#include "PresencePhone.h"

#include "sip/InfoCenter.h"

#include <gtest/gtest.h>

namespace presence_test {

// Keeps the status codes in order of arrival, so the constructor can wait until the newest is 200
// and an earlier failure does not end the wait.
struct Phone::Registrations : stack::EndpointListener, testing_support::EventRecorder<std::vector<int>> {
    void onRegistrationState(int, const stack::RegistrationInfo& info) override
    {
        record([&](std::vector<int>& codes) { codes.push_back(info.statusCode); });
    }
};

Phone::Phone(const testing_support::Kamailio& kamailio, const QString& user, int uid, const Prepare& prepare,
             Route route)
    : member(accounts::Member::create(uid, user, user + QStringLiteral("-pw"), QStringLiteral("127.0.0.1")))
    , registrations(std::make_unique<Registrations>())
{
    member->setValueForKey(1, QStringLiteral("enablePresence"));
    stack::EndpointConfig config;
    config.timers.t1Ms = 500;
    config.timers.t2Ms = 4000;
    config.timers.t4Ms = 5000;
    endpoint = std::make_unique<stack::Endpoint>(config);
    EXPECT_EQ(endpoint->start(), stack::Status::Success);
    stack::TransportConfig udp;
    udp.boundAddress = QStringLiteral("127.0.0.1");
    stack::TransportInfo info;
    EXPECT_EQ(endpoint->createTransport(stack::TransportType::Udp, udp, &info), stack::Status::Success);
    port = info.port;
    endpoint->setListener(registrations.get());

    // Created without a parent, as Qt moves only parentless objects to another thread. Queued
    // calls on it then run one after another in the worker's event loop.
    context = new QObject;
    context->moveToThread(&worker);
    worker.start();
    manager = std::make_shared<presence::PresenceManager>();
    stack::Endpoint* ep = endpoint.get();
    // The callback below holds the manager weakly, so an event arriving after the destructor has
    // let it go is dropped.
    std::weak_ptr<presence::PresenceManager> weak = manager;
    // The first function runs work at once on the calling thread, the second queues it for the
    // worker, and the third puts contact events into the argument order of buddyChange.
    stackPort = std::make_shared<presence::EndpointPresencePort>(
        [ep](const std::function<void(stack::Endpoint&)>& work) { work(*ep); },
        [this](std::function<void()> work) {
            QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
        },
        [weak](int account, const QString& address, int status, const QString& note) {
            if (const auto m = weak.lock())
                m->buddyChange(address, status, note, account);
        });
    manager->setStackPort(stackPort);
    extension = std::make_unique<presence::PresenceSipPjExtension>(weak, stackPort);
    extension->doRegister(*endpoint);
    manager->addListener(recorder);

    stack::AccountConfig cfg;
    cfg.id = QStringLiteral("sip:%1@127.0.0.1").arg(user);
    cfg.registrarUri = kamailio.uri();
    cfg.registerOnAdd = true;
    if (route == Route::Proxy)
        cfg.proxies = {kamailio.uri() + QStringLiteral(";lr")};
    cfg.credentials = {stack::Credential{QStringLiteral("*"), QStringLiteral("Digest"), user, user + "-pw"}};
    int added = -1;
    EXPECT_EQ(endpoint->addAccount(cfg, true, &added), stack::Status::Success);
    // Without a 200 within 10 seconds the constructor just returns: index stays -1, the account
    // never joins the manager and registered() is false, so a test has to ask that first.
    if (!registrations->waitFor([](const std::vector<int>& c) { return !c.empty() && c.back() == 200; }, 10000))
        return;
    index = added;
    presence::PresenceManager::Environment env;
    env.stackIndexOf = [this, uid](int asked) { return asked == uid ? index : -1; };
    env.accountEnabled = [](int) { return true; };
    env.accountByUid = [this](int) { return member; };
    manager->setEnvironment(env);
    if (prepare)
        prepare(member, manager);
    manager->addMember(member);
    // Told by hand, because the endpoint's listener here only records codes and does not inform
    // the manager.
    manager->updateState(QStringLiteral("AccountStateRegisteredOnlyOneTime"), sip::kInfoCenterCategoryAccountStates,
                         {{QStringLiteral("acc_id"), index}});
}

Phone::~Phone()
{
    extension->doUnregister(*endpoint);
    // Work posted before still finds the endpoint.
    QMetaObject::invokeMethod(
        context, [] {}, Qt::BlockingQueuedConnection);
    // Stands between two blocking calls that do nothing themselves: each returns only after the
    // worker has run what was queued before it. Such a call would deadlock if made from the worker
    // itself.
    endpoint->destroy(stack::DestroyMode::AwaitUnregistrations);
    QMetaObject::invokeMethod(
        context, [] {}, Qt::BlockingQueuedConnection);
    manager.reset();
    stackPort.reset();
    QMetaObject::invokeMethod(
        context, [] {}, Qt::BlockingQueuedConnection);
    // The thread has to end before context is deleted, since a QObject must not be destroyed while
    // its own thread may still deliver events to it.
    worker.quit();
    worker.wait();
    delete context;
}

} // namespace presence_test
