/*
 * Builds the presence manager and connects it to the accounts, the SIP engine and the contacts
 * importer. bootSetup has to run first, because bootBind works on the manager made there;
 * bootFinalize then gives up the module's own reference. The callbacks handed to the port, the
 * packet reader and the handler factories hold the manager weakly and do nothing once it is gone.
 * The destructor takes back what was registered in places that outlive the module.
 */
#include "presence/PresenceModule.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "contacts/ContactsImporter.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/RunLoopingThread.h"
#include "core/Transform.h"
#include "platform/UserDefaults.h"
#include "presence/EndpointPresencePort.h"
#include "presence/Keys.h"
#include "presence/PresenceManager.h"
#include "presence/PresenceSipPjExtension.h"
#include "presence/PresenceSipPjNotify.h"
#include "presence/PresenceSubscribeAlert.h"
#include "presence/XCapHandler.h"
#include "presence/XCapRFC5025Client.h"
#include "presence/XCapRFC5025Handler.h"
#include "presence/XCapRef5025UsersList.h"
#include "sip/InfoCenter.h"
#include "sip/Keys.h"
#include "sip/OwnSipPacketHandler.h"
#include "sip/SIP.h"

namespace presence {

namespace {

// Asked anew at each use, so the environment's functions made in bootSetup also find an accounts
// manager that is registered later. The result can be null, and the callers test for it.
std::shared_ptr<accounts::MembersManager> membersManager()
{
    return core::Askable::askFor(accounts::kAccountsMgrInstance);
}

} // namespace

PresenceModule::PresenceModule() = default;

PresenceModule::~PresenceModule()
{
    // Exists only if bootSetup found the custom parser switched on.
    if (ownNotify)
        sip::OwnSipPacketHandler::instance().removeDelegate(ownNotify);
    core::Askable::unregisterKey(presence::kPresenceMgr);
    // The factory is set on the class, not on an object, so it would stay in place after the
    // module without this reset.
    XCapPresRulesClient::setFactory({});
}

void PresenceModule::bootSetup(const QString&)
{
    pm = std::make_shared<PresenceManager>();
    pm->setDefaultMode(1);
    registerHandlers(pm);
    registerXCapClients();
    PresenceManager::Environment env;
    // An answer that is missing or no number becomes -1. The ok flag matters because toInt gives 0
    // on failure, and 0 is a valid account index.
    env.stackIndexOf = [](int uid) {
        const QVariant index = core::Transform::transform(QVariant(uid), sip::kSipCoreUidPjindex);
        bool ok = false;
        const int value = index.toInt(&ok);
        return ok ? value : -1;
    };
    env.accountEnabled = [](int uid) {
        const auto members = membersManager();
        return members && members->isAccountEnabled(uid);
    };
    env.accountByUid = [](int uid) -> std::shared_ptr<accounts::MemberProtocol> {
        const auto members = membersManager();
        return members ? members->accountByUID(uid) : nullptr;
    };
    pm->setEnvironment(env);
    presenceAlert = std::make_shared<PresenceSubscribeAlert>(pm, env.accountByUid);
    pm->addListener(presenceAlert);
    // Comes after the default mode, factories, environment and alert are set, so whoever looks the
    // manager up finds these in place. The stack port is still missing until bootBind.
    core::Askable::registerConstValue(pm, presence::kPresenceMgr);
    const QVariant custom = platform::UserDefaults::standard().object(QStringLiteral("presence.useCustomXMLParser"));
    // Needs a stored boolean: the text "true" or the number 1 leaves the custom reader off.
    if (custom.typeId() == QMetaType::Bool && custom.toBool()) {
        // A strong capture would keep the manager alive as long as ownNotify, past the reset in
        // bootFinalize.
        std::weak_ptr<PresenceManager> weak = pm;
        ownNotify = std::make_shared<PresenceSipPjNotify>([weak](const CombinedPresene& presence) {
            if (const auto manager = weak.lock())
                manager->buddyChange(presence.uri, presence.status, presence.note, presence.accId);
        });
        sip::OwnSipPacketHandler::instance().addDelegate(ownNotify);
    }
}

void PresenceModule::bootBind(const QString&)
{
    // Needs neither the accounts manager nor the engine, so it comes before the test that may end
    // this step.
    registerUsersList();
    const auto members = membersManager();
    sip::SIP* engine = sip::SIP::getInstance();
    if (!members || !engine) {
        LOGE("presence: no accounts manager or SIP engine to bind to");
        return;
    }
    members->addDelegate(pm);
    std::weak_ptr<PresenceManager> weak = pm;
    // The manager can outlive the engine at exit (its last un-PUBLISH): the port must not reach
    // a gone engine.
    const std::weak_ptr<sip::SIP> weakEngine = core::Askable::askFor(sip::kSipManagerInstance);
    // The port gets three functions: one runs work on the endpoint, one queues work on the SIP
    // user thread, and one brings buddy changes back to the manager.
    auto port = std::make_shared<EndpointPresencePort>(
        [weakEngine](const std::function<void(stack::Endpoint&)>& work) {
            if (const auto alive = weakEngine.lock())
                alive->withEndpoint([&](stack::Endpoint& endpoint) {
                    // The work returns nothing, so success is reported whatever came of it.
                    work(endpoint);
                    return stack::Status::Success;
                });
        },
        [weakEngine](std::function<void()> work) {
            // Queued even when the caller is already on the SIP thread, so the call returns before
            // the work runs.
            if (const auto alive = weakEngine.lock())
                QMetaObject::invokeMethod(alive->sipUserThread()->context(), std::move(work), Qt::QueuedConnection);
        },
        [weak](int account, const QString& address, int status, const QString& note) {
            if (const auto manager = weak.lock())
                manager->buddyChange(address, status, note, account);
        });
    port->setWatcherSink([weak](int account, const QString& watcher, stack::WatcherStatus) {
        if (const auto manager = weak.lock())
            manager->subscriptionFor(watcher, -1, account);
    });
    pm->setStackPort(port);
    // Given the same port as the manager, so that an id noted for an incoming SUBSCRIBE is known
    // to the port through which the manager answers it.
    engine->extModules().append(std::make_shared<PresenceSipPjExtension>(weak, port));
    engine->infoCenter().addNotRetainedDelegate(pm, sip::kInfoCenterCategoryDefaultAccountStates);
    engine->infoCenter().addNotRetainedDelegate(pm, sip::kInfoCenterCategoryAccountStates);
}

void PresenceModule::registerHandlers(const std::shared_ptr<PresenceManager>& manager)
{
    // The manager stores this factory, so a strong capture would be a cycle and the manager would
    // never be freed.
    std::weak_ptr<PresenceManager> weak = manager;
    manager->setHandlerFactory(2, [weak] {
        return std::make_shared<XCapHandler>(
            XCapHandler::portSubscriber([weak](const std::function<void(PresenceStackPort&)>& work) {
                // The port is fetched at the time of use, since it is set in bootBind, after this
                // registration. Without a manager or a port the work is dropped.
                if (const auto alive = weak.lock())
                    if (PresenceStackPort* port = alive->stackPort())
                        work(*port);
            }));
    });
    manager->setHandlerFactory(3, [] { return std::make_shared<XCapRFC5025Handler>(); });
}

void PresenceModule::registerXCapClients()
{
    XCapPresRulesClient::setFactory([](const QUrl& baseUrl) { return std::make_shared<XCapRFC5025Client>(baseUrl); });
}

// The contacts store cannot know presence: the users list joins the importer from here.
void PresenceModule::registerUsersList()
{
    // Without an importer the list is left out and the boot step goes on.
    if (const auto importer = core::Askable::askFor(contacts::kCtxCoreImporter))
        importer->registerSourceHandler(std::make_shared<XCapRef5025UsersList>());
}

// The manager lives on while another owner holds it; the weak callbacks go quiet when the last one
// lets go.
void PresenceModule::bootFinalize(const QString&) { pm.reset(); }

} // namespace presence
