/*
 * Runs each repetition as a chain of single-shot timers. Scheduling posts arm to the repeater's
 * thread; the timer fires onTrigger, which runs the operation there or on the pool and posts the
 * answer back to finishCall. That either arms the next round or drops the key. The tasks table
 * changes just on the repeater's thread, and a key's presence there means the repetition is alive.
 */
#include "core/Repeater.h"

#include "core/ProgrammingError.h"

#include <QMetaMethod>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

namespace core {

namespace {
// Atomic, so that callers on different threads get different keys. Counting starts at 1.
std::atomic<qint64> nextKey{1};
}

Repeater::Repeater(QObject* parent)
    : QObject(parent)
{
}

Repeater::~Repeater()
{
    // Each timer is a child of this object, and deleting it here detaches it, so the base
    // destructor doesn't delete it again.
    for (QTimer* timer : std::as_const(tasks))
        delete timer;
}

qint64 Repeater::scheduleToRepeat(QObject* target, const QString& selector, double delay, bool onMainThread)
{
    if (!target)
        ProgrammingError::raise("No target for %@", selector);
    // A selector "tick" is looked up as "tick()".
    const QByteArray signature = QMetaObject::normalizedSignature((selector + QStringLiteral("()")).toUtf8());
    const int index = target->metaObject()->indexOfMethod(signature.constData());
    if (index < 0 || target->metaObject()->method(index).returnMetaType() != QMetaType::fromType<bool>())
        ProgrammingError::raise("%@ does not answer bool %@", target, selector);
    const QMetaMethod method = target->metaObject()->method(index);
    // Doesn't keep the target alive; once it is gone the operation answers false and the
    // repetition ends.
    QPointer<QObject> weakTarget(target);
    return scheduleToRepeat(
        [weakTarget, method]() {
            QObject* t = weakTarget.data();
            if (!t)
                return false;
            bool answer = false;
            // A direct call runs on whichever thread the step is on. If the invocation fails,
            // answer stays false and the repetition ends.
            method.invoke(t, Qt::DirectConnection, Q_RETURN_ARG(bool, answer));
            return answer;
        },
        delay, onMainThread);
}

qint64 Repeater::scheduleToRepeat(Operation operation, double delay, bool onMainThread)
{
    if (!operation)
        ProgrammingError::raise("No operation to repeat");
    // Copies of the repetition share one callable, so state inside it carries over from call to
    // call.
    Repetition repetition{onMainThread, std::make_shared<Operation>(std::move(operation)), delay, nextKey++};
    // Queued, so the key is returned before it is in tasks. A cancel posted later from the same
    // thread still arrives after the arm.
    QMetaObject::invokeMethod(
        this, [this, repetition] { arm(repetition); }, Qt::QueuedConnection);
    return repetition.key;
}

void Repeater::arm(const Repetition& repetition)
{
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, repetition] { onTrigger(repetition); });
    // On a repeat the fired timer is replaced under the same key, so the key stays present between
    // rounds.
    if (QTimer* old = tasks.value(repetition.key))
        old->deleteLater();
    tasks.insert(repetition.key, timer);
    // Seconds to whole milliseconds, rounded down: 0.25 becomes 250.
    timer->start(int(repetition.delay * 1000));
}

// The next delay starts after the answer is in, so calls of one repetition don't overlap. With a
// delay of 2 s and a call taking 3 s, calls start at about 2, 7 and 12 s.
void Repeater::onTrigger(const Repetition& repetition)
{
    QPointer<Repeater> self(this);
    auto step = [self, repetition] {
        const bool again = (*repetition.call)();
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, repetition, again] {
                if (self)
                    self->finishCall(repetition, again);
            },
            Qt::QueuedConnection);
    };
    if (repetition.onMain)
        QMetaObject::invokeMethod(this, step, Qt::QueuedConnection);
    else
        QThreadPool::globalInstance()->start(step);
}

void Repeater::finishCall(const Repetition& repetition, bool again)
{
    // A cancellation while the call ran removed the key: the repetition stays ended.
    if (!tasks.contains(repetition.key))
        return;
    if (again) {
        arm(repetition);
        return;
    }
    // Taking the key out is what makes isScheduled answer false.
    if (QTimer* timer = tasks.take(repetition.key))
        timer->deleteLater();
}

// Takes effect when the repeater's thread handles it. A call already queued by onTrigger still
// runs once, and an unknown key does nothing.
void Repeater::cancelRepeation(qint64 key)
{
    QMetaObject::invokeMethod(
        this,
        [this, key] {
            if (QTimer* timer = tasks.take(key)) {
                timer->stop();
                timer->deleteLater();
            }
        },
        Qt::QueuedConnection);
}

bool Repeater::isScheduled(qint64 key) const { return tasks.contains(key); }

// Includes repetitions whose call is running now. Like isScheduled, it reads the table without a
// lock and belongs on the main thread.
int Repeater::count() const { return tasks.size(); }

} // namespace core
