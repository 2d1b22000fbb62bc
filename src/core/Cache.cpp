/*
 * Keeps entries by key in a hash and, except under coRandom, also in a vector sorted from the most
 * to the least valuable. Reads and writes stamp an entry, raise its hit count and move it to its
 * new place in the vector, so making room just takes the last one. An entry records its own index
 * there, which saves a search but must be renumbered after a shift. The clean-up timer drops
 * entries between accesses. The helpers that change this state take no lock themselves; apart from
 * the constructor, their callers already hold it.
 */
#include "core/Cache.h"

#include "core/Format.h"
#include "core/ProgrammingError.h"

#include <QTimer>
#include <algorithm>
#include <time.h>

namespace core {

Cache::Cache()
    : Cache(CacheStrategy())
{
}

Cache::Cache(const CacheStrategy& strategy)
    : currentStrategy(strategy)
{
    applyStrategy();
}

// The timer goes first, while the lock, the hash and the vector its callback uses still exist.
Cache::~Cache() { timer.reset(); }

qint64 Cache::getUptimeInMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 12 s and 345678901 ns give 12345; the fraction is cut, not rounded.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

qint64 Cache::now() const { return clock ? clock() : getUptimeInMilliseconds(); }

void Cache::setClock(std::function<qint64()> c)
{
    // The clock is called with the lock held, so it must not call back into this cache. Entries
    // keep the times the former clock gave them.
    auto g = guard();
    clock = std::move(c);
}

std::unique_lock<std::mutex> Cache::guard() const
{
    // Without threadSafe the returned lock owns no mutex and the caller runs unlocked. The mutex
    // is not recursive, so code that already holds it must not call another method that takes it.
    return currentStrategy.threadSafe ? std::unique_lock<std::mutex>(lock) : std::unique_lock<std::mutex>();
}

void Cache::setStrategy(const CacheStrategy& strategy)
{
    // Locks directly instead of through guard(), so the change is made under the mutex whatever
    // the old or new threadSafe says.
    std::lock_guard g(lock);
    currentStrategy = strategy;
    applyStrategy();
}

CacheStrategy Cache::strategy() const
{
    auto g = guard();
    return currentStrategy;
}

void Cache::applyStrategy()
{
    // Also called on a strategy change, so the former timer and its interval must go before a new
    // one is made.
    timer.reset();
    if (currentStrategy.cleanupCycle > 0) {
        timer = std::make_unique<QTimer>();
        // The cycle is in seconds and QTimer wants milliseconds: 60.0 becomes 60000.
        timer->setInterval(int(currentStrategy.cleanupCycle * 1000));
        QObject::connect(timer.get(), &QTimer::timeout, [this] { timerFired(); });
        timer->start();
    }
    // Random eviction needs no order, so the vector stays empty and the other methods skip it in
    // this mode.
    if (currentStrategy.cleanupOrder == coRandom) {
        proxies.clear();
        return;
    }
    // After coRandom the vector is empty while the hash may hold entries, so it is refilled from
    // there before sorting. Between the two sorted orders the same entries are just sorted anew.
    if (proxies.empty())
        for (const auto& entry : std::as_const(objects))
            proxies.push_back(entry);
    if (currentStrategy.cleanupOrder == coOldestFirst)
        std::stable_sort(proxies.begin(), proxies.end(),
                         [](const auto& a, const auto& b) { return a->lastAccessTime > b->lastAccessTime; });
    else
        std::stable_sort(proxies.begin(), proxies.end(),
                         [](const auto& a, const auto& b) { return a->hitCount > b->hitCount; });
    renumber(0);
}

// Restores the rule that proxies[i] has inProxiesPos == i, from the given index to the end.
// Callers pass the first index that may have shifted; the entries before it are still right.
void Cache::renumber(qsizetype from)
{
    for (qsizetype i = from; i < qsizetype(proxies.size()); ++i)
        proxies[size_t(i)]->inProxiesPos = i;
}

void Cache::updateItemPosition(const std::shared_ptr<CacheProxy>& entry)
{
    const int order = currentStrategy.cleanupOrder;
    if (order == coRandom)
        return;
    // Hit counts only grow, so the entry in front cannot lose its place by another hit.
    if (order == coLessAccessibleFirst && entry->inProxiesPos == 0)
        return;
    // The entry leaves the vector before the search, because its changed value would break the
    // sorted order that partition_point relies on. With hit counts 5, 3, 3, 2, raising the last to
    // 3 leaves 5, 3, 3; the search stops at index 1, and renumbering starts at min(3, 1) = 1.
    const qsizetype old = entry->inProxiesPos;
    proxies.erase(proxies.begin() + old);
    // Ahead of every entry that is not more valuable, so ties go to the entry touched last.
    auto at = order == coOldestFirst
        ? std::partition_point(proxies.begin(), proxies.end(),
                               [&](const auto& p) { return p->lastAccessTime > entry->lastAccessTime; })
        : std::partition_point(proxies.begin(), proxies.end(),
                               [&](const auto& p) { return p->hitCount > entry->hitCount; });
    const qsizetype index = at - proxies.begin();
    proxies.insert(at, entry);
    renumber(std::min(old, index));
}

void Cache::forceSpaceForItem()
{
    if (objects.isEmpty())
        return;
    if (currentStrategy.cleanupOrder == coRandom) {
        objects.erase(objects.begin());
        return;
    }
    // The hash entry goes first, since the key is read from the entry that the vector still holds.
    // Taking the last element shifts no other, so no renumbering is needed.
    objects.remove(proxies.back()->key);
    proxies.pop_back();
}

void Cache::setObject(const QVariant& object, const QString& key)
{
    auto g = guard();
    auto entry = objects.value(key);
    // Storing under a known key replaces the value but keeps the hit count, which then rises as
    // for a read.
    if (!entry) {
        entry = std::make_shared<CacheProxy>();
        entry->key = key;
        // Room is made before the new entry is added, so the new entry cannot be the one evicted.
        // One entry leaves for the one that comes in.
        if (objects.size() >= currentStrategy.maxObjectCount)
            forceSpaceForItem();
        if (currentStrategy.cleanupOrder != coRandom) {
            // The entry starts at the back with its true index, because updateItemPosition erases
            // it at that index before placing it.
            entry->inProxiesPos = qsizetype(proxies.size());
            proxies.push_back(entry);
        }
        objects.insert(key, entry);
    }
    entry->destObj = object;
    entry->lastAccessTime = now();
    ++entry->hitCount;
    updateItemPosition(entry);
}

QVariant Cache::objectForKey(const QString& key)
{
    auto g = guard();
    auto entry = objects.value(key);
    // A miss changes no statistics and creates no entry.
    if (!entry)
        return {};
    ++entry->hitCount;
    entry->lastAccessTime = now();
    updateItemPosition(entry);
    return entry->destObj;
}

void Cache::removeObjectForKey(const QString& key)
{
    auto g = guard();
    auto entry = objects.value(key);
    if (!entry)
        return;
    // The recorded index is where the entry sits in the vector; the entries behind it move up by
    // one and are renumbered from there.
    const qsizetype index = entry->inProxiesPos;
    objects.remove(key);
    if (currentStrategy.cleanupOrder != coRandom) {
        proxies.erase(proxies.begin() + index);
        renumber(index);
    }
}

void Cache::removeAllObjects()
{
    auto g = guard();
    objects.clear();
    proxies.clear();
}

qsizetype Cache::count() const
{
    auto g = guard();
    return objects.size();
}

QStringList Cache::orderedKeys() const
{
    auto g = guard();
    QStringList keys;
    for (const auto& p : proxies)
        keys << p->key;
    return keys;
}

void Cache::timerFired()
{
    auto g = guard();
    const float fill = float(objects.size());
    // With 1500 objects allowed and a threshold of 0.75, the load clean-up starts at 1126 entries.
    if (fill > currentStrategy.cleanupLoadThreshod * float(currentStrategy.maxObjectCount)) {
        doCleanup();
        return;
    }
    if (currentStrategy.cleanupOrder == coOldestFirst && !proxies.empty()
        && now() - proxies.back()->lastAccessTime > currentStrategy.maxLifeTime)
        doCleanup();
}

void Cache::checkSizes() const
{
    // Holds only while the vector is in use; under coRandom it is empty, so that branch of
    // doCleanup does not check.
    if (proxies.size() != size_t(objects.size()))
        ProgrammingError::raise("Upps, error in code this two values should be equal %d, %d", qint64(proxies.size()),
                                qint64(objects.size()));
}

void Cache::doCleanup()
{
    const qint64 limit = now() - currentStrategy.maxLifeTime * 1000;
    switch (currentStrategy.cleanupOrder) {
    case coOldestFirst: {
        checkSizes();
        size_t old = 0;
        // The longest idle entries are at the back, so the walk ends at the first one recent
        // enough. Only the tail is cut off, and the remaining indexes stay right.
        for (auto it = proxies.rbegin(); it != proxies.rend() && (*it)->lastAccessTime < limit; ++it) {
            objects.remove((*it)->key);
            ++old;
        }
        proxies.resize(proxies.size() - old);
        break;
    }
    case coLessAccessibleFirst: {
        checkSizes();
        // This vector is sorted by hits, not by time, so idle entries can be anywhere and the
        // whole of it is checked. The survivors keep their order but close the gaps, hence the
        // renumbering.
        std::erase_if(proxies, [&](const auto& p) {
            if (p->lastAccessTime >= limit)
                return false;
            objects.remove(p->key);
            return true;
        });
        renumber(0);
        break;
    }
    default: {
        // Goes down to the threshold, whatever the age of the entries: 1200 entries with a maximum
        // of 1500 and a threshold of 0.75 give 1200 - 1125 = 75 to remove. At or below the
        // threshold the excess is not positive and the loop does not run.
        const int excess
            = int(float(objects.size()) - currentStrategy.cleanupLoadThreshod * float(currentStrategy.maxObjectCount));
        for (int i = 0; i < excess && !objects.isEmpty(); ++i)
            objects.erase(objects.begin());
        break;
    }
    }
}

QString Cache::description() const
{
    // Reads objects.size() directly, because count() would take the same mutex a second time.
    auto g = guard();
    // A share of the maximum, not a percentage: 750 of 1500 gives 0.5. The test avoids a division
    // by zero.
    const double fill
        = currentStrategy.maxObjectCount > 0 ? double(objects.size()) / double(currentStrategy.maxObjectCount) : 0;
    return format("[Cache objects: %d (%0.1f)\n strategy:[%@]\n stats:[%@]", qint64(objects.size()), fill,
                  currentStrategy.description(), "disabled");
}

} // namespace core
