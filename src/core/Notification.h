#pragma once
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace core {

// A named announcement with an optional sender object and details.
struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

} // namespace core
