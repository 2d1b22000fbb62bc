#pragma once
// A reader-writer lock: many readers at once, or one writer. It records each holding thread's
// holds so an unbalanced release is caught as a programming error and the holders can be listed.
// Not re-entrant across kinds: a thread holding one kind and asking for the other waits for itself.
#include "core/LockInfo.h"
#include "core/Value.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>

class QThread;

namespace core {

class RWLock : public QObject, public Describable {
    Q_OBJECT
public:
    explicit RWLock(QObject* parent = nullptr);

    void acquireReadLock();
    void acquireWriteLock();
    void unlockRead();
    void unlockWrite();

    QString lockID() const { return uid; }
    QString description() const override;
    QString dumpThreads() const;

    // The built-in exercise: eight writers and eight readers sharing one lock and one dictionary.
    static void testRWLock();

private:
    void release(bool write);

    mutable QMutex mutex;
    QWaitCondition cond;
    QString uid;
    qint64 readCount = 0;
    qint64 writeCount = 0;
    // The holders with their records, kept by the lock so another thread can list them.
    QHash<QThread*, LockInfo> threads;
};

} // namespace core
