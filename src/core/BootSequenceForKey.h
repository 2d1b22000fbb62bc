#pragma once
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QThread>

namespace core {

// What one boot entry did: its latest phase, and the registry keys it asked for in each phase.
class BootSequenceForKey {
public:
    BootSequenceForKey(const QString& key, QThread* buildInThread);

    void startPhase(int phase);
    void endPhase();
    void addAskedKey(const QString& key, bool isNil);

    QString description() const;
    QString descriptionPhaseSequence(int phase) const;

    int phase() const { return phase_; }
    bool inProgress() const { return inProgress_; }
    QString name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    QThread* buildInThread() const { return buildInThread_; }
    void setBuildInThread(QThread* thread) { buildInThread_ = thread; }
    int priority() const { return priority_; }
    void setPriority(int priority) { priority_ = priority; }
    // Key and phase, in the order first recorded.
    const QList<QPair<QString, int>>& objects() const { return objects_; }
    const QList<QPair<QString, int>>& nilObjects() const { return nilObjects_; }

private:
    int phase_ = 0;
    bool inProgress_ = false;
    QList<QPair<QString, int>> objects_;
    QList<QPair<QString, int>> nilObjects_;
    int priority_ = 0;
    QPointer<QThread> buildInThread_;
    QString name_;
};

} // namespace core
