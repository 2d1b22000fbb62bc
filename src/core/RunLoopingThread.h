#pragma once
// A named worker thread that runs its event loop for the life of the process. A failure escaping
// work posted to it is logged with its stack and the loop goes on. The quit flag is tested only when
// the loop returns, so setting it alone does not end the thread: stopLoop() must follow.
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class QEventLoop;
class QTimer;

namespace core {

class RunLoopingThread : public QThread {
    Q_OBJECT
public:
    explicit RunLoopingThread(const QString& name = {}, QObject* parent = nullptr);
    ~RunLoopingThread() override;

    // The flag, not QThread::quit(): it only says whether the next loop return ends the thread.
    bool quit() const { return quitFlag.load(); }
    void setQuit(bool value) { quitFlag.store(value); }

    // Makes the running loop return; with the quit flag set, the thread then ends.
    void stopLoop();

    // The object living on this thread that runs posted work, catching what escapes it.
    QObject* context() const;

    // The loop while the thread runs, null before it started and after it ended.
    QEventLoop* getRunLoop() const;

    // Starts the timer (which must have no parent) on this thread; nothing before the loop runs.
    void addTimer(QTimer* timer);

    // A delayed call on this thread's loop, cancellable by target and name.
    void performSelector(const QString& selector, QObject* target, std::function<void()> work, double delaySeconds);
    void cancelPerformSelector(const QString& selector, QObject* target);
    void cancelPerformSelectorsWithTarget(QObject* target);

    // Runs one piece of work the way the loop runs posted work: a failure is logged, not thrown.
    static void runGuarded(const QString& threadName, const std::function<void()>& work);

protected:
    void run() override;

private:
    class Context;
    Context* ctx;
    std::atomic<bool> quitFlag{false};
    std::atomic<QEventLoop*> threadLoop{nullptr};
};

} // namespace core
