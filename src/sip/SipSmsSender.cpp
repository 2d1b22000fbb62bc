/*
 * Sends SIP text messages and reports how each one ended. sendSMS works out the sending account,
 * packs the details into a context map and hands the text to a message layer; ioSend turns such a
 * text and context into a SipMessage and sends it. The message then reports back through
 * messageState, which announces the final outcome through the notification center. Messages under
 * way are kept in a pending list guarded by a lock, which is not held while sending or announcing.
 */
#include "sip/SipSmsSender.h"

#include "accounts/MemberProtocol.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/Transform.h"
#include "sip/Keys.h"
#include "sip/OfflineHistoryProtocol.h"
#include "sip/SIP.h"
#include "sip/SipAccount.h"

#include <algorithm>

namespace sip {

namespace {

// Context keys: ioSend must read the destination, call id and index under the same names that
// sendSMS writes.
const QString kDestination = QStringLiteral("des");
const QString kCallId = QStringLiteral("call_idStr");
const QString kPjIndex = QStringLiteral("pj_accId_Str");
const QString kAccountUid = QStringLiteral("accId_Str");
const QString kUseSubAccount = QStringLiteral("useSubAccount");

// Gives -1 for a missing key as well as for a value that is not a number, so a real 0 stays
// distinguishable.
int numberIn(const QVariantMap& context, const QString& key)
{
    bool ok = false;
    const int value = context.value(key).toInt(&ok);
    return context.contains(key) && ok ? value : -1;
}

// -1 when the uid has no stack index.
int pjIndexOfUid(int uid)
{
    const QVariant index = core::Transform::transform(uid, sip::kSipCoreUidPjindex);
    return index.isValid() ? index.toInt() : -1;
}

void announce(const QString& name, const QVariant& callId)
{
    QVariantMap info;
    // A null pointer variant still counts as valid, so a text sent without a call id is announced
    // with a Call-ID entry holding null.
    if (callId.isValid())
        info.insert(QStringLiteral("Call-ID"), callId);
    core::NotificationCenter::defaultCenter().postNotificationName(name, {}, info);
}

} // namespace

void SipSmsSender::ioSend(const QVariant& message, const QVariantMap& context)
{
    auto sms = std::make_shared<SipMessage>();
    const int uid = numberIn(context, kAccountUid);
    int index = numberIn(context, kPjIndex);
    // An index of exactly 0 next to a uid is the uid's; -1 stays the default account.
    if (uid > 0 && index == 0)
        index = pjIndexOfUid(uid);
    sms->setPjsipAccIndex(index);
    sms->setAccountUID(uid);
    sms->setBody(message.toString());
    if (context.contains(kCallId))
        sms->setCallid(context.value(kCallId));
    sms->setImdnId(context.value(kImdnIdContextKey).toString());
    sms->setDestination(context.value(kDestination).toString());
    // Requires that this sender is itself owned by a shared_ptr.
    sms->setDelegate(shared_from_this());
    {
        // Listed before sending, so a state reported during send() already finds the message in
        // the list.
        std::lock_guard guard(lock);
        pending.push_back(sms);
    }
    if (!sms->send()) {
        LOGE("Failed to send message");
        drop(sms);
    }
}

void SipSmsSender::messageState(const std::shared_ptr<SipMessage>& message, const QString& state)
{
    LOGI("%@ %@", message->description(), state);
    // Progress only: the message stays pending.
    if (state == kSipMessageWillSend || state == kSipMessageSending || state == kSipMessageSent)
        return;
    const bool delivered = state == kSipMessageDelivered;
    // An unknown state is no outcome, so the message also stays pending.
    if (!delivered && state != kSipMessageNotDelivered && state != kSipMessageError) {
        LOGW("Unknown state %@ %@", message->description(), state);
        return;
    }
    // Out of the list first: whoever hears the outcome sees it no longer pending.
    drop(message);
    announce(delivered ? kMessageDelivered : kMessageNotDelivered, message->callid());
}

// Returns a copy, which the caller can walk without the lock while messages come and go.
std::vector<std::shared_ptr<SipMessage>> SipSmsSender::smses() const
{
    std::lock_guard guard(lock);
    return pending;
}

void SipSmsSender::drop(const std::shared_ptr<SipMessage>& message)
{
    std::lock_guard guard(lock);
    // Compares pointers, and does nothing when the message has already been dropped.
    pending.erase(std::remove(pending.begin(), pending.end(), message), pending.end());
}

void SipSmsSender::sendSMS(const QString& text, const QString& to,
                           const std::shared_ptr<accounts::MemberProtocol>& account, const QString& callId,
                           const QVariantMap& extraParams)
{
    // Without an account the index is -1, the default account.
    int index = account ? pjIndexOfUid(account->uid()) : -1;
    const QVariant givenCallId = callId.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(callId);
    // Here the index so far is the main account's; its sub-account's index replaces it.
    if (extraParams.value(kUseSubAccount).toBool()) {
        const auto main = core::as<SipAccount>(core::Transform::transform(index, sip::kSipCorePjindexSipAccount));
        if (!main) {
            // An account can go while a text waits for it; the store learns it failed.
            LOGE("no account for sending message (stack index %d)", index);
            announce(kMessageNotDelivered, givenCallId);
            return;
        }
        index = main->subAccountpjsipAccIndex();
    }
    // The extra parameters go in last and win over these entries: a pj_accId_Str among them
    // replaces the index worked out above.
    QVariantMap context{{kDestination, to}, {kCallId, givenCallId}, {kPjIndex, index}};
    for (auto it = extraParams.cbegin(); it != extraParams.cend(); ++it)
        context.insert(it.key(), it.value());

    std::shared_ptr<core::IOLayer> layer;
    // When a history service exists its layer is the only candidate; the engine is not asked even
    // if that layer is null.
    if (const auto history = historyModeService())
        layer = history->sipMessagesIOLayer();
    else if (const auto engine = core::Askable::askFor(sip::kSipManagerInstance))
        layer = engine->sipMessagesIOLayer();
    if (!layer) {
        LOGE("no message channel to send on; not delivered");
        announce(kMessageNotDelivered, givenCallId);
        return;
    }
    layer->sendMessage(text, context);
}

} // namespace sip
