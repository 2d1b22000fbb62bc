#pragma once
// The keys of one conversation's messages, oldest first, in pages of 30; a page's records are
// read from the table only when the page is asked for. Adding a record stores its row.
// A list made with a reader instead of keys holds only a window of records: it reads the newest
// page when it opens and one page at a time next to the window (keyset paging on the table's index
// of person and time, so that a long conversation opens as fast as a short one); the window keeps
// at most kWindowPages pages, dropping those at the end away from the last read, which are read
// again when the user comes back to them.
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
    static constexpr int kWindowPages = 8;
    static constexpr int kWindowSize = kPageSize * kWindowPages;

    // Where a page read by keyset starts: the time and key of the record next to it.
    struct Cursor {
        double time = 0;
        qint64 key = 0;
    };
    enum class Toward { Older, Newer };
    // Up to `limit` records next to the cursor in that direction (no cursor: the newest), oldest
    // first.
    using Reader = std::function<QList<Ref>(Toward toward, const std::optional<Cursor>& from, int limit)>;

    // `emptyLog` is written when the list starts without any key.
    PagedList(const QList<qint64>& keys, const char* emptyLog);
    PagedList(Reader reader, const char* emptyLog);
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

    // The window of a list made with a reader (count() is the records it holds).
    bool readsByKeyset() const { return bool(reader); }
    // Drops the window and reads the newest page.
    void openNewest();
    bool olderLeft() const;
    bool newerLeft() const;
    // One page older (newer) than the window; beyond kWindowSize, unless unbounded, the records at
    // the other end leave it. False when nothing was added.
    bool readOlder(bool bounded = true);
    bool readNewer(bool bounded = true);

protected:
    using Guard = std::lock_guard<std::recursive_mutex>;
    using Page = std::optional<QList<Ref>>;
    // What else forgets a removed record.
    virtual void forget(const Ref&) {}
    void loadDataForPage(qint64 page);
    void rebuildIfDirty();
    void rebuildStructure();
    QList<Ref> allLoaded() const;
    // Keyset lists: the window becomes these records, in pages of kPageSize.
    void setWindow(const QList<Ref>& records);
    void appendToWindow(const Ref& record);
    QList<Ref> readPage(Toward toward, const std::optional<Cursor>& from);
    bool readNext(Toward toward, bool bounded);

    mutable std::recursive_mutex mutex;
    Reader reader;
    const char* emptyLogLine = "";
    bool olderRows = false;
    bool newerRows = false;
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
    explicit ProgressiveList(typename List::Reader reader);

    List& source() { return list; }
    std::recursive_mutex& lock() const { return list.lock(); }

    void loadLatestHistory();
    bool moreCanBeLoaded() const;
    void loadMore();
    // A window that older pages pushed away from the newest messages grows back toward them.
    bool newerCanBeLoaded() const;
    void loadNewer();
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
