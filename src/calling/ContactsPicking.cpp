/*
 * Keeps the one installed contacts picker behind a mutex and hands out shared references, so a
 * picker in use survives being replaced.
 */
#include "calling/ContactsPicking.h"

#include "calling/Keys.h"
#include "core/Transform.h"

#include <mutex>

namespace calling {

namespace {
std::mutex lock;
std::shared_ptr<ContactsPicker> current;
} // namespace

std::shared_ptr<ContactsPicker> ContactsPicker::installed()
{
    std::lock_guard guard(lock);
    return current;
}

void ContactsPicker::install(std::shared_ptr<ContactsPicker> picker)
{
    std::lock_guard guard(lock);
    current = std::move(picker);
}

QString ContactsPicker::rawNumber(const QVariant& callItem)
{
    // An invalid item, or a transformer that is not registered, gives an empty text instead of a
    // transform call.
    if (!callItem.isValid() || !core::Transform::hasTransformer(calling::kContactCoreCallItemRaw))
        return {};
    return core::Transform::transform(callItem, calling::kContactCoreCallItemRaw).toString();
}

} // namespace calling
