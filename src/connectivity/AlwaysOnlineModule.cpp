/*
 * Creates the always-online objects, links them and publishes them under their keys, then takes
 * them back on destruction. bootSetup must run before bootBind, which hands the accounts manager
 * the handler made there. Publishing happens in any mode; just the link to the accounts depends on
 * the always-online setting.
 */
#include "connectivity/AlwaysOnlineModule.h"

#include "accounts/Keys.h"
#include "accounts/MembersManager.h"
#include "connectivity/AlwaysOnCaseHandler.h"
#include "connectivity/AlwaysOnNotificationReceiver.h"
#include "connectivity/AlwaysOnSettings.h"
#include "connectivity/AonConnector.h"
#include "connectivity/Keys.h"
#include "connectivity/SubAccountForAlwaysOn.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "sip/Keys.h"

namespace connectivity {

namespace {
std::shared_ptr<accounts::MembersManager> accountsManager()
{
    return core::Askable::askFor(accounts::kAccountsMgrInstance);
}
} // namespace

AlwaysOnlineModule::AlwaysOnlineModule() = default;

AlwaysOnlineModule::~AlwaysOnlineModule()
{
    // Set at the end of bootSetup, so a module that was never set up leaves the shared keys and
    // the accounts manager untouched.
    if (!registered)
        return;
    // This also runs when bootBind added no delegate, as in any other mode.
    if (const auto manager = accountsManager())
        manager->removeDelegate(handler);
    for (const core::KeyBase* key : std::initializer_list<const core::KeyBase*>{
             &connectivity::kAlwaysOnNotificationsMgrInstance, &sip::kAlwaysOnSubaccount,
             &connectivity::kAlwaysOnNotificationReceiver, &connectivity::kAonConnector})
        core::Askable::unregisterKey(*key);
}

void AlwaysOnlineModule::bootSetup(const QString&)
{
    handler = std::make_shared<AlwaysOnCaseHandler>(accountsManager());
    provider = std::make_shared<SubAccountForAlwaysOn>();
    pushReceiver = std::make_shared<AlwaysOnNotificationReceiver>();
    exporter = std::make_shared<AonConnector>();
    // Handler and exporter are linked in both directions before they are registered, so nobody can
    // look up one without the other. The exporter's link back is weak and does not keep the
    // handler alive.
    handler->setExporter(exporter);
    exporter->setCaseHandler(handler);
    core::Askable::registerConstValue(handler, connectivity::kAlwaysOnNotificationsMgrInstance);
    core::Askable::registerConstValue(provider, sip::kAlwaysOnSubaccount);
    core::Askable::registerConstValue(pushReceiver, connectivity::kAlwaysOnNotificationReceiver);
    core::Askable::registerConstValue(exporter, connectivity::kAonConnector);
    registered = true;
}

void AlwaysOnlineModule::bootBind(const QString&)
{
    if (!AlwaysOnSettings::alwaysOnMode())
        return;
    const auto manager = accountsManager();
    if (!manager) {
        LOGE("MembersManager expected to be valid");
        return;
    }
    manager->addDelegate(handler);
}

} // namespace connectivity
