/*
 * Lists the process's open descriptors through /proc and can repeat this on a thread of its own.
 * runInLoop replaces any earlier thread and starts the timer after a delay by way of the main
 * thread; stop ends the thread. The current thread pointer, kept under a mutex, decides whether a
 * delayed start is still wanted.
 */
#include "core/LSOF.h"

#include "core/Log.h"
#include "core/RunLoopingThread.h"
#include "core/ThreadBlock.h"

#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <unistd.h>

namespace core {

namespace {

std::mutex loopMutex;
RunLoopingThread* listingThread = nullptr; // under loopMutex

void endThread(RunLoopingThread* thread)
{
    if (!thread)
        return;
    thread->setQuit(true);
    thread->stopLoop();
    // Its timer lives on it and goes with it; the thread object itself is freed once it ended.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The thread may have finished before the connection was made, and then the signal would not
    // come.
    if (thread->isFinished())
        thread->deleteLater();
}

} // namespace

void LSOF::lsof()
{
    LOGI("#-# Listing FDs");
    int inUse = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            // EBADF only means that this number is not open; another error ends the listing.
            if (errno == EBADF)
                continue;
            break;
        }
        char path[PATH_MAX + 1];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        // readlink adds no terminator; the limit of PATH_MAX leaves the buffer's last byte for it.
        const ssize_t length = readlink(link.constData(), path, PATH_MAX);
        if (length < 0)
            break;
        path[length] = '\0';
        LOGI("#-# File Descriptor %d number %d in use for: %s", fd, ++inUse, path);
    }
    LOGI("#-# End of listing FDs");
}

void LSOF::runInLoop(double interval)
{
    std::lock_guard lock(loopMutex);
    endThread(listingThread);
    auto* thread = new RunLoopingThread(QStringLiteral("LSOF"));
    thread->start();
    listingThread = thread;
    const int intervalMs = int(interval * 1000);
    ThreadBlock::MCSM_performBlockOnMainThread([thread, intervalMs] {
        QTimer::singleShot(2000, [thread, intervalMs] {
            std::lock_guard lock(loopMutex);
            // Another runInLoop or a stop came during the delay. The old thread may be freed by
            // now, so its pointer is only compared here.
            if (listingThread != thread)
                return;
            auto* timer = new QTimer;
            timer->setInterval(intervalMs);
            QObject::connect(timer, &QTimer::timeout, [] { lsof(); });
            QObject::connect(thread, &QThread::finished, timer, &QObject::deleteLater);
            thread->addTimer(timer);
        });
    });
}

void LSOF::stop()
{
    std::lock_guard lock(loopMutex);
    endThread(listingThread);
    // Makes a start still waiting for its delay find a different pointer and give up.
    listingThread = nullptr;
}

} // namespace core
