#pragma once
// The call-through service ("callth.inst") as the settings page reaches it: it fetches the
// caller id the operator assigned before the settings are shown.
namespace core {

class CallerIdSource {
public:
    virtual ~CallerIdSource() = default;
    virtual void obtainCallerRid() = 0;
};

} // namespace core
