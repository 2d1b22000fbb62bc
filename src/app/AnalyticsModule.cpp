#include "app/AnalyticsModule.h"

#include "app/AnalyticsManager.h"
#include "core/Askable.h"

namespace app {

namespace {
SettingReader& reader()
{
    static SettingReader r = [](const QString&) { return QVariant(); };
    return r;
}
} // namespace

void AnalyticsModule::setSettingReader(SettingReader r)
{
    reader() = std::move(r);
}

void AnalyticsModule::bootSetup(const QString&)
{
    core::Askable::registerConstValue(std::make_shared<AnalyticsManager>(reader()), kAnalyticsManagerKey);
}

} // namespace app
