#include "app/ShellNavigation.h"

#include "core/Askable.h"

namespace app {

std::shared_ptr<ShellNavigation> ShellNavigation::fromRegistry()
{
    return core::Askable::askFor<ShellNavigation>(QStringLiteral("dorvoViews.instance"));
}

QString deviceGroupForResources()
{
    // The resource manager answers "iPhone" on every device of this system.
    return QStringLiteral("iPhone");
}

} // namespace app
