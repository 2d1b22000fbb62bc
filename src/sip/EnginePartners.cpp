/*
 * Forwards the engine's requests to the account table, the codec policy and the transformers, so
 * that the engine needs only forward declarations of their types. The table made here is owned by
 * the returned pointer, while its raw address is also published as the engine's table; clear that
 * before the pointer is released.
 */
#include "sip/EnginePartners.h"

#include "core/Log.h"
#include "sip/CodecPolicy.h"
#include "sip/SipAccountIdTransformer.h"
#include "sip/SipAccountTable.h"
#include "sip/SipUrlTransformer.h"

namespace sip::partners {

// Defined here because delete needs the complete class, which the header only declares.
void AccountTableDeleter::operator()(SipAccountTable* table) const { delete table; }

AccountTablePtr makeEngineTable()
{
    AccountTablePtr table(new SipAccountTable);
    SipAccountTable::setEngineTable(table.get());
    return table;
}

void clearEngineTable(SipAccountTable* table) { SipAccountTable::clearEngineTable(table); }

void emptyTable(SipAccountTable* table)
{
    if (table)
        table->clear();
}

// Accounts carry no registration state of their own yet: the stack's went with it.
void markAccountsOffline(SipAccountTable*) {}

std::optional<QVariantMap> accountSettings(const SipAccountTable* table, int stackIndex)
{
    // A missing table gives the same empty result as an unknown index, so callers have one case to
    // handle.
    if (!table)
        return std::nullopt;
    return table->getSetsForAccIndex(stackIndex);
}

void applyCodecPolicy(stack::Endpoint& endpoint, const QString& prefix) { CodecPolicy::apply(endpoint, prefix); }

bool isDeviceSlow() { return CodecPolicy::isDeviceSlow(); }

void registerTransformers()
{
    SipAccountIdTransformer::registerAsTransformer();
    SipUrlTransformer::registerAsTransformer();
}

void unregisterSipAccountIdTransformer() { SipAccountIdTransformer::unregisterAsTransformer(); }

void unregisterSipUrlTransformer() { SipUrlTransformer::unregisterAsTransformer(); }

} // namespace sip::partners
