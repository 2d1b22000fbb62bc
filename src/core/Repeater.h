#pragma once
// Calls an operation after a delay, and again one delay after each call that answered true. The
// timers and their table live on the main thread; the calls run there or on the thread pool.
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace core {

class Repeater : public QObject {
    Q_OBJECT
public:
    using Operation = std::function<bool()>;

    // Must be made on the main thread, which owns its timers.
    explicit Repeater(QObject* parent = nullptr);
    ~Repeater() override;

    // The target's invokable operation `bool selector()`; a target without it is a programming
    // error. The repetition ends when the target goes away.
    qint64 scheduleToRepeat(QObject* target, const QString& selector, double delay, bool onMainThread);
    qint64 scheduleToRepeat(Operation operation, double delay, bool onMainThread);

    // Stops the repetition; a call already running is not interrupted and does not re-arm.
    void cancelRepeation(qint64 key);

    // Whether the key has a timer planned or a call running; main thread only.
    bool isScheduled(qint64 key) const;
    int count() const;

private:
    struct Repetition {
        bool onMain;
        std::shared_ptr<Operation> call;
        double delay;
        qint64 key;
    };
    void arm(const Repetition& repetition);
    void onTrigger(const Repetition& repetition);
    void finishCall(const Repetition& repetition, bool again);

    QHash<qint64, QTimer*> tasks;
};

} // namespace core
