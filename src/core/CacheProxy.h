#pragma once
#include <QString>
#include <QVariant>

namespace core {

// One entry of a Cache.
struct CacheProxy {
    QString key;
    QVariant destObj;
    qint64 lastAccessTime = 0; // monotonic milliseconds
    qint64 hitCount = 0;
    qsizetype inProxiesPos = 0;

    QString description(qint64 now) const;
};

} // namespace core
