/*
 * Brings the attachment manager up in steps: setup creates it, binding hands it to two in-modules
 * of the message layer together with the id mapper, and finalizing binds the storage table and
 * publishes it, so setup must run first.
 */
#include "messaging/AttachmentsModule.h"

#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/Log.h"
#include "messaging/AttachmentsIOInModule.h"
#include "messaging/AttachmentsMgr.h"
#include "messaging/HistoryMode.h"
#include "messaging/Keys.h"
#include "messaging/SipSimpleMsgManager.h"
#include "messaging/SmsLIDMapper.h"

#include <mutex>

namespace messaging {

void AttachmentsModule::prepareStorage()
{
    // Callable from outside the boot steps too; the flag keeps the table from being bound twice in
    // a process.
    static std::once_flag once;
    std::call_once(once,
                   [] { core::AutoSerializer::bindType<AttachmentItem>(kAttachmentsTable, kAttachmentsDatabase); });
}

AttachmentsModule::~AttachmentsModule()
{
    // Without finalizing, nothing was published under the key.
    if (registered)
        core::Askable::unregisterKey(messaging::kAttachmentsMgrInstance);
}

void AttachmentsModule::bootSetup(const QString&) { mgr = std::make_shared<AttachmentsMgr>(); }

void AttachmentsModule::bootBind(const QString&)
{
    const auto layer = engineMessageLayer();
    if (!layer)
        return;
    // Both in-modules need the mapper, so without it neither is added.
    const auto mapper = core::Askable::askFor(messaging::kMessageCenterLidMgr);
    if (!mapper) {
        LOGE("lidMapper expected to be valid");
        return;
    }
    layer->addInModule(std::make_shared<AttachmentsIOInModule>(mgr, mapper));
    layer->addInModule(std::make_shared<RcsHttpFileShareIOInModule>(mgr, mapper));
}

void AttachmentsModule::bootFinalize(const QString&)
{
    prepareStorage();
    core::Askable::registerConstValue(mgr, messaging::kAttachmentsMgrInstance);
    registered = true;
}

} // namespace messaging
