#include "core/RunLoopingThread.h"

#include "core/Log.h"
#include "core/StackTrace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <exception>
#include <list>
#include <utility>

namespace core {

namespace {

void logUncaught(const QString& threadName, const QString& what)
{
    LOGE("Uncaught exception[Thread:%@]: %@", threadName, what);
    LOGE("Stack trace: %@", stackTrace());
}

thread_local const RunLoopingThread* guardedThread = nullptr;
thread_local const QEvent* deliveringGuarded = nullptr;

// Every event a run-looping thread delivers (timers of any object included) is delivered inside a
// guard: a failure unwinding out of it would cross the event dispatcher's C frames (glib), which
// are not exception safe and leak the source they were dispatching.
bool deliverGuarded(void** data)
{
    const RunLoopingThread* thread = guardedThread;
    auto* receiver = static_cast<QObject*>(data[0]);
    auto* event = static_cast<QEvent*>(data[1]);
    if (!thread || !receiver || !event || event == deliveringGuarded || event->spontaneous())
        return false;
    const QEvent* outer = std::exchange(deliveringGuarded, event);
    bool handled = false;
    RunLoopingThread::runGuarded(thread->objectName(), [&] { handled = QCoreApplication::sendEvent(receiver, event); });
    deliveringGuarded = outer;
    *static_cast<bool*>(data[2]) = handled;
    return true;
}

// Before main, while no other thread reads the callbacks.
const bool guardHooked = QInternal::registerCallback(QInternal::EventNotifyCallback, deliverGuarded);

} // namespace

// Lives on the thread; every posted call and timer of the thread is delivered through event(),
// which is where a failure is caught before it can unwind into Qt.
class RunLoopingThread::Context : public QObject {
public:
    explicit Context(RunLoopingThread* owner)
        : owner(owner)
    {
    }

    bool event(QEvent* e) override
    {
        bool handled = false;
        runGuarded(owner->objectName(), [&] { handled = QObject::event(e); });
        return handled;
    }

    struct Delayed {
        QString selector;
        QPointer<QObject> target;
        QTimer* timer;
    };
    std::list<Delayed> delayed; // touched on the thread only

    RunLoopingThread* owner;
};

RunLoopingThread::RunLoopingThread(const QString& name, QObject* parent)
    : QThread(parent)
    , ctx(new Context(this))
{
    // Qt names the operating-system thread after the object when it starts.
    setObjectName(name);
    ctx->moveToThread(this);
}

RunLoopingThread::~RunLoopingThread()
{
    if (isRunning()) {
        setQuit(true);
        stopLoop();
        wait();
    }
    delete ctx;
}

void RunLoopingThread::runGuarded(const QString& threadName, const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        logUncaught(threadName, QString::fromUtf8(e.what()));
    } catch (...) {
        logUncaught(threadName, QStringLiteral("unknown exception"));
    }
}

void RunLoopingThread::run()
{
    LOGV("main running %@", objectName());
    guardedThread = this;
    QEventLoop loop;
    threadLoop.store(&loop);
    while (!quit()) {
        try {
            loop.exec();
        } catch (const std::exception& e) {
            logUncaught(objectName(), QString::fromUtf8(e.what()));
        } catch (...) {
            logUncaught(objectName(), QStringLiteral("unknown exception"));
        }
    }
    for (auto& d : ctx->delayed)
        delete d.timer;
    ctx->delayed.clear();
    threadLoop.store(nullptr);
    guardedThread = nullptr;
    LOGV("main exiting %@", objectName());
}

void RunLoopingThread::stopLoop()
{
    // Not QThread::exit: that leaves the thread refusing to run any loop again.
    QMetaObject::invokeMethod(
        ctx,
        [this] {
            if (QEventLoop* loop = threadLoop.load())
                loop->exit();
        },
        Qt::QueuedConnection);
}

QObject* RunLoopingThread::context() const { return ctx; }

QEventLoop* RunLoopingThread::getRunLoop() const { return threadLoop.load(); }

void RunLoopingThread::addTimer(QTimer* timer)
{
    if (!timer || !getRunLoop())
        return;
    timer->moveToThread(this);
    QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void RunLoopingThread::performSelector(const QString& selector, QObject* target, std::function<void()> work,
                                       double delaySeconds)
{
    if (!getRunLoop())
        return;
    QPointer<QObject> guard(target);
    QMetaObject::invokeMethod(
        ctx,
        [this, selector, guard, work = std::move(work), delaySeconds] {
            auto* timer = new QTimer;
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            auto it = ctx->delayed.insert(ctx->delayed.end(), Context::Delayed{selector, guard, timer});
            QObject::connect(timer, &QTimer::timeout, ctx, [this, it, work] {
                const bool alive = !it->target.isNull();
                it->timer->deleteLater();
                ctx->delayed.erase(it);
                if (alive)
                    runGuarded(objectName(), work);
            });
            timer->start(int(delaySeconds * 1000));
        },
        Qt::QueuedConnection);
}

void RunLoopingThread::cancelPerformSelector(const QString& selector, QObject* target)
{
    QMetaObject::invokeMethod(
        ctx,
        [this, selector, target] {
            ctx->delayed.remove_if([&](const Context::Delayed& d) {
                if (d.target != target || d.selector != selector)
                    return false;
                delete d.timer;
                return true;
            });
        },
        Qt::QueuedConnection);
}

void RunLoopingThread::cancelPerformSelectorsWithTarget(QObject* target)
{
    QMetaObject::invokeMethod(
        ctx,
        [this, target] {
            ctx->delayed.remove_if([&](const Context::Delayed& d) {
                if (d.target != target)
                    return false;
                delete d.timer;
                return true;
            });
        },
        Qt::QueuedConnection);
}

} // namespace core
