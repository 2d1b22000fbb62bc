#pragma once
// What a handler needs of the manager that owns it: the listeners, the account's stack index
// and the stack.
#include "presence/PresenceListener.h"

namespace presence {

class PresenceStackPort;

class PresenceHub : public PresenceListener {
public:
    // -1 while the account has no stack account.
    virtual int stackIndexOf(int uid) const = 0;
    virtual PresenceStackPort* stackPort() const = 0;
};

} // namespace presence
