/*
 * Gives the strategies a way to the SIP engine and to the main thread from whichever thread they
 * run on. Engine work is queued under a name and holds the engine weakly, so it falls away if the
 * engine is gone by then. The timer keeps its QTimer on the main thread and uses a generation
 * number to void calls that were replaced or withdrawn.
 */
#include "connectivity/EngineAccess.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/RunLoopingThread.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/Keys.h"
#include "sip/SIP.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>

namespace connectivity {

std::shared_ptr<sip::SIP> sipEngine() { return core::Askable::askFor(sip::kSipManagerInstance); }

unsigned liveCallCount()
{
    const auto engine = sipEngine();
    const auto counter = engine ? engine->bsh() : nullptr;
    return counter ? counter->activeCallCounter() : 0;
}

bool queueOnSipCoreThread(const QString& selector, std::function<void(sip::SIP&)> work)
{
    const auto engine = sipEngine();
    core::RunLoopingThread* thread = engine ? engine->sipCoreThread() : nullptr;
    if (!thread) {
        LOGE("No SIP engine: %@ not queued", selector);
        return false;
    }
    // Only a request of the same name is withdrawn: two quick "reload" requests leave one, while a
    // "stop" followed by a "reload" leaves both in the queue.
    thread->cancelPerformSelector(selector, engine.get());
    thread->performSelector(
        selector, engine.get(),
        [weak = std::weak_ptr<sip::SIP>(engine), work = std::move(work)] {
            if (const auto running = weak.lock())
                work(*running);
        },
        0);
    // True means that the work is queued, not that it has run.
    return true;
}

bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void onMainThread(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        LOGE("No application loop: main-thread work dropped");
        return;
    }
    if (isMainThread())
        work();
    else
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// Lives until the last queued step that names it has run.
struct MainThreadTimer::State {
    std::mutex lock;
    QTimer* timer = nullptr; // main thread only
    // Moves on with each schedule and each cancel; a queued step or a timeout that carries an
    // older number does nothing.
    std::atomic<quint64> generation{0};
    std::atomic<bool> armed{false};
};

MainThreadTimer::MainThreadTimer()
    : state(std::make_shared<State>())
{
}

MainThreadTimer::~MainThreadTimer()
{
    cancel();
    // The timeout connection holds this state, and the state holds the timer. Deleting the timer
    // breaks that circle and frees both.
    onMainThread([state = state] {
        delete state->timer;
        state->timer = nullptr;
    });
}

void MainThreadTimer::schedule(double seconds, std::function<void()> work)
{
    // A first schedule takes number 1. A cancel before the timeout makes it 2, and the step or
    // timeout carrying 1 then returns without running the work.
    const quint64 generation = ++state->generation;
    state->armed = true;
    onMainThread([state = state, generation, seconds, work = std::move(work)] {
        if (state->generation != generation)
            return;
        if (!state->timer) {
            state->timer = new QTimer;
            state->timer->setSingleShot(true);
        }
        // The timer object is reused, so earlier connections would pile up and keep their captured
        // work alive.
        state->timer->disconnect();
        QObject::connect(state->timer, &QTimer::timeout, [state, generation, work] {
            if (state->generation != generation)
                return;
            // Cleared before the work, so pending() is already false while it runs.
            state->armed = false;
            work();
        });
        state->timer->start(int(seconds * 1000));
    });
}

void MainThreadTimer::cancel()
{
    // This alone voids the waiting call; stopping the timer may happen later, when the main thread
    // gets to it.
    ++state->generation;
    state->armed = false;
    onMainThread([state = state] {
        if (state->timer)
            state->timer->stop();
    });
}

bool MainThreadTimer::pending() const { return state->armed; }

} // namespace connectivity
