/*
 * Finds the navigation shell's presenter by asking the registry for one fixed key.
 */
#include "shell/ViewPresenter.h"

#include "core/Askable.h"

namespace shell {

std::shared_ptr<ViewPresenter> ViewPresenter::fromRegistry()
{
    return core::Askable::askFor<ViewPresenter>(QStringLiteral("dorvoViews.instance"));
}

} // namespace shell
