/*
 * Builds the analytics proxy from a replaceable settings reader and registers it under
 * app::kAnalyticsMgr during the boot step.
 */
#include "app/AnalyticsModule.h"

#include "app/AnalyticsManager.h"
#include "app/Keys.h"
#include "core/Askable.h"
#include "core/Utils.h"

namespace app {

namespace {
QVariant userDefault(const QString& path) { return core::Utils::objectFromUserDefaultsForPath(path); }

SettingReader& reader()
{
    static SettingReader r = userDefault;
    return r;
}
} // namespace

// An empty function puts the user defaults back, so reader() stays callable.
void AnalyticsModule::setSettingReader(SettingReader r) { reader() = r ? std::move(r) : SettingReader(userDefault); }

void AnalyticsModule::bootSetup(const QString&)
{
    core::Askable::registerConstValue(std::make_shared<AnalyticsManager>(reader()), app::kAnalyticsMgr);
}

} // namespace app
