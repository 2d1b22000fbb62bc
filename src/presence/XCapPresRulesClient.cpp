/*
 * Holds the one process-wide factory through which a pres-rules client is made, and compares XCAP
 * roots.
 */
#include "presence/XCapPresRulesClient.h"

#include "presence/GuardedHook.h"

namespace presence {

namespace {

GuardedHook<XCapPresRulesClient::Factory>& factory()
{
    static GuardedHook<XCapPresRulesClient::Factory> installed;
    return installed;
}

} // namespace

void XCapPresRulesClient::setFactory(Factory value) { factory().set(std::move(value)); }

std::shared_ptr<XCapPresRulesClient> XCapPresRulesClient::make(const QUrl& baseUrl)
{
    // Works on a local copy of the factory. With none installed the result is null, so callers
    // must check it.
    const Factory make = factory().get();
    return make ? make(baseUrl) : nullptr;
}

bool sameXCapRoot(const QUrl& a, const QUrl& b)
{
    // The paths "/xcap" and "/a/../xcap/" count as equal; a different host or scheme still tells
    // two roots apart.
    const auto normal = [](QUrl url) {
        QString path = url.path();
        if (!path.endsWith(QLatin1Char('/')))
            url.setPath(path + QLatin1Char('/'));
        return url.adjusted(QUrl::NormalizePathSegments);
    };
    return normal(a) == normal(b);
}

} // namespace presence
