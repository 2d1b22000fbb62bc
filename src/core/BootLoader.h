#pragma once
// Sets the modules up at start-up: entries are kept by mode, split into a caller-thread list and a
// background list, ordered by priority, built, bound, and walked through the phases INIT, SETUP,
// BIND, FINALIZE and END, each phase for every entry of a list before the next.
#include "core/BootNode.h"

#include <memory>

namespace core {

class BootSequenceAnalyzer;

class BootLoader {
public:
    BootLoader();
    ~BootLoader();
    BootLoader(const BootLoader&) = delete;
    BootLoader& operator=(const BootLoader&) = delete;

    // A class entry built by plain construction, with the class's own priority and flags.
    qint64 add(const BootClass& cls, const std::optional<QStringList>& modes);
    // A class entry with explicit values: `selector` is a class-level factory when `isStaticCall`,
    // else an operation called on the new object; a Bootable class ignores both.
    qint64 add(const BootClass& cls, qint64 priority, const std::optional<QStringList>& modes, const QString& selector,
               bool isStaticCall, bool inCallerThread);
    // A step calling the target's Q_INVOKABLE operation (no arguments) in the given phase.
    qint64 addMethod(const QString& selector, QObject* target, qint64 priority, int phase,
                     const std::optional<QStringList>& modes, bool inCallerThread);
    qint64 addBlock(std::function<void()> block, const std::optional<QStringList>& modes, qint64 priority, int phase,
                    bool inCallerThread);

    // After building, the target's Q_INVOKABLE `selector(QVariant)` gets the built object.
    void bind(qint64 id, const ObjectRef& target, const QString& selector);
    // The same with the operation given as a function; `selector` names it in descriptions.
    void bind(qint64 id, const ObjectRef& target, const QString& selector, std::function<void(const QVariant&)> call);
    // After building, the built object is registered in Askable under the key.
    void bindWithAskable(qint64 id, const QString& key);
    // The same through a BootLoaderBindBridge: takes the entry's target binding.
    void bindIntoAskable(qint64 id, const QString& key);

    // Returns when the caller-thread list has finished; the background list goes on by itself.
    void boot(const QString& mode);
    // Waits for the background list of the boot; false on time-out (msecs < 0: no limit). A failure
    // of that list is thrown here, to every caller that finds the list ended, like one of the
    // caller list comes out of `boot`.
    bool waitForBackground(int msecs = -1);

    BootSequenceAnalyzer* analizer() const { return nullptr; }
    std::optional<BootNode> node(qint64 id) const;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

} // namespace core
