#pragma once
// Diagnostics of the module boot: which entry is in which phase on which thread, which registry
// keys each asked for and which of those asks found nothing.
#include "core/BootSequenceForKey.h"

#include <QHash>
#include <QRecursiveMutex>
#include <memory>

namespace core {

class BootSequenceAnalyzer {
public:
    static BootSequenceAnalyzer& getInstance();

    void executePhaseStart(int phase, const QString& key, QThread* thread, int priority);
    void executePhaseEnd(const QString& key);
    void askedForObject(const QString& key, bool isNil, QThread* thread);

    QString descriptionForThread(QThread* thread);
    static QString descriptionPhase(int phase);
    QString dumpDotGraphRepresentation();

    // Forgets everything recorded (a fresh recorder for each test).
    void reset();

private:
    BootSequenceAnalyzer() = default;

    QHash<QString, std::shared_ptr<BootSequenceForKey>> objectsInProgress;
    QHash<QString, std::shared_ptr<BootSequenceForKey>> allBootObjects;
    int returnedNil = 0;
    QRecursiveMutex theLock;
};

} // namespace core
