#pragma once
// Colours the user chose for this run: the tint of bars made from now on, and the application's
// background, which the application object applies through its handler. Nothing is stored.
#include <QColor>
#include <functional>
#include <optional>

namespace shell {

class AppearanceOverrides {
public:
    AppearanceOverrides() = delete;

    // Background and tint of navigation bars, tint of search bars and segmented controls.
    static std::optional<QColor> barTint();
    static void setBarTint(const QColor& color);

    // The application object's setBackgroundColor:gree:blue: (components on a 0-255 scale).
    static void setApplicationBackground(int red, int green, int blue);
    static std::optional<QColor> applicationBackground();
    static void setApplicationBackgroundHandler(std::function<void(int, int, int)> handler);

    static void reset();
};

} // namespace shell
