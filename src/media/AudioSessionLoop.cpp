/*
 * Chooses the thread on which the audio session starts and remembers it. The hook given to the
 * media engine picks a context and records that context's thread, directly or through a queued
 * call. One mutex guards both pointers; being QPointers, they turn null when their object is
 * deleted.
 */
#include "media/AudioSessionLoop.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/RunLoopingThread.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "stack/MediaHooks.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <mutex>

namespace media {

namespace {

struct SessionLoop {
    std::mutex mutex;
    QPointer<QObject> context;
    QPointer<QThread> startedOn;
};

SessionLoop& sessionLoop()
{
    static SessionLoop shared;
    return shared;
}

QObject* chosenContext()
{
    {
        std::lock_guard lock(sessionLoop().mutex);
        if (sessionLoop().context)
            return sessionLoop().context.data();
    }
    // Also reached when the given context has been deleted, since its QPointer then reads null.
    if (const auto engine = core::Askable::askFor(sip::kSipManagerInstance); engine && engine->sipSoundThread())
        return engine->sipSoundThread()->context();
    return nullptr;
}

void startSession()
{
    std::lock_guard lock(sessionLoop().mutex);
    sessionLoop().startedOn = QThread::currentThread();
}

} // namespace

void setAudioSessionRunLoop(QObject* context)
{
    std::lock_guard lock(sessionLoop().mutex);
    sessionLoop().context = context;
}

void installAudioSessionHook()
{
    stack::setAudioSessionInit([] {
        QObject* context = chosenContext();
        // Posted, not waited for: the media engine may be starting on that very loop, or before
        // the loop runs.
        if (!context || context->thread() == QThread::currentThread())
            startSession();
        else if (!QMetaObject::invokeMethod(
                     context, [] { startSession(); }, Qt::QueuedConnection))
            return -1;
        // Also returned for a start that is only posted, so audioSessionThread() may give the
        // earlier thread until the loop gets to it.
        return 0;
    });
}

QThread* audioSessionThread()
{
    std::lock_guard lock(sessionLoop().mutex);
    return sessionLoop().startedOn.data();
}

} // namespace media
