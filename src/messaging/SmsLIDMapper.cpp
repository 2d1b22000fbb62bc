/*
 * Finds a message by its transfer id and the id by the message's primary key. A one-to-one message
 * has an entry in both forward and reverse, so the unmap methods take both away under the same
 * lock; group rows are found by id only.
 */
#include "messaging/SmsLIDMapper.h"

#include "core/ProgrammingError.h"
#include "messaging/FromToTransformer.h"

namespace messaging {

void SmsLIDMapper::mapLID(qint64 lid, const SmsRef& sms)
{
    if (!sms || sms->primKey() < 0)
        core::ProgrammingError::raise(QStringLiteral("Looks like sms is not stored, can't build reverse map"));
    std::lock_guard guard(lock);
    forward.insert(lid, sms);
    reverse.insert(sms->primKey(), lid);
}

SmsRef SmsLIDMapper::smsForLID(qint64 lid) const
{
    std::lock_guard guard(lock);
    return forward.value(lid);
}

void SmsLIDMapper::mapLID(qint64 lid, const GroupChatMessageRef& row)
{
    if (!row || row->primKey() < 0)
        core::ProgrammingError::raise(QStringLiteral("Looks like sms is not stored, can't build reverse map"));
    std::lock_guard guard(lock);
    // No reverse entry here: a group row and a one-to-one message may both have key 5, and one
    // would overwrite the other.
    groupForward.insert(lid, row);
}

GroupChatMessageRef SmsLIDMapper::groupMessageForLID(qint64 lid) const
{
    std::lock_guard guard(lock);
    return groupForward.value(lid);
}

qint64 SmsLIDMapper::LIDForSMS(const SmsRef& sms) const
{
    if (!sms)
        return -1;
    std::lock_guard guard(lock);
    return reverse.value(sms->primKey(), -1);
}

void SmsLIDMapper::unmapLID(qint64 lid)
{
    std::lock_guard guard(lock);
    // Done first, because an id that belongs only to a group row leaves at the return below.
    groupForward.remove(lid);
    const auto it = forward.find(lid);
    if (it == forward.end())
        return;
    // The key is read through the iterator, so the reverse entry has to go before erase()
    // invalidates it.
    reverse.remove(it.value()->primKey());
    forward.erase(it);
}

void SmsLIDMapper::unmapSMS(const SmsRef& sms)
{
    if (!sms)
        return;
    std::lock_guard guard(lock);
    const auto it = reverse.find(sms->primKey());
    if (it == reverse.end())
        return;
    forward.remove(it.value());
    reverse.erase(it);
}

void SmsLIDMapper::unmapPeer(const QString& address)
{
    std::lock_guard guard(lock);
    for (auto it = forward.begin(); it != forward.end();) {
        // The match is exact, so the address must have the form sipUrlOf() yields. Group rows stay
        // mapped.
        if (FromToTransformer::sipUrlOf(it.value()->peer()) == address) {
            reverse.remove(it.value()->primKey());
            it = forward.erase(it);
        } else {
            ++it;
        }
    }
}

void SmsLIDMapper::removeAllObjects()
{
    std::lock_guard guard(lock);
    forward.clear();
    reverse.clear();
    groupForward.clear();
}

} // namespace messaging
