/*
 * Gives the log engine's base behaviour and looks up the registered engine, falling back to a base
 * object.
 */
#include "shell/LogEngineControl.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "shell/Keys.h"

namespace shell {

void LogEngineControl::initLogEngine(int) {}
void LogEngineControl::logEngineCleanup() { core::Log::flush(); }

// Asks the registry on every call, so an engine registered later is found by the next caller.
std::shared_ptr<LogEngineControl> LogEngineControl::fromRegistry()
{
    if (auto engine = core::Askable::askFor(shell::kSipManagerLogEngine))
        return engine;
    return std::make_shared<LogEngineControl>();
}

} // namespace shell
