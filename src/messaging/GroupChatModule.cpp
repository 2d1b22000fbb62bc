/*
 * Brings group chat up in boot steps that build on each other. Setup prepares storage and
 * publishes the manager with its sender, bind hooks the in-module into the SIP message layer, and
 * finalize settles rows left in the sending state. The destructor withdraws the manager's key if
 * setup got as far as registering it.
 */
#include "messaging/GroupChatModule.h"

#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/Log.h"
#include "messaging/GroupChatIOInModule.h"
#include "messaging/GroupChatManager.h"
#include "messaging/GroupChatMessageSender.h"
#include "messaging/GroupChatMessageTransformer.h"
#include "messaging/HistoryMode.h"
#include "messaging/Keys.h"
#include "messaging/SipSimpleSms.h"

#include <mutex>

namespace messaging {

void GroupChatModule::prepareStorage()
{
    // The flag is static, so the table is bound once per process however often this runs; the
    // transformer registration below repeats with each call.
    static std::once_flag once;
    std::call_once(once, [] { core::AutoSerializer::bindType<GroupChatMessage>(kGroupChatTable, kSmsDatabase); });
    GroupChatMessageTransformer::registerAsTransformer();
}

GroupChatModule::~GroupChatModule()
{
    if (registered)
        core::Askable::unregisterKey(messaging::kGroupChatMgr);
}

void GroupChatModule::bootSetup(const QString&)
{
    prepareStorage();
    mgr = std::make_shared<GroupChatManager>();
    // The sender is set before the manager is published, so nobody can ask for a manager that has
    // none.
    mgr->setMessageSender(std::make_shared<GroupChatMessageSender>());
    core::Askable::registerConstValue(mgr, messaging::kGroupChatMgr);
    registered = true;
    mgr->registerToBadgeManager();
}

void GroupChatModule::bootBind(const QString&)
{
    const auto layer = engineMessageLayer();
    if (!layer)
        return;
    layer->addInModule(std::make_shared<GroupChatIOInModule>());
}

void GroupChatModule::bootFinalize(const QString&)
{
    // Values bind in order: the new state first, then the state to match.
    core::AutoSerializer::execSQL(QStringLiteral("UPDATE :table SET state=? WHERE state=?"),
                                  {int(gcmsFailed), int(gcmsSending)}, &GroupChatMessage::staticMetaObject);
}

} // namespace messaging
