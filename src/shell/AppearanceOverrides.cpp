/*
 * Keeps the colours chosen for this run in one shared state behind static methods, and passes a
 * new background on to the registered handler.
 */
#include "shell/AppearanceOverrides.h"

#include <algorithm>

namespace shell {

namespace {
struct State {
    std::optional<QColor> barTint;
    std::optional<QColor> background;
    std::function<void(int, int, int)> backgroundHandler;
};

State& state()
{
    // Created on first use, so it is ready even for calls made during static initialisation.
    static State s;
    return s;
}

int channel(int value) { return std::clamp(value, 0, 255); }
} // namespace

std::optional<QColor> AppearanceOverrides::barTint() { return state().barTint; }
void AppearanceOverrides::setBarTint(const QColor& color) { state().barTint = color; }

void AppearanceOverrides::setApplicationBackground(int red, int green, int blue)
{
    state().background = QColor(channel(red), channel(green), channel(blue));
    // The handler gets the components unclamped: 300, -5, 10 is stored as 255, 0, 10 but passed on
    // as given.
    if (state().backgroundHandler)
        state().backgroundHandler(red, green, blue);
}

std::optional<QColor> AppearanceOverrides::applicationBackground() { return state().background; }

void AppearanceOverrides::setApplicationBackgroundHandler(std::function<void(int, int, int)> handler)
{
    state().backgroundHandler = std::move(handler);
}

// Drops the handler as well as the colours.
void AppearanceOverrides::reset() { state() = State(); }

} // namespace shell
