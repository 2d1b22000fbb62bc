#pragma once
// Keeps server-command texts that no reader took out of the chat (the plain-text handler comes
// right after it).
#include "core/IOLayer.h"

namespace sip {

class SipSmsUnusedCommandHandler : public core::IOInModule {
public:
    bool processIn(const QString& item, QVariantMap& context, core::IOLayer& layer) override;
    qint64 priority() const override { return 8999; }
};

} // namespace sip
