/*
 * Looks the presenter up by key and hands back shared ownership of it.
 */
#include "widgets/ViewPresenter.h"

#include "core/Askable.h"
#include "widgets/Keys.h"

namespace widgets {

std::shared_ptr<ViewPresenter> ViewPresenter::fromRegistry()
{
    return core::Askable::askFor(widgets::kDorvoViewsInstance);
}

} // namespace widgets
