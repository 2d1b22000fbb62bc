/*
 * Holds a conversation's records in pages, in one of two modes. Built from a key list, a list
 * knows its keys from the start and loads a page's records when that page is visited; built from a
 * reader, it holds a window of loaded records and reads on from either end. Pages and keys run in
 * parallel, so a change to one must be made to the other and to elementsTotalCount.
 * ProgressiveList sits on top, shows the newest history first and maps its own indexes onto the
 * list. Both take the list's recursive mutex, which lets locked methods call each other.
 */
#include "messaging/PagedList.h"

#include "core/AutoSerializer.h"
#include "core/Log.h"
#include "messaging/GroupChatList.h"
#include "messaging/SMSList.h"

#include <QSet>

#include <algorithm>

namespace messaging {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Negative pages are rejected before anything is cast to size_t. ProgressiveList::loadMore relies
// on this when it steps back past page 0.
bool inRange(qint64 page, size_t size) { return page >= 0 && page < qint64(size); }

} // namespace

// Cuts the keys into pages without loading a record. With a page size of 100, 250 keys would give
// pages of 100, 100 and 50.
template <class Record> PagedList<Record>::PagedList(const QList<qint64>& all, const char* emptyLog)
{
    for (qsizetype start = 0; start < all.size(); start += kPageSize) {
        keys.push_back(all.mid(start, kPageSize));
        // An empty optional means not loaded yet, which differs from a loaded page that has no
        // records.
        pages.emplace_back(std::nullopt);
    }
    elementsTotalCount = all.size();
    if (all.isEmpty()) {
        // An empty conversation still gets one loaded page, so the last page index is 0 rather
        // than -1 and moreCanBeLoaded answers false.
        pages.emplace_back(QList<Ref>());
        keys.emplace_back();
        LOGV("%s", emptyLog);
    }
}

template <class Record>
PagedList<Record>::PagedList(Reader read, const char* empty)
    : reader(std::move(read))
    , emptyLogLine(empty)
{
    // Nothing is read here. The list stays empty until openNewest runs, which ProgressiveList does
    // in its constructor.
    pages.emplace_back(QList<Ref>());
    keys.emplace_back();
}

template <class Record>
QList<typename PagedList<Record>::Ref> PagedList<Record>::readPage(Toward toward, const std::optional<Cursor>& from)
{
    QList<Ref> read = reader(toward, from, kPageSize);
    // Nulls go here because setWindow and readNext dereference each record without checking.
    read.removeAll(nullptr);
    return read;
}

// Replaces the whole window and cuts it anew from its first record, so after older records are put
// in front every page boundary moves and just the last page can be short. The current page becomes
// the newest one. Callers hold the mutex.
template <class Record> void PagedList<Record>::setWindow(const QList<Ref>& records)
{
    pages.clear();
    keys.clear();
    for (qsizetype start = 0; start < records.size(); start += kPageSize) {
        const QList<Ref> chunk = records.mid(start, kPageSize);
        QList<qint64> chunkKeys;
        chunkKeys.reserve(chunk.size());
        for (const Ref& record : chunk)
            chunkKeys << record->primKey();
        pages.emplace_back(chunk);
        keys.push_back(chunkKeys);
    }
    if (pages.empty()) {
        pages.emplace_back(QList<Ref>());
        keys.emplace_back();
    }
    elementsTotalCount = records.size();
    currentPage = qint64(pages.size()) - 1;
    dirty = false;
}

template <class Record> void PagedList<Record>::openNewest()
{
    Guard guard(mutex);
    if (!reader)
        return;
    const QList<Ref> newest = readPage(Toward::Older, std::nullopt);
    // A full page is taken as a sign that older rows exist. If the table holds exactly one page,
    // the next readOlder gets nothing and clears the flag.
    olderRows = newest.size() >= kPageSize;
    newerRows = false;
    setWindow(newest);
    if (newest.isEmpty())
        LOGV("%s", emptyLogLine);
}

template <class Record> bool PagedList<Record>::olderLeft() const
{
    Guard guard(mutex);
    return olderRows;
}

template <class Record> bool PagedList<Record>::newerLeft() const
{
    Guard guard(mutex);
    return newerRows;
}

template <class Record> bool PagedList<Record>::readOlder(bool bounded) { return readNext(Toward::Older, bounded); }

template <class Record> bool PagedList<Record>::readNewer(bool bounded) { return readNext(Toward::Newer, bounded); }

// Extends the window by one read in the given direction and returns true when the window has
// gained records, which is what the loops in loadAll run on. Key list mode has no reader and gets
// false.
template <class Record> bool PagedList<Record>::readNext(Toward toward, bool bounded)
{
    Guard guard(mutex);
    const bool older = toward == Toward::Older;
    // A reference, so the assignment after the read updates the member flag of the chosen
    // direction.
    bool& more = older ? olderRows : newerRows;
    if (!reader || !more)
        return false;
    rebuildIfDirty();
    QList<Ref> window = allLoaded();
    // With every record removed there is no cursor to read from, so the window starts again from
    // the newest rows.
    if (window.isEmpty()) {
        openNewest();
        return elementsTotalCount > 0;
    }
    // Older: from the first record, which a read put there. Newer: from the newest record held,
    // since one added out of time order sits at the end without being the newest.
    Cursor from{window.front()->time(), window.front()->primKey()};
    // The key decides between equal times: of records with time 10 and keys 4 and 7, the cursor
    // ends on key 7.
    if (!older)
        for (const Ref& record : window)
            if (record->time() > from.time || (record->time() == from.time && record->primKey() > from.key))
                from = Cursor{record->time(), record->primKey()};
    QList<Ref> read = readPage(toward, from);
    // Counted before records already held are taken out. A full page with three known records
    // shrinks below kPageSize, yet more rows may still follow it.
    more = read.size() >= kPageSize;
    // A record added out of time order is in the window already when its page comes.
    QSet<qint64> held;
    for (const Ref& record : window)
        held.insert(record->primKey());
    read.removeIf([&held](const Ref& record) { return held.contains(record->primKey()); });
    if (read.isEmpty())
        return false;
    window = older ? read + window : window + read;
    // The window is cut at the end opposite to the read. If it is at kWindowSize and 20 older
    // records arrive, the 20 newest leave, and the flag for newer rows is set so that readNewer
    // can fetch them again.
    if (bounded && window.size() > kWindowSize) {
        window = older ? window.first(kWindowSize) : window.last(kWindowSize);
        (older ? newerRows : olderRows) = true;
    }
    setWindow(window);
    return true;
}

template <class Record> qint64 PagedList<Record>::count() const
{
    // In key list mode this includes the keys of pages that are not loaded; ProgressiveList::count
    // gives the loaded ones.
    Guard guard(mutex);
    return elementsTotalCount;
}

// Loads the records of one page by key and does nothing for a page out of range or already loaded.
// It takes no lock and may leave the page short, so callers hold the mutex and call rebuildIfDirty
// or rebuildStructure afterwards.
template <class Record> void PagedList<Record>::loadDataForPage(qint64 page)
{
    if (!inRange(page, pages.size()) || pages[size_t(page)])
        return;
    QList<Ref> records;
    QList<qint64> present;
    for (const qint64 key : keys[size_t(page)]) {
        auto record = core::AutoSerializer::loadSingleData<Record>({{QStringLiteral("primKey"), key}});
        // A row deleted behind the list (provisional rows go by one query) leaves no gap.
        if (!record) {
            LOGW("Message %ld is no longer stored, dropped from its conversation", key);
            continue;
        }
        records << record;
        present << key;
    }
    // Keys without a row leave as well, to keep both lists aligned. Keys 5, 6 and 7 with row 6
    // gone become 5 and 7, and the total falls by one.
    if (present.size() != keys[size_t(page)].size()) {
        elementsTotalCount -= keys[size_t(page)].size() - present.size();
        keys[size_t(page)] = present;
        dirty = true;
    }
    pages[size_t(page)] = records;
}

template <class Record> void PagedList<Record>::rebuildIfDirty()
{
    if (dirty)
        rebuildStructure();
}

// Closes the gaps that removals leave, so that every page but the last is full again, which the
// division in transformIndex depends on. Pages before the first loaded one keep their keys and
// stay unloaded.
template <class Record> void PagedList<Record>::rebuildStructure()
{
    dirty = false;
    size_t first = 0;
    while (first < pages.size() && !pages[first])
        ++first;
    if (first == pages.size())
        return;
    // Pages behind the first loaded one are part of the window; any unloaded one among them is
    // loaded so the refill never moves keys past records it has not read.
    for (size_t p = first; p < pages.size(); ++p)
        loadDataForPage(qint64(p));
    // Loading may have set the flag again for rows that were gone; the refill below closes those
    // gaps too.
    dirty = false;
    QList<Ref> records;
    QList<qint64> run;
    for (size_t p = first; p < pages.size(); ++p) {
        records += *pages[p];
        run += keys[p];
    }
    // Everything from the first loaded page on is cut again. With three records a page, an
    // unloaded 3 followed by loaded pages of 2 and 3 becomes the same unloaded 3, then 3 and 2.
    pages.resize(first);
    keys.resize(first);
    for (qsizetype start = 0; start < records.size(); start += kPageSize) {
        pages.emplace_back(records.mid(start, kPageSize));
        keys.push_back(run.mid(start, kPageSize));
    }
    if (pages.empty()) {
        pages.emplace_back(QList<Ref>());
        keys.emplace_back();
    }
    // The refill can end with fewer pages than before, which would leave the current page past the
    // end.
    if (currentPage >= qint64(pages.size()))
        currentPage = qint64(pages.size()) - 1;
}

// The index counts over all keys, loaded or not. The page that holds it is found from the key
// counts and loaded on demand, without changing the current page.
template <class Record> typename PagedList<Record>::Ref PagedList<Record>::objectAtIndex(qint64 index)
{
    Guard guard(mutex);
    rebuildIfDirty();
    qint64 start = 0;
    for (size_t p = 0; p < keys.size(); ++p) {
        const qint64 size = keys[p].size();
        if (index >= start && index < start + size) {
            loadDataForPage(qint64(p));
            rebuildIfDirty();
            const auto& page = *pages[p];
            return index - start < page.size() ? page[index - start] : nullptr;
        }
        start += size;
    }
    LOGE("Index out of bounds: index: %d is not in range 0..%d", index, elementsTotalCount);
    return nullptr;
}

template <class Record> bool PagedList<Record>::addObject(const Ref& record)
{
    if (!record)
        return false;
    Guard guard(mutex);
    // The row is stored before the list changes, so a failed store leaves the list as it was.
    if (!core::AutoSerializer::storeData(record.get())) {
        LOGE("Message could not be stored: %@", record->description());
        return false;
    }
    appendStored(record);
    return true;
}

// For a record whose row is stored already. Its key is looked up in the last two pages, so the
// cost of the check does not grow with the conversation.
template <class Record> void PagedList<Record>::appendStored(const Ref& record)
{
    Guard guard(mutex);
    if (reader) {
        appendToWindow(record);
        return;
    }
    // A list read from the table after the row was stored has it already, among the newest.
    for (size_t p = keys.size(); p > 0 && p + 2 > keys.size(); --p)
        if (keys[p - 1].contains(record->primKey()))
            return;
    // removeAll leaves no page at all, not even an empty one, so the first record added after it
    // needs a new page.
    if (pages.empty()) {
        pages.emplace_back(QList<Ref>());
        keys.emplace_back();
    }
    // The record is appended to the last page's loaded records, so that page has to be loaded
    // first.
    loadDataForPage(qint64(pages.size()) - 1);
    rebuildIfDirty();
    if (keys.back().size() >= kPageSize) {
        pages.emplace_back(QList<Ref>());
        keys.emplace_back();
    }
    keys.back() << record->primKey();
    pages.back()->append(record);
    ++elementsTotalCount;
}

template <class Record> void PagedList<Record>::appendToWindow(const Ref& record)
{
    // Far back in the past, the window moves to the newest messages, where the new one shows.
    if (newerRows) {
        // The new record comes in with this read, because its row was stored before the call.
        // Appending it instead would hide the gap of unread rows before it.
        openNewest();
        return;
    }
    rebuildIfDirty();
    // Read from the table after the row was stored, the window has it already, among the newest.
    for (size_t p = keys.size(); p > 0 && p + 2 > keys.size(); --p)
        if (keys[p - 1].contains(record->primKey()))
            return;
    if (pages.empty() || keys.back().size() >= kPageSize) {
        pages.emplace_back(QList<Ref>());
        keys.emplace_back();
    }
    keys.back() << record->primKey();
    pages.back()->append(record);
    ++elementsTotalCount;
    // A page beyond the bound before the oldest pages go, so that a burst does not trim at every
    // message.
    if (elementsTotalCount > kWindowSize + kPageSize) {
        // Whole pages go while at least kWindowSize records remain. With pages of 100 and a window
        // of 300, record 401 triggers the trim: dropping one page leaves 301, and dropping another
        // would leave 201, so it stops.
        while (pages.size() > 1 && elementsTotalCount - keys.front().size() >= kWindowSize) {
            elementsTotalCount -= keys.front().size();
            pages.erase(pages.begin());
            keys.erase(keys.begin());
        }
        // The trimmed pages are gone from memory but not from the table, so readOlder can bring
        // them back.
        olderRows = true;
    }
    currentPage = qint64(pages.size()) - 1;
}

// Deletes the row and takes the record out of the loaded pages. If the row cannot be deleted, that
// is logged and the record leaves the list all the same.
template <class Record> void PagedList<Record>::removeObject(const Ref& record)
{
    if (!record)
        return;
    Guard guard(mutex);
    if (!core::AutoSerializer::removeData(record.get()))
        LOGE("Message row could not be deleted: %@", record->description());
    forget(record);
    for (size_t p = 0; p < pages.size(); ++p) {
        // A page that is not loaded has no records to compare. Should it hold the key of a deleted
        // row, loadDataForPage drops that key later.
        if (!pages[p])
            continue;
        const qsizetype at = pages[p]->indexOf(record);
        if (at < 0)
            continue;
        pages[p]->removeAt(at);
        keys[p].removeAt(at);
        --elementsTotalCount;
    }
    rebuildStructure();
}

// Empties the list in memory and leaves the stored rows alone. With both flags cleared, readOlder
// and readNewer do nothing until openNewest runs.
template <class Record> void PagedList<Record>::removeAll()
{
    Guard guard(mutex);
    olderRows = false;
    newerRows = false;
    elementsTotalCount = 0;
    pages.clear();
    keys.clear();
    currentPage = 0;
}

// Takes matching records out of the loaded pages without deleting their rows, so a later read can
// bring them back. Pages not loaded are not tested.
template <class Record> void PagedList<Record>::removeLoadedIf(const std::function<bool(const Ref&)>& drop)
{
    Guard guard(mutex);
    for (size_t p = 0; p < pages.size(); ++p) {
        if (!pages[p])
            continue;
        // Runs backwards so that a removal does not shift the records still to be tested.
        for (qsizetype i = pages[p]->size() - 1; i >= 0; --i) {
            if (!drop((*pages[p])[i]))
                continue;
            LOGV("Filtering out, item:%@", (*pages[p])[i]->description());
            pages[p]->removeAt(i);
            keys[p].removeAt(i);
            --elementsTotalCount;
        }
    }
    rebuildStructure();
}

template <class Record> qint64 PagedList<Record>::pagesCount() const
{
    Guard guard(mutex);
    return qint64(pages.size());
}

template <class Record> qint64 PagedList<Record>::currentPageIndex() const
{
    Guard guard(mutex);
    return currentPage;
}

// Makes the page current and loads it. A page out of range changes nothing, and the returned
// current page tells the caller where it really is.
template <class Record> qint64 PagedList<Record>::gotoPage(qint64 page)
{
    Guard guard(mutex);
    rebuildIfDirty();
    if (inRange(page, pages.size())) {
        currentPage = page;
        loadDataForPage(page);
        rebuildIfDirty();
    }
    return currentPage;
}

// Unloads a page but keeps its keys, so the total and all indexes stay valid and gotoPage can load
// it again. The unloaded page becomes the current one, so inPageObjectAtIndex returns null until
// the caller moves on, as unloadAll does.
template <class Record> qint64 PagedList<Record>::goOutOfPage(qint64 page)
{
    Guard guard(mutex);
    rebuildIfDirty();
    // A keyset window holds only loaded pages; it shrinks by reading it anew.
    if (inRange(page, pages.size()) && !reader) {
        currentPage = page;
        pages[size_t(page)].reset();
    }
    return currentPage;
}

template <class Record> qint64 PagedList<Record>::nextPage()
{
    Guard guard(mutex);
    return currentPage + 1 < qint64(pages.size()) ? gotoPage(currentPage + 1) : currentPage;
}

template <class Record> qint64 PagedList<Record>::prevPage()
{
    Guard guard(mutex);
    return currentPage > 0 ? gotoPage(currentPage - 1) : 0;
}

template <class Record> bool PagedList<Record>::isPageLoaded(qint64 page) const
{
    Guard guard(mutex);
    return inRange(page, pages.size()) && pages[size_t(page)].has_value();
}

// Counts keys, so it also answers for a page that is not loaded.
template <class Record> qint64 PagedList<Record>::inPageCount(qint64 page)
{
    Guard guard(mutex);
    if (!inRange(page, pages.size()))
        return 0;
    rebuildIfDirty();
    // Checked again because the rebuild may have removed pages.
    return inRange(page, keys.size()) ? keys[size_t(page)].size() : 0;
}

template <class Record> typename PagedList<Record>::Ref PagedList<Record>::inPageObjectAtIndex(qint64 index)
{
    Guard guard(mutex);
    rebuildIfDirty();
    if (!inRange(currentPage, pages.size()) || !pages[size_t(currentPage)])
        return nullptr;
    const auto& page = *pages[size_t(currentPage)];
    return index >= 0 && index < page.size() ? page[index] : nullptr;
}

// Deletes one record of the current page and puts off the refill until the next call that
// rebuilds. Until then nothing moves up from the following page, so the index refers to the page
// as it stands.
template <class Record> void PagedList<Record>::inPageRemoveObjectAtIndex(qint64 index)
{
    Guard guard(mutex);
    if (!inRange(currentPage, pages.size()) || !pages[size_t(currentPage)])
        return;
    auto& page = *pages[size_t(currentPage)];
    if (index < 0 || index >= page.size())
        return;
    if (!core::AutoSerializer::removeData(page[index].get()))
        LOGE("Message row could not be deleted: %@", page[index]->description());
    page.removeAt(index);
    keys[size_t(currentPage)].removeAt(index);
    --elementsTotalCount;
    dirty = true;
}

// Gives the list index of a page's first record from the key counts before it. With pages of 100,
// 100 and 50, page 2 starts at 200.
template <class Record> qint64 PagedList<Record>::pageIndexOffset(qint64 page)
{
    Guard guard(mutex);
    rebuildIfDirty();
    qint64 sum = 0;
    for (qint64 p = 0; p < page && p < qint64(keys.size()); ++p)
        sum += keys[size_t(p)].size();
    return sum;
}

// Takes no lock itself; callers hold the mutex.
template <class Record> QList<typename PagedList<Record>::Ref> PagedList<Record>::allLoaded() const
{
    QList<Ref> out;
    for (const Page& page : pages)
        if (page)
            out += *page;
    return out;
}

// Searches the loaded pages, so null does not mean that the row is absent from the table.
template <class Record> typename PagedList<Record>::Ref PagedList<Record>::findMessageByPrimaryKey(qint64 key) const
{
    Guard guard(mutex);
    for (const Ref& record : allLoaded())
        if (record->primKey() == key)
            return record;
    return nullptr;
}

// Returns the first match in list order, ignoring case. Only loaded records are searched, so a
// search of the whole conversation needs loadAll first.
template <class Record>
typename PagedList<Record>::Ref PagedList<Record>::findMessageContainingText(const QString& text) const
{
    Guard guard(mutex);
    for (const Ref& record : allLoaded())
        if (record->text().contains(text, Qt::CaseInsensitive))
            return record;
    return nullptr;
}

template <class List>
ProgressiveList<List>::ProgressiveList(const QList<qint64>& keys)
    : list(keys)
{
    loadLatestHistory();
}

template <class List>
ProgressiveList<List>::ProgressiveList(typename List::Reader reader)
    : list(std::move(reader))
{
    loadLatestHistory();
}

template <class List> void ProgressiveList<List>::loadLatestHistory()
{
    Guard guard(list.lock());
    if (list.readsByKeyset()) {
        list.openNewest();
        offset = 0;
        LOGI("Loaded %d messages", count());
        return;
    }
    historyAnchorPage = list.pagesCount() - 1;
    // loadMore raises the depth before using it, so -1 makes its first call load just the anchor
    // page.
    historyDepth = -1;
    loadMore();
    // The rows of the last page may all have been deleted. Going further back until a record
    // appears keeps the conversation from opening empty.
    while (count() < 1 && moreCanBeLoaded())
        loadMore();
    LOGI("Loaded %d messages", count());
}

template <class List> bool ProgressiveList<List>::moreCanBeLoaded() const
{
    // Key list mode loads history from the end backwards, so once page 0 is loaded nothing older
    // is left.
    return list.readsByKeyset() ? list.olderLeft() : !list.isPageLoaded(0);
}

template <class List> bool ProgressiveList<List>::newerCanBeLoaded() const
{
    return list.readsByKeyset() && list.newerLeft();
}

template <class List> void ProgressiveList<List>::loadNewer()
{
    Guard guard(list.lock());
    list.readNewer();
}

template <class List> void ProgressiveList<List>::loadMore()
{
    Guard guard(list.lock());
    if (list.readsByKeyset()) {
        list.readOlder();
        return;
    }
    // Each call walks from the anchor page one page further back than the last. With five pages
    // the first call visits page 4 and the second visits 4 and 3; pages already loaded are not
    // read again.
    ++historyDepth;
    qint64 reached = list.currentPageIndex();
    for (qint64 i = 0; i <= historyDepth; ++i)
        reached = list.gotoPage(historyAnchorPage - i);
    // The oldest page reached is where this list's index 0 now lies, so indexes held from before
    // the call no longer fit.
    offset = list.pageIndexOffset(reached);
}

template <class List> void ProgressiveList<List>::loadAll()
{
    Guard guard(list.lock());
    // A search reads the whole conversation, beyond the window's bound, until the screen closes.
    if (list.readsByKeyset()) {
        while (list.readOlder(false)) {}
        while (list.readNewer(false)) {}
        return;
    }
    // pagesCount is asked again on each turn because loading a page can drop missing rows and
    // shrink the list.
    for (qint64 p = 0; p < list.pagesCount(); ++p)
        list.gotoPage(p);
    offset = list.pageIndexOffset(0);
}

// Returns to the newest page alone. Key list mode unloads all pages but the last and resets anchor
// and depth, so the next loadMore goes one page back from there.
template <class List> void ProgressiveList<List>::unloadAll()
{
    Guard guard(list.lock());
    LOGI("Unload all messages without last history");
    if (list.readsByKeyset()) {
        list.openNewest();
        return;
    }
    for (qint64 p = 0; p + 1 < list.pagesCount(); ++p)
        list.goOutOfPage(p);
    historyAnchorPage = list.pagesCount() - 1;
    historyDepth = 0;
    list.gotoPage(historyAnchorPage);
    offset = list.pageIndexOffset(historyAnchorPage);
}

// In key list mode this counts loaded pages alone, which is the range of indexes that
// objectAtIndex serves from offset on.
template <class List> qint64 ProgressiveList<List>::count() const
{
    Guard guard(list.lock());
    if (list.readsByKeyset())
        return list.count();
    qint64 sum = 0;
    for (qint64 p = 0; p < list.pagesCount(); ++p)
        if (list.isPageLoaded(p))
            sum += list.inPageCount(p);
    return sum;
}

template <class List> qint64 ProgressiveList<List>::indexOffset() const
{
    Guard guard(list.lock());
    return offset;
}

// Maps an index of the shown history to a page and a place in it. With pages of 100 and an offset
// of 200, index 5 becomes 205, which is page 2, place 5. This holds because the pages before the
// last are full.
template <class List> void ProgressiveList<List>::transformIndex(qint64 index, qint64* page, qint64* inPage) const
{
    const qint64 global = index + indexOffset();
    *page = global / List::kPageSize;
    *inPage = global - List::kPageSize * *page;
}

template <class List> typename ProgressiveList<List>::Ref ProgressiveList<List>::objectAtIndex(qint64 index)
{
    Guard guard(list.lock());
    if (list.readsByKeyset())
        return index >= 0 && index < list.count() ? list.objectAtIndex(index) : nullptr;
    qint64 page = 0, inPage = 0;
    transformIndex(index, &page, &inPage);
    // inPageObjectAtIndex reads from the current page and loads nothing, so the page has to be
    // made current first.
    if (list.currentPageIndex() != page)
        list.gotoPage(page);
    return list.inPageObjectAtIndex(inPage);
}

// The template bodies are in this source file, so other sources can link only against the types
// instantiated here. A new record or list type needs its own line.
template class PagedList<SipSimpleSms>;
template class PagedList<GroupChatMessage>;
template class ProgressiveList<SMSList>;
template class ProgressiveList<GroupChatList>;

} // namespace messaging
