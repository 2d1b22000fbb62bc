/*
 * Keeps plain values and secrets in two separate containers and counts synchronize() calls instead
 * of writing.
 */
#include "settings/MemoryDefaultsStore.h"

namespace settings {

void MemoryDefaultsStore::setValue(const QString& key, const QVariant& value)
{
    // An invalid value removes the key, so allKeys() does not list it.
    if (!value.isValid())
        values.remove(key);
    else
        values.insert(key, value);
}

bool MemoryDefaultsStore::synchronize()
{
    ++synchronizations;
    return true;
}

QVariant MemoryDefaultsStore::secret(const QString& name) const
{
    auto it = secrets.constFind(name);
    // An empty secret still comes back as a valid QString; only an absent one is invalid.
    return it == secrets.cend() ? QVariant() : QVariant(*it);
}

bool MemoryDefaultsStore::setSecret(const QString& name, const QString& value)
{
    secrets.insert(name, value);
    return true;
}

} // namespace settings
