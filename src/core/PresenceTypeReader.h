#pragma once
// The presence service ("presence.mgr") as the menus read it: which kind of presence an
// account publishes.
#include <QVariant>
#include <optional>

namespace core {

class PresenceTypeReader {
public:
    virtual ~PresenceTypeReader() = default;
    // 0 for none; nothing when the account is unknown to the service.
    virtual std::optional<int> presenceTypeForAccount(const QVariant& account) const = 0;
};

} // namespace core
