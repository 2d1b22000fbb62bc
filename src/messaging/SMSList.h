#pragma once
// The paged lists of one-to-one conversations: removing a record also forgets its transfer id;
// read marks may go to the server history; provisional records and the order of history pages
// are looked after here.
#include "messaging/PagedList.h"
#include "messaging/SipSimpleSms.h"

#include <QVariantList>

namespace messaging {

class SMSList : public PagedList<SipSimpleSms> {
public:
    explicit SMSList(const QList<qint64>& keys);
    explicit SMSList(Reader reader);

    // Removes the loaded records the predicate rejects (rows stay).
    void filter(const std::function<bool(const SmsRef&)>& keep);
    // Marks the loaded records read in memory; in history mode also `seen`, answering the history
    // ids of the records that were not seen yet.
    QVariantList markAllMessagesAsRead(bool historyMode);
    void removeTemporarySmsObjects();
    // Moves a tail of records older than those before it to the front (history pages arrive
    // after the newer messages). Pages not loaded are loaded first; a keyset window is read
    // again, in time order, from its newest page.
    void fixConversation();

protected:
    void forget(const SmsRef& sms) override;
};

class ProgressiveSMSList : public ProgressiveList<SMSList> {
public:
    using ProgressiveList::ProgressiveList;

    void filter(const std::function<bool(const SmsRef&)>& keep) { list.filter(keep); }
    QVariantList markAllMessagesAsRead(bool historyMode) { return list.markAllMessagesAsRead(historyMode); }
    void removeTemporarySMSObjects() { list.removeTemporarySmsObjects(); }
    void fixConversation() { list.fixConversation(); }
    // Reads the person's messages page by page from the message table, newest first.
    static SMSList::Reader tableReader(const QString& peerKey);
};

} // namespace messaging
