#include "widgets/ViewPresenter.h"

#include "core/Askable.h"

namespace widgets {

std::shared_ptr<ViewPresenter> ViewPresenter::fromRegistry()
{
    return core::Askable::askFor<ViewPresenter>(QStringLiteral("dorvoViews.instance"));
}

} // namespace widgets
