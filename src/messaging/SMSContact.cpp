/*
 * Serves one conversation from two places: the message table, addressed by the thread's person
 * key, and a paged list built on first use. Counting goes to the table alone. Marking as read and
 * clearing change the table first and the list afterwards, so rows on pages not loaded are covered
 * too. Lookups go through the list, and asking for it reads it if that has not happened yet.
 */
#include "messaging/SMSContact.h"

#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "messaging/FromToTransformer.h"
#include "messaging/HistoryMode.h"
#include "messaging/Keys.h"
#include "messaging/SmsLIDMapper.h"

#include <sqlite3.h>

namespace messaging {

namespace {

const QMetaObject* table() { return &SipSimpleSms::staticMetaObject; }

} // namespace

SMSContact::SMSContact(const QString& encodedFromTo)
    : party(encodedFromTo)
    , key(FromToTransformer::peerKeyOf(encodedFromTo))
{
}

std::shared_ptr<ProgressiveSMSList> SMSContact::messages() const
{
    // Concurrent first callers wait here until one of them has built the list. The flag is set
    // last, so loadedMessages() cannot touch the pointer while it is still being assigned.
    std::call_once(listMade, [this] {
        list = prepareSMSList();
        listReady = true;
    });
    return list;
}

std::shared_ptr<ProgressiveSMSList> SMSContact::loadedMessages() const { return listReady ? list : nullptr; }

QString SMSContact::encodedFromTo() const
{
    // The party string can be replaced by setEncodedFromTo() on another thread, hence a copy made
    // under the lock. The person key is const and needs none.
    std::lock_guard guard(lock);
    return party;
}

void SMSContact::setEncodedFromTo(const QString& value)
{
    std::lock_guard guard(lock);
    party = value;
}

QString SMSContact::address() const { return FromToTransformer::sipUrlOf(encodedFromTo()); }

std::shared_ptr<ProgressiveSMSList> SMSContact::prepareSMSList() const
{
    // Only the newest page is read now; older ones as the user asks for them.
    return std::make_shared<ProgressiveSMSList>(ProgressiveSMSList::tableReader(peerKey()));
}

qint64 SMSContact::countOfUnreadMessages() const
{
    qint64 count = 0;
    // Values bind in the order of the question marks: type, confirmed, seen, person key. Without a
    // result row the count stays 0.
    core::AutoSerializer::readSQL(
        QStringLiteral("SELECT count(*) FROM :table WHERE type=? AND confirmed=? AND seen=? AND peerKey=?"),
        {int(ssstIncomingSMS), false, false, peerKey()}, table(), [&count](sqlite3_stmt* statement) {
            if (sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int64(statement, 0);
        });
    return count;
}

void SMSContact::markAllMessagesAsRead()
{
    if (encodedFromTo().isEmpty()) {
        LOGE("no encodedFromTo set");
        return;
    }
    core::AutoSerializer::execSQL(QStringLiteral("UPDATE :table SET confirmed=? WHERE type=? AND peerKey=?"),
                                  {true, int(ssstIncomingSMS), peerKey()}, table());
    const bool history = historyModeOn();
    // Runs after the UPDATE, so a list first read here already gets the confirmed rows.
    const QVariantList ids = messages()->markAllMessagesAsRead(history);
    if (history)
        reportReadToHistory(ids);
}

void SMSContact::removeAllMessages()
{
    core::AutoSerializer::execSQL(QStringLiteral("DELETE FROM :table WHERE peerKey=?"), {peerKey()}, table());
    if (const auto mapper = core::Askable::askFor(messaging::kMessageCenterLidMgr))
        mapper->unmapPeer(address());
    messages()->removeAll();
}

void SMSContact::removeMessage(const SmsRef& sms) { messages()->removeObject(sms); }

SmsRef SMSContact::findMessageByPrimaryKey(qint64 primaryKey) const
{
    return messages()->findMessageByPrimaryKey(primaryKey);
}

SmsRef SMSContact::findMessageContainingText(const QString& text) const
{
    return messages()->findMessageContainingText(text);
}

SmsRef SMSContact::latestMessage() const
{
    const auto rows = messages();
    // Held over both calls, so that the count still fits the list when the last index is used.
    std::lock_guard guard(rows->lock());
    return rows->objectAtIndex(rows->count() - 1);
}

QDateTime SMSContact::latestDate() const
{
    const SmsRef latest = latestMessage();
    // Record times are seconds with a fraction, Qt wants milliseconds: 12.5 becomes 12500. Without
    // a latest message the date is the epoch, which sorts such a thread as the oldest.
    return QDateTime::fromMSecsSinceEpoch(latest ? qint64(latest->time() * 1000) : 0, Qt::UTC);
}

QString SMSContact::displayName() const
{
    return core::Transform::transform(encodedFromTo(), messaging::kMessageCenterFromToDispName).toString();
}

} // namespace messaging
