#pragma once
// The keys of one conversation's messages, oldest first, in pages of 30; a page's records are
// read from the table only when the page is asked for. Adding a record stores its row.
// Screens, the delivery thread and the history queue all use one list: one recursive lock
// guards every operation, and callers that need several steps together take lock() themselves.
#include "messaging/SipSimpleSms.h"

#include <QList>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace messaging {

class SMSList {
public:
    static constexpr int kPageSize = 30;

    explicit SMSList(const QList<qint64>& keys);

    std::recursive_mutex& lock() const { return mutex; }

    qint64 count() const;
    // Null, logged, for a position no page holds.
    SmsRef objectAtIndex(qint64 index);
    // False when the row could not be stored: the list then does not show the record.
    bool addObject(const SmsRef& sms);
    void removeObject(const SmsRef& sms);
    void removeAll();
    // Removes the loaded records the predicate rejects (rows stay).
    void filter(const std::function<bool(const SmsRef&)>& keep);

    qint64 pagesCount() const;
    qint64 currentPageIndex() const;
    qint64 gotoPage(qint64 page);
    qint64 goOutOfPage(qint64 page);
    qint64 nextPage();
    qint64 prevPage();
    bool isPageLoaded(qint64 page) const;
    qint64 inPageCount(qint64 page);
    qint64 inPageCount() { return inPageCount(currentPageIndex()); }
    SmsRef inPageObjectAtIndex(qint64 index);
    void inPageRemoveObjectAtIndex(qint64 index);
    qint64 pageIndexOffset(qint64 page);
    qint64 pageIndexOffset() { return pageIndexOffset(currentPageIndex()); }

    // Marks the loaded records read in memory; in history mode also `seen`, answering the history
    // ids of the records that were not seen yet.
    QVariantList markAllMessagesAsRead(bool historyMode);
    SmsRef findMessageByPrimaryKey(qint64 key) const;
    SmsRef findMessageContainingText(const QString& text) const;
    void removeTemporarySmsObjects();
    // Moves a tail of records older than those before it to the front (history pages arrive
    // after the newer messages). Pages not loaded are loaded first.
    void fixConversation();

private:
    using Page = std::optional<QList<SmsRef>>;
    void loadDataForPage(qint64 page);
    void rebuildIfDirty();
    void rebuildStructure();
    QList<SmsRef> allLoaded() const;

    mutable std::recursive_mutex mutex;
    std::vector<Page> pages;
    std::vector<QList<qint64>> keys;
    qint64 elementsTotalCount = 0;
    qint64 currentPage = 0;
    bool dirty = false;
};

// The window of loaded pages that ends with the newest page, as the screens read it.
class ProgressiveSMSList {
public:
    explicit ProgressiveSMSList(const QList<qint64>& keys);

    SMSList& source() { return list; }
    std::recursive_mutex& lock() const { return list.lock(); }

    void loadLatestHistory();
    bool moreCanBeLoaded() const;
    void loadMore();
    void loadAll();
    void unloadAll();
    qint64 count() const;
    SmsRef objectAtIndex(qint64 index);
    void transformIndex(qint64 index, qint64* page, qint64* inPage) const;
    qint64 indexOffset() const;

    bool addObject(const SmsRef& sms) { return list.addObject(sms); }
    void removeObject(const SmsRef& sms) { list.removeObject(sms); }
    void removeAll() { list.removeAll(); }
    void filter(const std::function<bool(const SmsRef&)>& keep) { list.filter(keep); }
    QVariantList markAllMessagesAsRead(bool historyMode) { return list.markAllMessagesAsRead(historyMode); }
    SmsRef findMessageByPrimaryKey(qint64 key) const { return list.findMessageByPrimaryKey(key); }
    SmsRef findMessageContainingText(const QString& text) const { return list.findMessageContainingText(text); }
    void removeTemporarySMSObjects() { list.removeTemporarySmsObjects(); }
    void fixConversation() { list.fixConversation(); }

private:
    mutable SMSList list;
    qint64 historyDepth = 0;
    qint64 historyAnchorPage = 0;
    qint64 offset = 0;
};

} // namespace messaging
