#pragma once
#include <QString>
#include <QVariant>

namespace core {

// A value conversion offered under one or more purposes; it tells them apart by the purpose it
// receives.
class Transformer {
public:
    virtual ~Transformer() = default;
    virtual QVariant transform(const QVariant& value, const QString& purpose) = 0;
    virtual QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) = 0;
};

} // namespace core
