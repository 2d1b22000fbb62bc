#pragma once
// What the log screens need of the SIP engine's log engine, asked as "sipManager.logEngine":
// close the current log file, start a new one, or both in turn. Until the engine registers
// itself, closing flushes the core log and starting does nothing.
#include <memory>

namespace shell {

class LogEngineControl {
public:
    virtual ~LogEngineControl() = default;
    // Re-reads the log switches and, when files are on, starts a new log file.
    virtual void initLogEngine(int bufferMiB);
    // Flushes and closes the current log file.
    virtual void logEngineCleanup();
    void rotateLog()
    {
        logEngineCleanup();
        initLogEngine(5);
    }

    // The registered engine, or the stand-in.
    static std::shared_ptr<LogEngineControl> fromRegistry();
};

} // namespace shell
