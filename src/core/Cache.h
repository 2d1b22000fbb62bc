#pragma once
// A keyed in-memory object cache that evicts by its strategy: least recently used, least often
// used or any entry, with an optional clean-up timer on the thread that applied the strategy.
#include "core/CacheProxy.h"
#include "core/CacheStrategy.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QTimer;

namespace core {

class Cache {
public:
    Cache();
    explicit Cache(const CacheStrategy& strategy);
    ~Cache();
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    void setStrategy(const CacheStrategy& strategy);
    CacheStrategy strategy() const;

    void setObject(const QVariant& object, const QString& key);
    // Invalid when the key has no entry.
    QVariant objectForKey(const QString& key);
    void removeObjectForKey(const QString& key);
    void removeAllObjects();

    qsizetype count() const;
    // Keys from the most to the least valuable (empty under coRandom).
    QStringList orderedKeys() const;
    QString description() const;

    // Milliseconds of a monotonic clock; replaceable so tests can move time.
    void setClock(std::function<qint64()> clock);
    static qint64 getUptimeInMilliseconds();

    // One clean-up timer tick, as the timer runs it.
    void timerFired();

private:
    std::unique_lock<std::mutex> guard() const;
    void applyStrategy();
    void updateItemPosition(const std::shared_ptr<CacheProxy>& entry);
    void renumber(qsizetype from);
    void forceSpaceForItem();
    void doCleanup();
    void checkSizes() const;
    qint64 now() const;

    CacheStrategy currentStrategy;
    std::unique_ptr<QTimer> timer;
    std::vector<std::shared_ptr<CacheProxy>> proxies;
    QHash<QString, std::shared_ptr<CacheProxy>> objects;
    std::function<qint64()> clock;
    mutable std::mutex lock;
};

} // namespace core
