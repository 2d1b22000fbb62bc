#include "presence/XCapPresRulesClient.h"

#include <QMutex>

namespace presence {

namespace {

QMutex factoryLock;
XCapPresRulesClient::Factory& factory()
{
    static XCapPresRulesClient::Factory made;
    return made;
}

} // namespace

void XCapPresRulesClient::setFactory(Factory value)
{
    QMutexLocker locker(&factoryLock);
    factory() = std::move(value);
}

std::shared_ptr<XCapPresRulesClient> XCapPresRulesClient::make(const QUrl& baseUrl)
{
    Factory make;
    {
        QMutexLocker locker(&factoryLock);
        make = factory();
    }
    return make ? make(baseUrl) : nullptr;
}

bool sameXCapRoot(const QUrl& a, const QUrl& b)
{
    const auto normal = [](QUrl url) {
        QString path = url.path();
        if (!path.endsWith(QLatin1Char('/')))
            url.setPath(path + QLatin1Char('/'));
        return url.adjusted(QUrl::NormalizePathSegments);
    };
    return normal(a) == normal(b);
}

} // namespace presence
