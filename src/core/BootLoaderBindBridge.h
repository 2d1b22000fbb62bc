#pragma once
#include <QObject>
#include <QString>
#include <QVariant>

namespace core {

// Target binding that registers the built object in the registry under a key.
class BootLoaderBindBridge : public QObject {
    Q_OBJECT
public:
    explicit BootLoaderBindBridge(const QString& key)
        : askableKey(key)
    {
    }
    Q_INVOKABLE void bindToAskable(const QVariant& object);

    const QString askableKey;
};

} // namespace core
