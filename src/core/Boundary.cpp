/*
 * Runs a callback and turns an exception from it into a text that goes to the log and to tell,
 * with false as the result.
 */
#include "core/Boundary.h"

#include "core/Log.h"

#include <exception>

namespace core {

bool atBoundary(const char* where, const std::function<void()>& work,
                const std::function<void(const QString& what)>& tell)
{
    QString what;
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        what = QString::fromUtf8(error.what());
    } catch (...) {
        what = QStringLiteral("an unknown exception");
    }
    LOGE("%@ failed: %@", QString::fromLatin1(where), what);
    // tell runs outside the try block, so it must not throw itself.
    if (tell)
        tell(what);
    return false;
}

} // namespace core
