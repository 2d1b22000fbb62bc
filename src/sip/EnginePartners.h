#pragma once
// The engine's calls into its companions of this folder: the account table, the codec policy
// and the address transformers. They meet here only, in EnginePartners.cpp.
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace stack {
class Endpoint;
}

namespace sip {

class SipAccountTable;

namespace partners {

struct AccountTableDeleter {
    void operator()(SipAccountTable* table) const;
};
using AccountTablePtr = std::unique_ptr<SipAccountTable, AccountTableDeleter>;

// A new table, published as the running engine's; clearEngineTable withdraws it.
AccountTablePtr makeEngineTable();
void clearEngineTable(SipAccountTable* table);
// Forgets every account (a reload starts empty).
void emptyTable(SipAccountTable* table);
// After the stack went: every account of the table disabled and not registered.
void markAccountsOffline(SipAccountTable* table);
// The settings of the account at that stack index, nothing when there is none.
std::optional<QVariantMap> accountSettings(const SipAccountTable* table, int stackIndex);

void applyCodecPolicy(stack::Endpoint& endpoint, const QString& prefix);
bool isDeviceSlow();

void registerTransformers();
void unregisterSipAccountIdTransformer();
void unregisterSipUrlTransformer();

} // namespace partners
} // namespace sip
