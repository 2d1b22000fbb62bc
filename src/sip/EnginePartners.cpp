#include "sip/EnginePartners.h"

#include "core/Log.h"

// The account table, the codec policy and the transformers are built beside the engine; until
// they are in this folder the calls below keep their places and log what they would do.

namespace sip {

class SipAccountTable {};

namespace partners {

void AccountTableDeleter::operator()(SipAccountTable* table) const { delete table; }

AccountTablePtr makeEngineTable() { return AccountTablePtr(new SipAccountTable); }

void clearEngineTable(SipAccountTable*) {}

void emptyTable(SipAccountTable*) {}

void markAccountsOffline(SipAccountTable*) {}

std::optional<QVariantMap> accountSettings(const SipAccountTable*, int) { return std::nullopt; }

void applyCodecPolicy(stack::Endpoint&, const QString& prefix) { LOGI("codec policy %@: the stack's own", prefix); }

bool isDeviceSlow() { return false; }

void registerTransformers() { LOGI("SIP address transformers: none in this build"); }

void unregisterSipAccountIdTransformer() {}

void unregisterSipUrlTransformer() {}

} // namespace partners
} // namespace sip
