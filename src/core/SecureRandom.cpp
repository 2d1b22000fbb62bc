/*
 * Fills a buffer from getrandom, going on after short reads and interrupting signals; on failure
 * the partly filled buffer is dropped, so callers must check for an empty result.
 */
#include "core/SecureRandom.h"

#include "core/Log.h"

#include <cerrno>
#include <sys/random.h>

namespace core {

QByteArray SecureRandom::bytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::getrandom(out.data() + done, size_t(count - done), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            LOGE("getrandom failed: %d", errno);
            return {};
        }
        done += int(n);
    }
    return out;
}

} // namespace core
