/*
 * Records which phases each boot entry went through and which registry keys were asked for
 * meanwhile, and renders that as text or as a DOT graph. Starting a phase puts the entry's record
 * into both hashes, a lookup is credited to a record in progress on the asking thread, and ending
 * a phase takes the record only out of the hash of those in progress. The history therefore stays
 * until reset. One recursive lock covers both hashes and the counter of empty answers.
 */
#include "core/BootSequenceAnalyzer.h"

#include "core/Askable.h"
#include "core/Format.h"

#include <QMutexLocker>
#include <algorithm>

namespace core {

BootSequenceAnalyzer& BootSequenceAnalyzer::getInstance()
{
    // Never deleted, so calls made during static destruction still find it.
    static BootSequenceAnalyzer* instance = new BootSequenceAnalyzer; // made once, thread-safely
    return *instance;
}

void BootSequenceAnalyzer::executePhaseStart(int phase, const QString& key, QThread* thread, int priority)
{
    if (key.isEmpty())
        return;
    QMutexLocker locker(&theLock);
    // A new key gets an empty slot here, filled just below. Thread and priority come from the
    // first start; later starts change only the phase.
    auto& record = allBootObjects[key];
    if (!record) {
        record = std::make_shared<BootSequenceForKey>(key, thread);
        record->setPriority(priority);
    }
    record->startPhase(phase);
    objectsInProgress.insert(key, record);
}

void BootSequenceAnalyzer::executePhaseEnd(const QString& key)
{
    if (key.isEmpty())
        return;
    QMutexLocker locker(&theLock);
    // Uses value() instead of the index operator so that ending an unknown key adds no empty
    // record.
    if (auto record = allBootObjects.value(key))
        record->endPhase();
    objectsInProgress.remove(key);
}

void BootSequenceAnalyzer::askedForObject(const QString& key, bool isNil, QThread* thread)
{
    if (key.isEmpty())
        return;
    QMutexLocker locker(&theLock);
    // One record at most is credited. A lookup from a thread with no entry in progress is neither
    // recorded nor counted as a returned nil.
    for (const auto& record : std::as_const(objectsInProgress)) {
        if (record->buildInThread() != thread)
            continue;
        record->addAskedKey(key, isNil);
        if (isNil)
            ++returnedNil;
        return;
    }
}

QString BootSequenceAnalyzer::descriptionPhase(int phase)
{
    switch (phase) {
    case 0: return QStringLiteral("INIT\n");
    case 1: return QStringLiteral("SETUP\n");
    case 2: return QStringLiteral("BIND\n");
    case 3: return QStringLiteral("FINALIZE\n");
    case 4: return QStringLiteral("END\n");
    default: return QStringLiteral("UNKNOWN\n");
    }
}

QString BootSequenceAnalyzer::descriptionForThread(QThread* thread)
{
    QMutexLocker locker(&theLock);
    const QString threadName = thread ? thread->objectName() : QString();
    QString out = format(QStringLiteral("BootSequenceAnalizer for %@: \nreturned nils: %d\n"), threadName, returnedNil);
    QList<std::shared_ptr<BootSequenceForKey>> records = allBootObjects.values();
    // Hash values come in no particular order, so they are sorted by priority, lowest first.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
    for (int phase = 0; phase <= 4; ++phase) {
        out += descriptionPhase(phase);
        for (const auto& record : records) {
            QThread* t = record->buildInThread();
            // Threads are compared by name, so different threads with the same name are listed
            // together. A thread that no longer exists counts as having an empty name.
            if ((t ? t->objectName() : QString()) != threadName)
                continue;
            out += format(QStringLiteral("    %@"), record->name()) + record->descriptionPhaseSequence(phase);
        }
    }
    return out;
}

QString BootSequenceAnalyzer::dumpDotGraphRepresentation()
{
    QMutexLocker locker(&theLock);
    QString out = QStringLiteral("digraph BootSequence{");
    const auto edge = [&](const QString& from, const QString& key) {
        // The key is looked up now, not as it was during boot: one that was empty then gets an
        // edge if it has a value since, and one still empty gets none.
        const QVariant answer = Askable::askForObject(key);
        if (isEmptyValue(answer))
            return;
        out += format(QStringLiteral("%@ -> %@;"), from, typeNameOf(answer));
    };
    for (const auto& record : std::as_const(allBootObjects)) {
        for (const auto& [key, phase] : record->objects())
            edge(record->name(), key);
        for (const auto& [key, phase] : record->nilObjects())
            edge(record->name(), key);
    }
    return out + QStringLiteral("}");
}

void BootSequenceAnalyzer::reset()
{
    QMutexLocker locker(&theLock);
    objectsInProgress.clear();
    allBootObjects.clear();
    returnedNil = 0;
}

} // namespace core
