/*
 * Keeps one replaceable factory function and builds settings screens by name through it, logging
 * and returning null while none is installed.
 */
#include "shell/HostedSettingsScreen.h"

#include "core/Log.h"

namespace shell {

namespace {
HostedSettingsScreen::Factory& factory()
{
    // Constructed on first use, so it is ready even for a caller that runs during another file's
    // static initialization.
    static HostedSettingsScreen::Factory f;
    return f;
}
} // namespace

HostedSettingsScreen* HostedSettingsScreen::make(const QString& name, bool showTitle)
{
    if (!factory()) {
        LOGE("No settings screens to build %@", name);
        return nullptr;
    }
    return factory()(name, showTitle);
}

bool HostedSettingsScreen::hasFactory() { return bool(factory()); }

void HostedSettingsScreen::setFactory(Factory f) { factory() = std::move(f); }

} // namespace shell
