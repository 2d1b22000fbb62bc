#pragma once
// What the registry answers for "application.idleTimerDisabledProvider": the holder of the
// screen's idle timer (the application object).
namespace platform {

class IdleTimerSwitch {
public:
    virtual ~IdleTimerSwitch() = default;
    virtual void setIdleTimerDisabled(bool disabled) = 0;
    virtual bool isIdleTimerDisabled() const = 0;
};

} // namespace platform
