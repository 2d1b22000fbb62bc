/*
 * Brings the message store up in three boot steps. Setup prepares storage and creates the manager
 * and trigger, bind connects them to the history and SIP layers, and finalize deals with messages
 * left in sending. The order matters, because bind uses both objects that setup creates.
 */
#include "messaging/MessagesCenterModule.h"

#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/Log.h"
#include "messaging/FromToTransformer.h"
#include "messaging/HistoryMode.h"
#include "messaging/NamedTransformers.h"
#include "messaging/SipSimpleMsgManager.h"
#include "messaging/SipSimpleSmsTransformer.h"
#include "messaging/SmsFetchTrigger.h"
#include "sip/Keys.h"
#include "sip/SIP.h"

#include <mutex>

namespace messaging {

void MessagesCenterModule::prepareStorage()
{
    // The flag covers only the table binding; the transformer registrations below run on every
    // call.
    static std::once_flag once;
    std::call_once(once, [] {
        core::AutoSerializer::bindType<SipSimpleSms>(kSmsTable, kSmsDatabase);
        // The window's lists and unread counts read beside a burst's commits, never behind them.
        core::AutoSerializer::readApart(&SipSimpleSms::staticMetaObject);
    });
    FromToTransformer::registerAsTransformer();
    SipSimpleSmsTransformer::registerAsTransformer();
    SmsOwnerToContactV2Transformer::registerAsTransformer();
}

void MessagesCenterModule::bootSetup(const QString&)
{
    prepareStorage();
    manager = std::make_shared<SipSimpleMsgManager>();
    trigger = std::make_shared<SmsFetchTrigger>();
    manager->registerInAskable();
}

void MessagesCenterModule::bootBind(const QString&)
{
    manager->observeDeliveries();
    // The history layer comes in addition to the engine's: with history mode on, the manager is
    // attached to both. A missing service is logged and the rest of the binding goes on.
    if (historyModeOn()) {
        if (const auto history = historyService())
            manager->initializeIoLayer(history->sipMessagesIOLayer().get());
        else
            LOGE("History mode is on but there is no history service");
    }
    if (const auto engine = core::Askable::askFor(sip::kSipManagerInstance))
        manager->initializeIoLayer(engine->sipMessagesIOLayer().get());
    else
        LOGE("No SIP engine: messages are neither sent nor received");
    manager->registerToBadgeManager();
    trigger->doBind();
}

void MessagesCenterModule::bootFinalize(const QString&) { SipSimpleMsgManager::failLeftoverSending(); }

} // namespace messaging
