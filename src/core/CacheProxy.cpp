/*
 * Formats one cache entry as text, with its last access as an age: a time of 5000 against a stamp
 * of 4200 gives 800.
 */
#include "core/CacheProxy.h"

#include "core/Format.h"

namespace core {

QString CacheProxy::description(qint64 now) const
{
    return format("[CacheProxy key:%@, destObj:%@, lastAccessTime:%d ms ago(raw:%d), hitCount:%d, inProxiesPos:%d]",
                  key, destObj, now - lastAccessTime, lastAccessTime, hitCount, qint64(inProxiesPos));
}

} // namespace core
