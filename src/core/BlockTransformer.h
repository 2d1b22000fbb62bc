#pragma once
#include "core/Transformer.h"

#include <functional>

namespace core {

// A transformer made of one function of (value, extra data); the purpose is not passed on.
class BlockTransformer : public Transformer {
public:
    using Block = std::function<QVariant(const QVariant& value, const QVariant& data)>;
    explicit BlockTransformer(Block block)
        : block(std::move(block))
    {
    }

    QVariant transform(const QVariant& value, const QString&) override { return block(value, QVariant()); }
    QVariant transform(const QVariant& value, const QString&, const QVariant& data) override
    {
        return block(value, data);
    }

private:
    Block block;
};

} // namespace core
