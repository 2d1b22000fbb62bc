/*
 * Turns a strategy into readable text for descriptions such as the cache's own.
 */
#include "core/CacheStrategy.h"

#include "core/Format.h"

namespace core {

QString CacheStrategy::orderName(int order)
{
    switch (order) {
    case coOldestFirst: return QStringLiteral("coOldestFirst");
    case coLessAccessibleFirst: return QStringLiteral("coLessAccessibleFirst");
    case coRandom: return QStringLiteral("coRandom");
    // The order is a plain int, so a value outside the enum is shown as its number.
    default: return QString::number(order);
    }
}

QString CacheStrategy::description() const
{
    // The threshold is stored as a fraction and shown as a percentage: 0.75 prints as 75.0%.
    return format("maxLifeTime:%d ms, maxObjectCount:%d, cleanupOrder:%@, threadSafe:%@, cleanupCycle: %0.0f s, "
                  "cleanupLoadThreshod: %0.1f%%",
                  maxLifeTime, maxObjectCount, orderName(cleanupOrder), threadSafe ? "YES" : "NO", cleanupCycle,
                  double(cleanupLoadThreshod) * 100);
}

} // namespace core
