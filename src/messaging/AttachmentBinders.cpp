/*
 * Carries the outcome of a transfer over to the message it belongs to. The handlers look up the
 * item's primKey in the SmsLIDMapper, which may give an SMS, a group row or neither, and act only
 * when the message fits the transfer: incoming or gcmsReceived for a download, outgoing or
 * gcmsSending for an upload. The message is then passed to the SMS store or the group manager.
 * Both are asked for at the moment of use, and the step is skipped if one is not registered.
 */
#include "messaging/AttachmentBinders.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "messaging/AttachmentUtils.h"
#include "messaging/GroupChatManager.h"
#include "messaging/Keys.h"
#include "messaging/SipSimpleMsgManager.h"
#include "messaging/SmsLIDMapper.h"

#include <QFileInfo>

namespace messaging {

namespace {

// Either reference may be null; the handlers test the SMS first and turn to the row only when the
// SMS does not fit.
struct Messages {
    SmsRef sms;
    GroupChatMessageRef row;
};

Messages messagesOf(const AttachmentItemRef& item)
{
    const auto mapper = core::Askable::askFor(messaging::kMessageCenterLidMgr);
    if (!mapper || !item)
        return {};
    return {mapper->smsForLID(item->primKey()), mapper->groupMessageForLID(item->primKey())};
}

std::shared_ptr<SipSimpleMsgManager> store() { return core::Askable::askFor(messaging::kMessageCenterMgr); }
std::shared_ptr<GroupChatManager> groups() { return core::Askable::askFor(messaging::kGroupChatMgr); }

// Needs a non-null SMS. The state is set before smsChanged, so the store is told about a message
// that already carries it.
void failSms(const SmsRef& sms, bool download)
{
    sms->setTransportState(ssstrFailed);
    if (download)
        LOGE("Transfer (download) failed: %@", sms->description());
    else
        LOGE("Transfer (upload) failed: %@", sms->description());
    if (const auto s = store())
        s->smsChanged(sms, true);
}

// While the row stays gcmsFailed, later reports for the same transfer pass it by, since the
// handlers ask for gcmsReceived or gcmsSending.
void failRow(const GroupChatMessageRef& row, bool download)
{
    row->setState(gcmsFailed);
    if (download)
        LOGE("Transfer (download) failed: %@", row->description());
    else
        LOGE("Transfer (upload) failed: %@", row->description());
    if (const auto g = groups())
        g->groupChatMessageChanged(row, true);
}

} // namespace

void DownloadAttachmentBinder::onTransferDone(const AttachmentItemRef& item)
{
    const Messages m = messagesOf(item);
    if (!m.sms && !m.row) {
        LOGE("Reported progress update item which is unknown, :%@!", item->description());
        return;
    }
    if (m.sms && m.sms->type() == ssstIncomingSMS) {
        LOGI("Transfer (download) done: %@", m.sms->description());
        m.sms->setTransportState(ssstrSent);
        if (const auto s = store())
            s->smsChanged(m.sms, true);
    } else if (m.row && m.row->state() == gcmsReceived) {
        // Unlike the SMS above, the row keeps its state; the manager is only told of the change.
        LOGI("Transfer (download) done: %@", m.row->description());
        if (const auto g = groups())
            g->groupChatMessageChanged(m.row, true);
    }
}

void DownloadAttachmentBinder::onTransferFail(const AttachmentItemRef& item)
{
    const Messages m = messagesOf(item);
    if (m.sms && m.sms->type() == ssstIncomingSMS)
        failSms(m.sms, true);
    else if (m.row && m.row->state() == gcmsReceived)
        failRow(m.row, true);
}

void UploadAttachmentBinder::onTransferDone(const AttachmentItemRef& item)
{
    const Messages m = messagesOf(item);
    const bool sms = m.sms && m.sms->type() == ssstOutcomingSMS;
    // At most one of the two flags is set, so past the next check a false sms means that m.row is
    // valid.
    const bool row = !sms && m.row && m.row->state() == gcmsSending;
    if (!sms && !row)
        return;
    LOGI("Transfer (upload) done: %@", sms ? m.sms->description() : m.row->description());
    QString wire;
    QVariantMap extra;
    // The server type decides the text that replaces the placeholder. With RID 7f, a picture (type
    // 0) and photo.jpg, the operator form is ~[ATT RID:'7f' type:'0' ext:'jpg'].
    switch (item->serverType()) {
    case attServerOperator:
        wire = QStringLiteral("~[ATT RID:'%1' type:'%2' ext:'%3']")
                   .arg(item->extra(QStringLiteral("RID")))
                   .arg(item->type())
                   .arg(QFileInfo(item->filePath()).suffix());
        extra.insert(QStringLiteral("chID"), QStringLiteral("id"));
        break;
    case attServerRcs: wire = AttachmentUtils::rcs_composeXML(*item); break;
    default: LOGE("Internall error, unssuported serverType: %d", item->serverType()); return;
    }
    if (sms) {
        // An SMS gets the new text through the extra map, a group message as a direct argument.
        extra.insert(QStringLiteral("msgCntRep"), wire);
        m.sms->setTransportState(ssstrFailed);
        if (const auto s = store())
            s->resendSMS(m.sms, extra);
    } else if (const auto g = groups()) {
        g->sendGroupChatMessage(m.row, wire);
    }
}

void UploadAttachmentBinder::onTransferFail(const AttachmentItemRef& item)
{
    const Messages m = messagesOf(item);
    if (m.sms && m.sms->type() == ssstOutcomingSMS)
        failSms(m.sms, false);
    // A group message whose file never went up is failed too, not left sending.
    else if (m.row && m.row->state() == gcmsSending)
        failRow(m.row, false);
}

} // namespace messaging
