/*
 * Lends the Call-ID and CSeq of a binding to one holder at a time: claim() marks the entry held
 * under the mutex, letGo() stores the ids and frees it.
 */
#include "stack/BindingIds.h"

namespace stack {

BindingIds& BindingIds::process()
{
    static BindingIds table;
    return table;
}

QString BindingIds::keyOf(const QString& registrarUri, const QString& identity)
{
    return registrarUri.trimmed() + QLatin1Char('\n') + identity.trimmed();
}

std::optional<BindingId> BindingIds::claim(const QString& key)
{
    std::lock_guard lock(mutex);
    Entry& entry = entries[key];
    if (entry.held)
        return std::nullopt;
    entry.held = true;
    return entry.ids;
}

void BindingIds::letGo(const QString& key, const BindingId& ids)
{
    std::lock_guard lock(mutex);
    Entry& entry = entries[key];
    entry.held = false;
    // An empty Call-ID frees the entry but leaves the earlier ids for the next claim.
    if (!ids.callId.isEmpty())
        entry.ids = ids;
}

} // namespace stack
