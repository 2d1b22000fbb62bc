#pragma once
// The process-wide registry of value conversions by purpose ("sipCore.url.full",
// "ctxCore.contact.exact"): a component converts a value by naming the purpose.
#include "core/BlockTransformer.h"
#include "core/ServiceKey.h"

#include <memory>

namespace core {

class Transform {
public:
    Transform() = delete;

    // Replaces any transformer the purpose had.
    static void registerTransformer(const std::shared_ptr<Transformer>& transformer, const QString& purpose);
    static void registerTransformBlock(BlockTransformer::Block block, const QString& purpose);
    static void unregisterTransformerForPurpouse(const QString& purpose);

    // The conversion runs on the caller's thread, outside the registry's lock, so a transformer
    // may transform through the registry itself. A purpose without transformer gives nothing.
    static QVariant transform(const QVariant& value, const QString& purpose);
    static QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data);

    static bool hasTransformer(const QString& purpose);

    // The same by declared purpose.
    static void registerTransformer(const std::shared_ptr<Transformer>& transformer, const Purpose& purpose)
    {
        registerTransformer(transformer, purpose.text());
    }
    static void registerTransformBlock(BlockTransformer::Block block, const Purpose& purpose)
    {
        registerTransformBlock(std::move(block), purpose.text());
    }
    static void unregisterTransformerForPurpouse(const Purpose& purpose)
    {
        unregisterTransformerForPurpouse(purpose.text());
    }
    static QVariant transform(const QVariant& value, const Purpose& purpose)
    {
        return transform(value, purpose.text());
    }
    static QVariant transform(const QVariant& value, const Purpose& purpose, const QVariant& data)
    {
        return transform(value, purpose.text(), data);
    }
    static bool hasTransformer(const Purpose& purpose) { return hasTransformer(purpose.text()); }
};

} // namespace core
