/*
 * Tests for the GUI thread and queues work onto it or onto a receiver's own thread. Posts go
 * through queued calls on a context object; for a receiver, postContextFor picks that context
 * first and postToReceiver then checks the receiver again when the work is about to run.
 */
#include "core/GuiThread.h"

#include "core/Log.h"
#include "core/StackTrace.h"

#include <QThread>
#include <cstdlib>

namespace core {

bool isGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

bool guiThreadChecksAbort()
{
#ifdef SOFTPHONE_ABORT_OFF_GUI_THREAD
    return true;
#else
    return false;
#endif
}

void assertGuiThread(const char* where)
{
    if (isGuiThread())
        return;
    const QThread* thread = QThread::currentThread();
    LOGE("%@ runs on thread \"%@\", not on the GUI thread; it touches widgets\n%@", where,
         thread ? thread->objectName() : QString(), stackTrace());
    if (!guiThreadChecksAbort())
        return;
    // abort() runs no exit handlers, so lines other threads have queued would be lost without
    // this.
    Log::flush();
    std::abort();
}

void postToGuiThread(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        LOGE("No application object to run GUI work on; dropped");
        return;
    }
    // Queued even when called on the GUI thread, so the work never runs inside the caller's own
    // call.
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

QObject* postContextFor(QObject* receiver)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (receiver && app && receiver->thread() == app->thread())
        return app;
    // A null receiver comes back as null, which postToReceiver logs and drops.
    return receiver;
}

void postToReceiver(const QPointer<QObject>& receiver, QObject* context, std::function<void()> work)
{
    if (!context) {
        LOGE("No thread to run a receiver's work on; dropped");
        return;
    }
    QMetaObject::invokeMethod(
        context,
        [receiver, work = std::move(work)] {
            if (receiver)
                work();
        },
        Qt::QueuedConnection);
}

} // namespace core
