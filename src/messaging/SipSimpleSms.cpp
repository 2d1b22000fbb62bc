/*
 * Turns rows of the message table into records, derives the keys by which messages are found, and
 * describes a record for the log. A reader selects the columns named by rowColumns, steps the
 * statement and hands each row to fromRow, with one RowTexts carried through the whole read so
 * that repeated parties are decoded once. The person key is computed from the parties on demand,
 * while prepareRows writes it into rows that have none, so that the indexes can serve them. The
 * column list and the numbers in fromRow form one contract and must change together.
 */
#include "messaging/SipSimpleSms.h"

#include "core/AutoSerializer.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/SQLiteHelper.h"
#include "messaging/FromToTransformer.h"

#include <QDateTime>
#include <sqlite3.h>

#include <iterator>

namespace messaging {

namespace {

// Works on its own copy, so the record keeps the control characters 1 to 3 and only the log line
// shows blanks.
QString blanked(QString party)
{
    for (const QChar c : {QChar(0x01), QChar(0x02), QChar(0x03)})
        party.replace(c, QLatin1Char(' '));
    return party;
}

const char* typeName(int type) { return type == ssstIncomingSMS ? "ssstIncomingSMS" : "ssstOutcomingSMS"; }

// Any value outside the enum is also shown as failed.
const char* stateName(int state)
{
    switch (state) {
    case ssstrSending: return "ssstrSending";
    case ssstrSent: return "ssstrSent";
    default: return "ssstrFailed";
    }
}

const char* dialectName(int dialect)
{
    switch (dialect) {
    case sssdQN: return "sssdQN";
    case sssdRCS: return "sssdRCS";
    default: return "sssdNone";
    }
}

} // namespace

// Follows the current type: switching a record from incoming to outgoing moves it from its
// sender's key to its recipient's.
QString SipSimpleSms::peerKey() const { return FromToTransformer::peerKeyOf(peer()); }

QString SipSimpleSms::rowColumns()
{
    return QStringLiteral("primKey, fromWho, toWho, text, time, type, transportState, confirmed, dialect, foreignKey, "
                          "seen, temporaryObject, arrivalKey");
}

namespace {

QString textAt(sqlite3_stmt* statement, int column)
{
    // NULL becomes a null string; the type is asked before the text is fetched, since a conversion
    // may change it.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

} // namespace

QString SipSimpleSms::RowTexts::party(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return {};
    const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    const QByteArrayView utf8(bytes, sqlite3_column_bytes(statement, column));
    // For rows between A and B the first row fills both slots, and later rows match in either
    // direction without decoding.
    for (const Seen& seen : parties)
        if (seen.utf8 == utf8)
            return seen.text;
    // A third party overwrites the slot filled longest ago. The bytes are copied because SQLite's
    // buffer does not outlive the next step.
    Seen& slot = parties[next];
    next = (next + 1) % std::size(parties);
    slot.utf8 = utf8.toByteArray();
    slot.text = QString::fromUtf8(utf8);
    return slot.text;
}

std::shared_ptr<SipSimpleSms> SipSimpleSms::fromRow(sqlite3_stmt* statement, RowTexts& texts)
{
    // Nobody else holds the record yet: its fields are written without their lock.
    auto sms = std::make_shared<SipSimpleSms>();
    sms->primKey_ = sqlite3_column_int64(statement, 0);
    sms->fromWho_ = texts.party(statement, 1);
    sms->toWho_ = texts.party(statement, 2);
    sms->text_ = textAt(statement, 3);
    sms->time_ = sqlite3_column_double(statement, 4);
    sms->type_ = sqlite3_column_int(statement, 5);
    sms->transportState_ = sqlite3_column_int(statement, 6);
    sms->confirmed_ = sqlite3_column_int64(statement, 7) != 0;
    sms->dialect_ = sqlite3_column_int(statement, 8);
    sms->foreignKey_ = sqlite3_column_int64(statement, 9);
    sms->seen_ = sqlite3_column_int64(statement, 10) != 0;
    sms->temporaryObject_ = sqlite3_column_int64(statement, 11) != 0;
    sms->arrivalKey_ = textAt(statement, 12);
    core::AutoSerializer::attachRowId(*sms, sms->primKey_);
    return sms;
}

QVariantList SipSimpleSms::indices() const
{
    // Inner lists are indexes over several columns, where order matters: with the person first,
    // one person's rows lie together sorted by time.
    return {QVariantList{QStringLiteral("peerKey"), QStringLiteral("time")},
            QVariantList{QStringLiteral("type"), QStringLiteral("confirmed"), QStringLiteral("seen"),
                         QStringLiteral("peerKey")},
            QStringLiteral("arrivalKey")};
}

// For peer "p", in-band id "7" gives "id:p 7"; without an id, Call-ID "abc" and CSeq 2 give
// "sip:abc 2". The prefixes keep the two kinds from colliding.
QString SipSimpleSms::arrivalKeyOf(const QString& peerKey, const QString& inBandId, const QString& callId,
                                   qulonglong cseq)
{
    if (!inBandId.isEmpty())
        return QStringLiteral("id:") + peerKey + QLatin1Char(' ') + inBandId;
    if (!callId.isEmpty())
        return QStringLiteral("sip:") + callId + QLatin1Char(' ') + QString::number(cseq);
    return {};
}

void SipSimpleSms::prepareRows(sqlite3* db, const QString& table) const
{
    using core::SQLiteHelper;
    // Keys are gathered first and written after the SELECT has ended, so the table is not changed
    // under its own cursor.
    QList<std::pair<qint64, QString>> keys;
    SQLiteHelper::execSQL(
        core::format("SELECT primKey, type, fromWho, toWho FROM %@ WHERE peerKey IS NULL", SQLiteHelper::quoted(table)),
        {},
        [&keys](sqlite3_stmt* statement) {
            const auto text = [statement](int column) {
                return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                         sqlite3_column_bytes(statement, column));
            };
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const bool incoming = sqlite3_column_int(statement, 1) == ssstIncomingSMS;
                // The same choice as peer(): column 2, the sender, for incoming rows, otherwise
                // column 3, the recipient.
                keys.append({sqlite3_column_int64(statement, 0), FromToTransformer::peerKeyOf(text(incoming ? 2 : 3))});
            }
        },
        db);
    if (keys.isEmpty())
        return;
    const QString update = core::format("UPDATE %@ SET peerKey=? WHERE primKey=?", SQLiteHelper::quoted(table));
    qsizetype failed = 0;
    SQLiteHelper::inTransaction(db, [&] {
        // A row whose update fails is counted and the rest continue; it still has no person, so a
        // later call selects it again.
        for (const auto& [key, peer] : keys)
            if (!SQLiteHelper::execSQL(update, {peer, qlonglong(key)}, db))
                ++failed;
    });
    LOGI("Stored messages given their person: %d rows, %d failed", int(keys.size()), int(failed));
}

QString SipSimpleSms::description() const
{
    // Seconds become milliseconds, so 1.5 turns into 1500, and the time is shown in UTC.
    const QString when = QDateTime::fromMSecsSinceEpoch(qint64(time() * 1000), Qt::UTC)
                             .toString(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
    return core::format(QStringLiteral("[SipSimpleSms toWho:[%@]\n fromWho:[%@]\n text:(%d characters)\n primKey:%ld, "
                                       "time:%@, type:%s, transportState:%s, confirmed:%d, dialect:%s, "
                                       "foreignKey:%ld, seen:%d, temporary:%d]"),
                        blanked(toWho()), blanked(fromWho()), int(text().size()), primKey(), when, typeName(type()),
                        stateName(transportState()), int(confirmed()), dialectName(dialect()), foreignKey(),
                        int(seen()), int(temporaryObject()));
}

} // namespace messaging
