#pragma once

namespace widgets {

// Receives the swipes on a sub-screen while the top bar shows it (modes 1 and 2).
class SwingDelegate {
public:
    virtual ~SwingDelegate() = default;
    virtual void onSwingLeft() = 0;
    virtual void onSwingRight() = 0;
};

} // namespace widgets
