#pragma once
#include <QString>

namespace core {

enum CacheCleanupOrder : int {
    coOldestFirst = 0, // least recently used first
    coLessAccessibleFirst = 1, // least often used first
    coRandom = 2,
};

// How a Cache evicts: idle limit, size, order, locking and the clean-up timer.
struct CacheStrategy {
    qint64 maxLifeTime = 20;
    qint64 maxObjectCount = 1500;
    int cleanupOrder = coOldestFirst;
    bool threadSafe = true;
    double cleanupCycle = 60.0; // seconds; 0 or less: no timer
    float cleanupLoadThreshod = 0.75f;

    QString description() const;
    static QString orderName(int order);
};

} // namespace core
