#include "messaging/SMSList.h"

#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/Log.h"
#include "messaging/SmsLIDMapper.h"

#include <algorithm>

namespace messaging {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

bool inRange(qint64 page, size_t size) { return page >= 0 && page < qint64(size); }

} // namespace

SMSList::SMSList(const QList<qint64>& all)
{
    for (qsizetype start = 0; start < all.size(); start += kPageSize) {
        keys.push_back(all.mid(start, kPageSize));
        pages.emplace_back(std::nullopt);
    }
    elementsTotalCount = all.size();
    if (all.isEmpty()) {
        pages.emplace_back(QList<SmsRef>());
        keys.emplace_back();
        LOGV("No SMS at all preparing initial structures");
    }
}

qint64 SMSList::count() const
{
    Guard guard(mutex);
    return elementsTotalCount;
}

void SMSList::loadDataForPage(qint64 page)
{
    if (!inRange(page, pages.size()) || pages[size_t(page)])
        return;
    QList<SmsRef> records;
    QList<qint64> present;
    for (const qint64 key : keys[size_t(page)]) {
        auto sms = core::AutoSerializer::loadSingleData<SipSimpleSms>({{QStringLiteral("primKey"), key}});
        // A row deleted behind the list (provisional rows go by one query) leaves no gap.
        if (!sms) {
            LOGW("Message %ld is no longer stored, dropped from its conversation", key);
            continue;
        }
        records << sms;
        present << key;
    }
    if (present.size() != keys[size_t(page)].size()) {
        elementsTotalCount -= keys[size_t(page)].size() - present.size();
        keys[size_t(page)] = present;
        dirty = true;
    }
    pages[size_t(page)] = records;
}

void SMSList::rebuildIfDirty()
{
    if (dirty)
        rebuildStructure();
}

void SMSList::rebuildStructure()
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
    dirty = false;
    QList<SmsRef> records;
    QList<qint64> run;
    for (size_t p = first; p < pages.size(); ++p) {
        records += *pages[p];
        run += keys[p];
    }
    pages.resize(first);
    keys.resize(first);
    for (qsizetype start = 0; start < records.size(); start += kPageSize) {
        pages.emplace_back(records.mid(start, kPageSize));
        keys.push_back(run.mid(start, kPageSize));
    }
    if (pages.empty()) {
        pages.emplace_back(QList<SmsRef>());
        keys.emplace_back();
    }
    if (currentPage >= qint64(pages.size()))
        currentPage = qint64(pages.size()) - 1;
}

SmsRef SMSList::objectAtIndex(qint64 index)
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

bool SMSList::addObject(const SmsRef& sms)
{
    if (!sms)
        return false;
    Guard guard(mutex);
    if (!core::AutoSerializer::storeData(sms.get())) {
        LOGE("Message could not be stored: %@", sms->description());
        return false;
    }
    if (pages.empty()) {
        pages.emplace_back(QList<SmsRef>());
        keys.emplace_back();
    }
    loadDataForPage(qint64(pages.size()) - 1);
    rebuildIfDirty();
    if (keys.back().size() >= kPageSize) {
        pages.emplace_back(QList<SmsRef>());
        keys.emplace_back();
    }
    keys.back() << sms->primKey();
    pages.back()->append(sms);
    ++elementsTotalCount;
    return true;
}

void SMSList::removeObject(const SmsRef& sms)
{
    if (!sms)
        return;
    Guard guard(mutex);
    if (!core::AutoSerializer::removeData(sms.get()))
        LOGE("Message row could not be deleted: %@", sms->description());
    if (const auto mapper = core::Askable::askFor<SmsLIDMapper>(QStringLiteral("messageCenter.lid.mgr")))
        mapper->unmapSMS(sms);
    for (size_t p = 0; p < pages.size(); ++p) {
        if (!pages[p])
            continue;
        const qsizetype at = pages[p]->indexOf(sms);
        if (at < 0)
            continue;
        pages[p]->removeAt(at);
        keys[p].removeAt(at);
        --elementsTotalCount;
    }
    rebuildStructure();
}

void SMSList::removeAll()
{
    Guard guard(mutex);
    elementsTotalCount = 0;
    pages.clear();
    keys.clear();
    currentPage = 0;
}

void SMSList::filter(const std::function<bool(const SmsRef&)>& keep)
{
    Guard guard(mutex);
    for (size_t p = 0; p < pages.size(); ++p) {
        if (!pages[p])
            continue;
        for (qsizetype i = pages[p]->size() - 1; i >= 0; --i) {
            if (keep((*pages[p])[i]))
                continue;
            LOGV("Filtering out, item:%@", (*pages[p])[i]->description());
            pages[p]->removeAt(i);
            keys[p].removeAt(i);
            --elementsTotalCount;
        }
    }
    rebuildStructure();
}

qint64 SMSList::pagesCount() const
{
    Guard guard(mutex);
    return qint64(pages.size());
}

qint64 SMSList::currentPageIndex() const
{
    Guard guard(mutex);
    return currentPage;
}

qint64 SMSList::gotoPage(qint64 page)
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

qint64 SMSList::goOutOfPage(qint64 page)
{
    Guard guard(mutex);
    rebuildIfDirty();
    if (inRange(page, pages.size())) {
        currentPage = page;
        pages[size_t(page)].reset();
    }
    return currentPage;
}

qint64 SMSList::nextPage()
{
    Guard guard(mutex);
    return currentPage + 1 < qint64(pages.size()) ? gotoPage(currentPage + 1) : currentPage;
}

qint64 SMSList::prevPage()
{
    Guard guard(mutex);
    return currentPage > 0 ? gotoPage(currentPage - 1) : 0;
}

bool SMSList::isPageLoaded(qint64 page) const
{
    Guard guard(mutex);
    return inRange(page, pages.size()) && pages[size_t(page)].has_value();
}

qint64 SMSList::inPageCount(qint64 page)
{
    Guard guard(mutex);
    if (!inRange(page, pages.size()))
        return 0;
    rebuildIfDirty();
    return inRange(page, keys.size()) ? keys[size_t(page)].size() : 0;
}

SmsRef SMSList::inPageObjectAtIndex(qint64 index)
{
    Guard guard(mutex);
    rebuildIfDirty();
    if (!inRange(currentPage, pages.size()) || !pages[size_t(currentPage)])
        return nullptr;
    const auto& page = *pages[size_t(currentPage)];
    return index >= 0 && index < page.size() ? page[index] : nullptr;
}

void SMSList::inPageRemoveObjectAtIndex(qint64 index)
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

qint64 SMSList::pageIndexOffset(qint64 page)
{
    Guard guard(mutex);
    rebuildIfDirty();
    qint64 sum = 0;
    for (qint64 p = 0; p < page && p < qint64(keys.size()); ++p)
        sum += keys[size_t(p)].size();
    return sum;
}

QList<SmsRef> SMSList::allLoaded() const
{
    QList<SmsRef> out;
    for (const Page& page : pages)
        if (page)
            out += *page;
    return out;
}

QVariantList SMSList::markAllMessagesAsRead(bool historyMode)
{
    Guard guard(mutex);
    QVariantList ids;
    for (const SmsRef& sms : allLoaded()) {
        if (sms->type() == ssstIncomingSMS)
            sms->setConfirmed(true);
        if (historyMode && !sms->seen()) {
            ids << sms->foreignKey();
            sms->setSeen(true);
        }
    }
    return ids;
}

SmsRef SMSList::findMessageByPrimaryKey(qint64 key) const
{
    Guard guard(mutex);
    for (const SmsRef& sms : allLoaded())
        if (sms->primKey() == key)
            return sms;
    return nullptr;
}

SmsRef SMSList::findMessageContainingText(const QString& text) const
{
    Guard guard(mutex);
    for (const SmsRef& sms : allLoaded())
        if (sms->text().contains(text, Qt::CaseInsensitive))
            return sms;
    return nullptr;
}

void SMSList::removeTemporarySmsObjects()
{
    Guard guard(mutex);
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
    for (size_t p = 0; p < pages.size(); ++p)
        loadDataForPage(qint64(p));
    rebuildIfDirty();
    const QList<SmsRef> records = allLoaded();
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
        pages.emplace_back(chunk);
        keys.push_back(chunkKeys);
    }
    currentPage = qint64(pages.size()) - 1;
}

ProgressiveSMSList::ProgressiveSMSList(const QList<qint64>& keys)
    : list(keys)
{
    loadLatestHistory();
}

void ProgressiveSMSList::loadLatestHistory()
{
    Guard guard(list.lock());
    historyAnchorPage = list.pagesCount() - 1;
    historyDepth = -1;
    loadMore();
    while (count() < 1 && moreCanBeLoaded())
        loadMore();
    LOGI("Loaded %d messages", count());
}

bool ProgressiveSMSList::moreCanBeLoaded() const { return !list.isPageLoaded(0); }

void ProgressiveSMSList::loadMore()
{
    Guard guard(list.lock());
    ++historyDepth;
    qint64 reached = list.currentPageIndex();
    for (qint64 i = 0; i <= historyDepth; ++i)
        reached = list.gotoPage(historyAnchorPage - i);
    offset = list.pageIndexOffset(reached);
}

void ProgressiveSMSList::loadAll()
{
    Guard guard(list.lock());
    for (qint64 p = 0; p < list.pagesCount(); ++p)
        list.gotoPage(p);
    offset = list.pageIndexOffset(0);
}

void ProgressiveSMSList::unloadAll()
{
    Guard guard(list.lock());
    LOGI("Unload all messages without last history");
    for (qint64 p = 0; p + 1 < list.pagesCount(); ++p)
        list.goOutOfPage(p);
    historyAnchorPage = list.pagesCount() - 1;
    historyDepth = 0;
    list.gotoPage(historyAnchorPage);
    offset = list.pageIndexOffset(historyAnchorPage);
}

qint64 ProgressiveSMSList::count() const
{
    Guard guard(list.lock());
    qint64 sum = 0;
    for (qint64 p = 0; p < list.pagesCount(); ++p)
        if (list.isPageLoaded(p))
            sum += list.inPageCount(p);
    return sum;
}

qint64 ProgressiveSMSList::indexOffset() const
{
    Guard guard(list.lock());
    return offset;
}

void ProgressiveSMSList::transformIndex(qint64 index, qint64* page, qint64* inPage) const
{
    const qint64 global = index + indexOffset();
    *page = global / SMSList::kPageSize;
    *inPage = global - SMSList::kPageSize * *page;
}

SmsRef ProgressiveSMSList::objectAtIndex(qint64 index)
{
    Guard guard(list.lock());
    qint64 page = 0, inPage = 0;
    transformIndex(index, &page, &inPage);
    if (list.currentPageIndex() != page)
        list.gotoPage(page);
    return list.inPageObjectAtIndex(inPage);
}

} // namespace messaging
