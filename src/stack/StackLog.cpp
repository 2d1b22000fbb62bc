/*
 * Holds the process-wide log settings and the optional writer behind them. setStackLogLevel turns
 * a level into a mask for each library log domain, setStackLogFile wraps a file in a writer, and
 * writeStackLine passes a line to the writer that is set. The settings are atomics, so any thread
 * reads them without a lock; the writer itself sits behind a mutex.
 */
#include "stack/StackLog.h"

#include "core/Log.h"

#include <QFile>

#include <belle-sip/belle-sip.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace stack {

namespace {

std::atomic<int> g_level{3};
std::atomic<bool> g_messages{true};
// Mirrors whether writerSlot is filled, so that stackLineWanted takes no lock.
std::atomic<bool> g_hasWriter{false};

// Never destroyed, as the log's engine: the stack's media threads may log while the process exits.
std::mutex& writerMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

std::shared_ptr<StackLogWriter>& writerSlot()
{
    static auto* writer = new std::shared_ptr<StackLogWriter>;
    return *writer;
}

// Each level adds to those below it. At level 3 the media domains get min(3, 2) = 2, errors and
// warnings, while belle-sip also gets messages.
unsigned maskFor(int level)
{
    unsigned mask = 0;
    if (level >= 1)
        mask |= BCTBX_LOG_ERROR | BCTBX_LOG_FATAL;
    if (level >= 2)
        mask |= BCTBX_LOG_WARNING;
    if (level >= 3)
        mask |= BCTBX_LOG_MESSAGE;
    if (level >= 4)
        mask |= BCTBX_LOG_DEBUG | BCTBX_LOG_TRACE;
    return mask;
}

} // namespace

void setStackLogLevel(int level)
{
    g_level = level;
    bctbx_set_log_level_mask(nullptr, maskFor(level));
    bctbx_set_log_level_mask(BELLE_SIP_LOG_DOMAIN, maskFor(level));
    // The media libraries are loud at information level: they say more only when asked for all.
    for (const char* domain : {"ortp", "mediastreamer"})
        bctbx_set_log_level_mask(domain, maskFor(level >= 4 ? level : std::min(level, 2)));
}

int stackLogLevel() { return g_level; }

void setSipMessageLogging(bool on) { g_messages = on; }

bool sipMessageLogging() { return g_messages; }

bool wholeSipMessagesInLog() { return g_messages && g_level >= 4 && (core::Log::levels() & core::LogVerbose); }

bool wholeSipMessagesWanted() { return g_messages && (g_hasWriter || wholeSipMessagesInLog()); }

void setStackLogWriter(StackLogWriter writer)
{
    std::lock_guard lock(writerMutex());
    writerSlot() = writer ? std::make_shared<StackLogWriter>(std::move(writer)) : nullptr;
    g_hasWriter = writerSlot() != nullptr;
}

bool setStackLogFile(const QString& path)
{
    if (path.isEmpty()) {
        setStackLogWriter({});
        return true;
    }
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        LOGE("Cannot open the stack log file %@: %@", path, file->errorString());
        return false;
    }
    // The writer runs outside writerMutex, possibly on several threads at once, so the file has
    // its own lock to keep lines whole.
    auto mutex = std::make_shared<std::mutex>();
    setStackLogWriter([file, mutex](int, const QString& line) {
        std::lock_guard lock(*mutex);
        file->write(line.toUtf8() + '\n');
        file->flush();
    });
    LOGI("Stack log goes to %@", path);
    return true;
}

bool stackLineWanted(int level) { return g_hasWriter || (core::Log::levels() & level); }

void writeStackLine(int level, const QString& maskedLine)
{
    // The copy keeps the writer and its file alive through the call if another thread replaces it;
    // calling it unlocked lets a writer set a new one without deadlock.
    std::shared_ptr<StackLogWriter> writer;
    {
        std::lock_guard lock(writerMutex());
        writer = writerSlot();
    }
    if (writer)
        (*writer)(level, maskedLine);
}

} // namespace stack
