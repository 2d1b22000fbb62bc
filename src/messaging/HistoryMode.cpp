/*
 * Decides whether live SIP results count while server history may be in use, and looks up the
 * services this depends on. Nothing is cached: each call reads the setting or asks the registry
 * again, so an answer can change between calls.
 */
#include "messaging/HistoryMode.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/Settings.h"

namespace messaging {

bool historyModeOn()
{
    // The setting is wrapped in a one-entry map because boolOf reads its value by key.
    const QVariant on = core::Utils::objectFromUserDefaultsForPath(QStringLiteral("offlineHistory.messages"));
    return sip::settings::boolOf({{QStringLiteral("v"), on}}, QStringLiteral("v"));
}

std::shared_ptr<HistoryServiceProtocol> historyService()
{
    return core::Askable::askFor<HistoryServiceProtocol>(sip::kOfflineHistoryMgrInstance);
}

bool liveDeliveryCounts()
{
    if (!historyModeOn())
        return true;
    const auto history = historyService();
    // A missing service counts as live. A service that uses SIP but is still fetching older
    // records gives false.
    return !history || (history->useNowSip() && !history->gettingOlderMesages());
}

void reportReadToHistory(const QVariantList& ids)
{
    if (const auto history = historyService())
        history->markAsRead(ids);
    else
        LOGW("History mode without history service: %d read marks not reported", int(ids.size()));
}

std::shared_ptr<core::IOLayer> engineMessageLayer()
{
    const auto engine = core::Askable::askFor(sip::kSipManagerInstance);
    if (!engine) {
        LOGE("SIP expected to be valid");
        return nullptr;
    }
    const auto layer = engine->sipMessagesIOLayer();
    if (!layer)
        LOGE("IOLayer expected to be valid");
    return layer;
}

} // namespace messaging
