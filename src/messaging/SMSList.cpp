/*
 * Supplies the table queries behind a conversation's pages and the operations that work on its
 * loaded records. The reader from tableReader() fetches a page on either side of a cursor and
 * hands it over oldest first. The marking, clean-up and reordering methods hold the list's mutex
 * for their whole run, because each walks the records and then relies on what it found.
 */
#include "messaging/SMSList.h"

#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/Log.h"
#include "messaging/Keys.h"
#include "messaging/SmsLIDMapper.h"

#include <algorithm>
#include <sqlite3.h>

namespace messaging {

SMSList::SMSList(const QList<qint64>& keys)
    : PagedList(keys, "No SMS at all preparing initial structures")
{
}

SMSList::SMSList(Reader reader)
    : PagedList(std::move(reader), "No SMS at all preparing initial structures")
{
}

SMSList::Reader ProgressiveSMSList::tableReader(const QString& peerKey)
{
    // The order is by time and then by primary key, so messages with equal times still have one
    // fixed place. With rows (100, 7) and (100, 8) and the cursor at (100, 8), the older page
    // begins with key 7; comparing times alone would skip it.
    const QString select = QStringLiteral("SELECT ") + SipSimpleSms::rowColumns() + QStringLiteral(" FROM :table ");
    const QString newest = select + QStringLiteral("WHERE peerKey=? ORDER BY time DESC, primKey DESC LIMIT ?");
    const QString older = select
        + QStringLiteral("WHERE peerKey=? AND (time, primKey) < (?, ?) ORDER BY time DESC, primKey DESC LIMIT ?");
    const QString newer = select
        + QStringLiteral("WHERE peerKey=? AND (time, primKey) > (?, ?) ORDER BY time ASC, primKey ASC LIMIT ?");
    // Captures by value, since the reader is called long after this function and its strings are
    // gone.
    return [=](SMSList::Toward toward, const std::optional<SMSList::Cursor>& from, int limit) {
        QList<SmsRef> rows;
        const bool back = toward == SMSList::Toward::Older;
        // Newer than nothing has no meaning: without a cursor only the newest page can be asked
        // for.
        if (!back && !from)
            return rows;
        const QVariantList arguments
            = from ? QVariantList{peerKey, from->time, from->key, limit} : QVariantList{peerKey, limit};
        core::AutoSerializer::execCachedSQL(!from      ? newest
                                                : back ? older
                                                       : newer,
                                            arguments, &SipSimpleSms::staticMetaObject,
                                            [&rows, limit](sqlite3_stmt* statement) {
                                                SipSimpleSms::RowTexts texts;
                                                rows.reserve(limit);
                                                while (sqlite3_step(statement) == SQLITE_ROW)
                                                    rows << SipSimpleSms::fromRow(statement, texts);
                                            });
        // Backward queries run newest first so that LIMIT keeps the rows nearest the cursor;
        // turning them round gives the same ascending order as the forward query.
        if (back)
            std::reverse(rows.begin(), rows.end());
        return rows;
    };
}

void SMSList::forget(const SmsRef& sms)
{
    if (const auto mapper = core::Askable::askFor(messaging::kMessageCenterLidMgr))
        mapper->unmapSMS(sms);
}

void SMSList::filter(const std::function<bool(const SmsRef&)>& keep)
{
    removeLoadedIf([&keep](const SmsRef& sms) { return !keep(sms); });
}

QVariantList SMSList::markAllMessagesAsRead(bool historyMode)
{
    Guard guard(mutex);
    QVariantList ids;
    for (const SmsRef& sms : allLoaded()) {
        if (sms->type() == ssstIncomingSMS)
            sms->setConfirmed(true);
        // Applies to outgoing records too, unlike the confirmed mark. Of three loaded records with
        // one already seen, two ids are returned; a second call returns none.
        if (historyMode && !sms->seen()) {
            ids << sms->foreignKey();
            sms->setSeen(true);
        }
    }
    return ids;
}

void SMSList::removeTemporarySmsObjects()
{
    Guard guard(mutex);
    // Collected first, so the walk is over before removals change the pages.
    QList<SmsRef> provisional;
    for (const SmsRef& sms : allLoaded())
        if (sms->temporaryObject())
            provisional << sms;
    for (const SmsRef& sms : provisional)
        removeObject(sms);
}

void SMSList::fixConversation()
{
    Guard guard(mutex);
    if (readsByKeyset()) {
        openNewest();
        return;
    }
    // The pages are rebuilt below from the loaded records alone, so a page left unloaded would
    // drop out of the list.
    for (size_t p = 0; p < pages.size(); ++p)
        loadDataForPage(qint64(p));
    rebuildIfDirty();
    const QList<SmsRef> records = allLoaded();
    // The last drop in time wins. Times 10, 11, 12, 3, 4 give breakAt 3 and the new order 3, 4,
    // 10, 11, 12. Equal times are no drop, and an empty or ordered list keeps -1 and is left
    // alone.
    qsizetype breakAt = -1;
    for (qsizetype i = 0; i + 1 < records.size(); ++i)
        if (records[i]->time() > records[i + 1]->time())
            breakAt = i + 1;
    if (breakAt < 0)
        return;
    const QList<SmsRef> ordered = records.mid(breakAt) + records.mid(0, breakAt);
    pages.clear();
    keys.clear();
    for (qsizetype start = 0; start < ordered.size(); start += kPageSize) {
        const QList<SmsRef> chunk = ordered.mid(start, kPageSize);
        QList<qint64> chunkKeys;
        for (const SmsRef& sms : chunk)
            chunkKeys << sms->primKey();
        // Records and keys are pushed in step, so that the same index names the same page in both.
        pages.emplace_back(chunk);
        keys.push_back(chunkKeys);
    }
    currentPage = qint64(pages.size()) - 1;
}

} // namespace messaging
