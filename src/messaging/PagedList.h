#pragma once
// The keys of one conversation's messages, oldest first, in pages of 30; a page's records are
// read from the table only when the page is asked for. Adding a record stores its row.
// One-to-one and group conversations share this design (SMSList, GroupChatList); a record class
// offers primKey(), time(), text() and description().
// Screens, the delivery thread and the history queue all use one list: one recursive lock
// guards every operation, and callers that need several steps together take lock() themselves.
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace messaging {

template <class Record> class PagedList {
public:
    using Ref = std::shared_ptr<Record>;
    static constexpr int kPageSize = 30;

    // `emptyLog` is written when the list starts without any key.
    PagedList(const QList<qint64>& keys, const char* emptyLog);
    virtual ~PagedList() = default;

    std::recursive_mutex& lock() const { return mutex; }

    qint64 count() const;
    // Null, logged, for a position no page holds.
    Ref objectAtIndex(qint64 index);
    // False when the row could not be stored: the list then does not show the record.
    bool addObject(const Ref& record);
    // A record whose row is stored already (a batch committed) joins the list.
    void appendStored(const Ref& record);
    void removeObject(const Ref& record);
    void removeAll();
    // Takes the loaded records the predicate names out of the list (rows stay).
    void removeLoadedIf(const std::function<bool(const Ref&)>& drop);

    qint64 pagesCount() const;
    qint64 currentPageIndex() const;
    qint64 gotoPage(qint64 page);
    qint64 goOutOfPage(qint64 page);
    qint64 nextPage();
    qint64 prevPage();
    bool isPageLoaded(qint64 page) const;
    qint64 inPageCount(qint64 page);
    qint64 inPageCount() { return inPageCount(currentPageIndex()); }
    Ref inPageObjectAtIndex(qint64 index);
    void inPageRemoveObjectAtIndex(qint64 index);
    qint64 pageIndexOffset(qint64 page);
    qint64 pageIndexOffset() { return pageIndexOffset(currentPageIndex()); }

    Ref findMessageByPrimaryKey(qint64 key) const;
    Ref findMessageContainingText(const QString& text) const;

protected:
    using Guard = std::lock_guard<std::recursive_mutex>;
    using Page = std::optional<QList<Ref>>;
    // What else forgets a removed record.
    virtual void forget(const Ref&) {}
    void loadDataForPage(qint64 page);
    void rebuildIfDirty();
    void rebuildStructure();
    QList<Ref> allLoaded() const;

    mutable std::recursive_mutex mutex;
    std::vector<Page> pages;
    std::vector<QList<qint64>> keys;
    qint64 elementsTotalCount = 0;
    qint64 currentPage = 0;
    bool dirty = false;
};

// The window of loaded pages that ends with the newest page, as the screens read it.
template <class List> class ProgressiveList {
public:
    using Ref = typename List::Ref;

    explicit ProgressiveList(const QList<qint64>& keys);

    List& source() { return list; }
    std::recursive_mutex& lock() const { return list.lock(); }

    void loadLatestHistory();
    bool moreCanBeLoaded() const;
    void loadMore();
    void loadAll();
    void unloadAll();
    qint64 count() const;
    Ref objectAtIndex(qint64 index);
    void transformIndex(qint64 index, qint64* page, qint64* inPage) const;
    qint64 indexOffset() const;

    bool addObject(const Ref& record) { return list.addObject(record); }
    void appendStored(const Ref& record) { list.appendStored(record); }
    void removeObject(const Ref& record) { list.removeObject(record); }
    void removeAll() { list.removeAll(); }
    Ref findMessageByPrimaryKey(qint64 key) const { return list.findMessageByPrimaryKey(key); }
    Ref findMessageContainingText(const QString& text) const { return list.findMessageContainingText(text); }

protected:
    mutable List list;
    qint64 historyDepth = 0;
    qint64 historyAnchorPage = 0;
    qint64 offset = 0;
};

} // namespace messaging
