#pragma once
// A serial queue on a thread of its own: jobs run one at a time in the order they came, each to
// its end (a job may wait for its HTTP reply in a local event loop without the next job starting).
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <deque>
#include <functional>

namespace presence {

class XCapQueue : public QThread {
public:
    explicit XCapQueue(const QString& name);
    // Lets the running job finish, drops the rest.
    ~XCapQueue() override;

    void async(std::function<void()> job);

protected:
    void run() override;

private:
    QMutex lock;
    QWaitCondition wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
};

} // namespace presence
