/*
 * Decides whether history mode applies right now: the setting is read first, and the service is
 * looked up only when that is on.
 */
#include "sip/OfflineHistoryProtocol.h"

#include "core/Askable.h"
#include "core/Utils.h"
#include "sip/Keys.h"
#include "sip/Settings.h"

namespace sip {

std::shared_ptr<OfflineHistoryProtocol> historyModeService()
{
    const QVariant on = core::Utils::objectFromUserDefaultsForPath(QStringLiteral("offlineHistory.messages"));
    if (!settings::boolOf({{QStringLiteral("v"), on}}, QStringLiteral("v")))
        return nullptr;
    const auto service = core::Askable::askFor(sip::kOfflineHistoryMgrInstance);
    return service && !service->useNowSip() ? service : nullptr;
}

} // namespace sip
