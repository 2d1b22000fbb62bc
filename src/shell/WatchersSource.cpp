#include "shell/WatchersSource.h"

#include "core/Askable.h"

namespace shell {

std::shared_ptr<WatchersSource> WatchersSource::fromRegistry()
{
    if (auto source = core::Askable::askFor<WatchersSource>(QStringLiteral("presence.mgr")))
        return source;
    static const auto empty = std::make_shared<WatchersSource>();
    return empty;
}

} // namespace shell
