/*
 * Keeps one table from purpose to transformer and converts values through it. Registration
 * replaces or removes entries under a mutex; a conversion holds the lock only while it copies out
 * the shared pointer, then calls the transformer unlocked. That copy keeps the transformer alive
 * even if another thread unregisters it meanwhile.
 */
#include "core/Transform.h"

#include "core/Log.h"
#include "core/Value.h"

#include <QHash>
#include <QMutex>

namespace core {

namespace {

// Every access to the table is serialised here; the conversions run outside it.
struct Table {
    QMutex queue;
    QHash<QString, std::shared_ptr<Transformer>> transformers;
};

Table& table()
{
    // Never deleted, so the table can still be used by destructors that run at program exit.
    static Table* t = new Table;
    return *t;
}

std::shared_ptr<Transformer> lookUp(const QString& purpose)
{
    QMutexLocker locker(&table().queue);
    return table().transformers.value(purpose);
}

void store(const std::shared_ptr<Transformer>& transformer, const QString& purpose)
{
    std::shared_ptr<Transformer> replaced; // let go outside the lock
    // Locals are destroyed in reverse order, so this locker, declared after the old pointer,
    // unlocks first. A transformer's destructor may then use the registry without deadlock.
    QMutexLocker locker(&table().queue);
    replaced = table().transformers.value(purpose);
    table().transformers.insert(purpose, transformer);
}

} // namespace

void Transform::registerTransformer(const std::shared_ptr<Transformer>& transformer, const QString& purpose)
{
    LOGV("Registering transformer %@ for purpose %@",
         transformer ? typeNameOf(typeid(*transformer)) : QStringLiteral("(null)"), purpose);
    // Registering null removes the purpose's entry, so no null pointer is stored on this path.
    if (!transformer) {
        unregisterTransformerForPurpouse(purpose);
        return;
    }
    store(transformer, purpose);
}

void Transform::registerTransformBlock(BlockTransformer::Block block, const QString& purpose)
{
    LOGV("Registering block transformer for purpose %@", purpose);
    store(std::make_shared<BlockTransformer>(std::move(block)), purpose);
}

void Transform::unregisterTransformerForPurpouse(const QString& purpose)
{
    LOGV("Unregistering transformer for purpose %@", purpose);
    std::shared_ptr<Transformer> removed;
    // Declared after the removed pointer for the same reason as in store().
    QMutexLocker locker(&table().queue);
    removed = table().transformers.take(purpose);
}

QVariant Transform::transform(const QVariant& value, const QString& purpose)
{
    const auto transformer = lookUp(purpose);
    return transformer ? transformer->transform(value, purpose) : QVariant();
}

QVariant Transform::transform(const QVariant& value, const QString& purpose, const QVariant& data)
{
    const auto transformer = lookUp(purpose);
    return transformer ? transformer->transform(value, purpose, data) : QVariant();
}

bool Transform::hasTransformer(const QString& purpose) { return lookUp(purpose) != nullptr; }

} // namespace core
