#include "messaging/SMSContact.h"

#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "messaging/FromToTransformer.h"
#include "messaging/HistoryMode.h"
#include "messaging/SmsLIDMapper.h"

#include <sqlite3.h>

namespace messaging {

namespace {

const QMetaObject* table() { return &SipSimpleSms::staticMetaObject; }

// Rows of the peer: incoming ones by sender, outgoing ones by recipient.
const char* const kPeerRows = "((type=0 AND instr(fromWho, ?) > 0) OR (type<>0 AND instr(toWho, ?) > 0))";

} // namespace

SMSContact::SMSContact(const QString& encodedFromTo)
    : party(encodedFromTo)
{
    prepareSMSList();
}

QString SMSContact::encodedFromTo() const
{
    std::lock_guard guard(lock);
    return party;
}

void SMSContact::setEncodedFromTo(const QString& value)
{
    std::lock_guard guard(lock);
    party = value;
}

QString SMSContact::addressNeedle(const QString& partyOrUrl)
{
    return QChar(0x02) + FromToTransformer::sipUrlOf(partyOrUrl) + QChar(0x03);
}

QString SMSContact::address() const { return FromToTransformer::sipUrlOf(encodedFromTo()); }

void SMSContact::prepareSMSList()
{
    const QString needle = addressNeedle(encodedFromTo());
    QList<qint64> keys;
    core::AutoSerializer::execSQL(QStringLiteral("SELECT primKey FROM :table WHERE %1 ORDER BY time ASC, primKey ASC")
                                      .arg(QLatin1String(kPeerRows)),
                                  {needle, needle}, table(), [&keys](sqlite3_stmt* statement) {
                                      while (sqlite3_step(statement) == SQLITE_ROW)
                                          keys << sqlite3_column_int64(statement, 0);
                                  });
    list = std::make_shared<ProgressiveSMSList>(keys);
}

qint64 SMSContact::countOfUnreadMessages() const
{
    qint64 count = 0;
    core::AutoSerializer::execSQL(
        QStringLiteral("SELECT count(*) FROM :table WHERE confirmed=? AND type=? AND seen=? AND instr(fromWho, ?) > 0"),
        {false, int(ssstIncomingSMS), false, addressNeedle(encodedFromTo())}, table(),
        [&count](sqlite3_stmt* statement) {
            if (sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int64(statement, 0);
        });
    return count;
}

void SMSContact::markAllMessagesAsRead()
{
    const QString key = encodedFromTo();
    if (key.isEmpty()) {
        LOGE("no encodedFromTo set");
        return;
    }
    core::AutoSerializer::execSQL(
        QStringLiteral("UPDATE :table SET confirmed=? WHERE type=? AND instr(fromWho, ?) > 0"),
        {true, int(ssstIncomingSMS), addressNeedle(key)}, table());
    const bool history = historyModeOn();
    const QVariantList ids = list->markAllMessagesAsRead(history);
    if (history)
        reportReadToHistory(ids);
}

void SMSContact::removeAllMessages()
{
    const QString needle = addressNeedle(encodedFromTo());
    core::AutoSerializer::execSQL(QStringLiteral("DELETE FROM :table WHERE %1").arg(QLatin1String(kPeerRows)),
                                  {needle, needle}, table());
    if (const auto mapper = core::Askable::askFor<SmsLIDMapper>(QStringLiteral("messageCenter.lid.mgr")))
        mapper->unmapPeer(address());
    list->removeAll();
}

void SMSContact::removeMessage(const SmsRef& sms) { list->removeObject(sms); }

SmsRef SMSContact::findMessageByPrimaryKey(qint64 key) const { return list->findMessageByPrimaryKey(key); }

SmsRef SMSContact::findMessageContainingText(const QString& text) const
{
    return list->findMessageContainingText(text);
}

SmsRef SMSContact::latestMessage() const
{
    std::lock_guard guard(list->lock());
    return list->objectAtIndex(list->count() - 1);
}

QDateTime SMSContact::latestDate() const
{
    const SmsRef latest = latestMessage();
    return QDateTime::fromMSecsSinceEpoch(latest ? qint64(latest->time() * 1000) : 0, Qt::UTC);
}

QString SMSContact::displayName() const
{
    return core::Transform::transform(encodedFromTo(), kFromToDisplayName).toString();
}

} // namespace messaging
