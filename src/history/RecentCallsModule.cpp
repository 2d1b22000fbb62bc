/*
 * Builds the call history at boot and undoes its registrations when the module goes. Setup creates
 * the manager on its database and hands it to the SIP engine and the registry; bind uses that
 * manager unchecked, so setup has to run first.
 */
#include "history/RecentCallsModule.h"

#include "history/RecentCallsDatabase.h"
#include "history/RecentCallsTransformer.h"
#include "history/RecentsManager.h"

#include "core/Askable.h"
#include "history/Keys.h"
#include "sip/SIP.h"

namespace history {

RecentCallsModule::RecentCallsModule() = default;

RecentCallsModule::~RecentCallsModule()
{
    // No manager means setup did not run, so there is nothing to undo.
    if (!inst)
        return;
    if (sip::SIP* engine = sip::SIP::getInstance())
        engine->removeDelegate(inst);
    core::Askable::unregisterKey(history::kRecentCallsMgr);
    core::Askable::unregisterKey(history::kRecentCallsMgrUnchecked);
    RecentCallsTransformer::unregisterAsTransformer();
}

void RecentCallsModule::bootSetup(const QString&)
{
    RecentCallsTransformer::registerAsTransformer();
    inst = std::make_shared<RecentsManager>(std::make_shared<RecentCallsDatabase>(RecentCallsDatabase::defaultPath()));
    if (sip::SIP* engine = sip::SIP::getInstance())
        engine->addDelegate(inst);
    core::Askable::registerConstValue(inst, history::kRecentCallsMgr);
    // The registered lambda keeps just a weak pointer, so it does not prolong the manager's life
    // and answers 0 once it is gone.
    std::weak_ptr<RecentsManager> weak = inst;
    core::Askable::registerAsDirectSource(
        inst.get(), QStringLiteral("uncheckedCallsCount"),
        [weak]() -> QVariant {
            const auto manager = weak.lock();
            return manager ? QVariant(qint64(manager->uncheckedCallsCount())) : QVariant(qint64(0));
        },
        history::kRecentCallsMgrUnchecked);
}

void RecentCallsModule::bootBind(const QString&) { inst->registerToBadgeManager(); }

} // namespace history
