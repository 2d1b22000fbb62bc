/*
 * Builds registered entries, binds the results and runs the boot phases, on two separate lists:
 * one in the thread that calls boot, one on a worker thread. The add functions return an id that
 * the bind functions need, so an entry is added first, then bound, and both must happen before
 * boot to take part in it. The boot call picks the nodes for its mode, sorts them and gives each
 * list to runList. State lives in a shared Impl, which the background task co-owns, and
 * waitForBackground reports how that task ended.
 */
#include "core/BootLoader.h"

#include "core/Askable.h"
#include "core/BootLoaderBindBridge.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"

#include <QMap>
#include <QMetaMethod>
#include <QMutex>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace core {

namespace {

using NodeRef = std::shared_ptr<BootNode>;

// The loader's background queue: a small pool of worker threads of our own.
QThreadPool& backgroundQueue()
{
    // The pool is never deleted, so no destructor waits for its running tasks at program exit.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setObjectName(QStringLiteral("BootLoader background queue"));
        return p;
    }();
    return *pool;
}

// Normalizing drops const references, so the argument list "(QVariant)" also finds a method
// declared with const QVariant&, as bindToAskable is. With no match the returned method is
// invalid, and callers must check it before invoking.
QMetaMethod findMethod(const QObject* target, const QString& selector, const char* arguments)
{
    const QByteArray signature = QMetaObject::normalizedSignature((selector + QLatin1String(arguments)).toLatin1());
    const int index = target->metaObject()->indexOfMethod(signature.constData());
    return index < 0 ? QMetaMethod() : target->metaObject()->method(index);
}

[[noreturn]] void unrecognized(const QString& type, const QString& selector)
{
    ProgrammingError::raise(QStringLiteral("-[%@ %@]: unrecognized selector"), type, selector);
}

void invokeWithoutArgument(QObject* target, const QString& selector)
{
    const QMetaMethod method = findMethod(target, selector, "()");
    if (!method.isValid())
        unrecognized(QString::fromLatin1(target->metaObject()->className()), selector);
    // A direct call runs in the current thread whatever thread the target belongs to, and has
    // finished before the next boot step starts.
    method.invoke(target, Qt::DirectConnection);
}

// Makes an entry that is a step rather than a class; simpleMode lets runList skip building and
// binding, so classToBuild stays empty.
NodeRef simpleNode(qint64 priority, int phase, const std::optional<QStringList>& modes, bool inCallerThread)
{
    auto node = std::make_shared<BootNode>();
    node->simpleMode = true;
    node->priority = priority;
    node->simplePhase = phase;
    node->modes = modes;
    node->buildInCallerThread = inCallerThread;
    return node;
}

} // namespace

// Two locks with separate duties: `lock` guards the node map, the id counter and the bind
// functions, while `backgroundMutex` guards the running flag and the stored exception that
// waitForBackground reads.
struct BootLoader::Impl {
    mutable QMutex lock;
    QMap<qint64, NodeRef> bootNodes;
    qint64 freeUid = 0;
    QMap<qint64, std::function<void(const QVariant&)>> bindCalls;

    std::mutex backgroundMutex;
    std::condition_variable backgroundDone;
    bool backgroundRunning = false;
    std::exception_ptr backgroundFailure;

    qint64 insert(NodeRef node)
    {
        QMutexLocker locker(&lock);
        // Ids start at 1 and grow, so walking the map yields entries in the order they were added;
        // boot relies on this for equal priorities.
        const qint64 id = ++freeUid;
        bootNodes.insert(id, std::move(node));
        return id;
    }

    NodeRef nodeFor(qint64 id) const
    {
        // Raises for an unknown id, and only after the lock has been released.
        NodeRef node;
        {
            QMutexLocker locker(&lock);
            node = bootNodes.value(id);
        }
        if (!node)
            ProgrammingError::raise(QStringLiteral("Uppss no node for key:%@"), id);
        return node;
    }

    // Produces the entry's object in one of two ways. A class that is not Bootable and has the
    // static flag takes the result of its named factory; otherwise the object is constructed, and
    // for a class that is not Bootable a given selector is then called on it. That call comes
    // before binding, so bind targets receive an object already prepared by it.
    void build(BootNode& node)
    {
        const BootClass& cls = node.classToBuild;
        if (!cls.bootable && node.isExpSelStatic) {
            if (node.explicitSelector.isEmpty())
                ProgrammingError::raise(
                    QStringLiteral("Static selector requested but no selector is given, for class:%@"), cls.name);
            auto op = cls.classOperations.constFind(node.explicitSelector);
            if (op == cls.classOperations.cend())
                ProgrammingError::raise(QStringLiteral("+[%@ %@]: unrecognized selector"), cls.name,
                                        node.explicitSelector);
            node.buildedObject = (*op)();
            return;
        }
        if (!cls.construct)
            ProgrammingError::raise(QStringLiteral("Class %@ cannot be built by plain construction"), cls.name);
        ObjectRef object = cls.construct();
        node.buildedObject = core::ref(object);
        if (!cls.bootable && !node.explicitSelector.isEmpty())
            invokeWithoutArgument(object.get(), node.explicitSelector);
    }

    // A Bootable module may offer another object in its place. The replacement is only bound:
    // buildedObject still holds the module, which therefore goes on through the later phases.
    static QVariant valueToBind(const BootNode& node)
    {
        if (auto* module = dynamic_cast<Bootable*>(objectOf(node.buildedObject).get()))
            if (auto replacement = module->bootObjToBind())
                return *replacement;
        return node.buildedObject;
    }

    void bindBuilt(qint64 id, const BootNode& node)
    {
        // The function is copied out and called without the lock, since QMutex is not recursive
        // and a callee that used the loader again, for example through bind or node, would
        // deadlock.
        std::function<void(const QVariant&)> call;
        {
            QMutexLocker locker(&lock);
            call = bindCalls.value(id);
        }
        // A non-empty selector is what switches target binding on. The target must be set even
        // when a function is given, although the function receives only the value.
        if (!node.externalBindSelector.isEmpty()) {
            if (!node.externalBindTarget)
                ProgrammingError::raise(QStringLiteral("Requested external bind but no target is given, for class:%@"),
                                        node.classToBuild.name);
            const QVariant value = valueToBind(node);
            if (call) {
                call(value);
            } else {
                QObject* target = node.externalBindTarget.get();
                const QMetaMethod method = findMethod(target, node.externalBindSelector, "(QVariant)");
                if (!method.isValid())
                    unrecognized(QString::fromLatin1(target->metaObject()->className()), node.externalBindSelector);
                method.invoke(target, Qt::DirectConnection, Q_ARG(QVariant, value));
            }
        }
        // Independent of the target binding, so an entry can have both; a module's bootObjToBind
        // is then asked once for each.
        if (!node.askableBindKey.isEmpty())
            Askable::registerConstValue(valueToBind(node), node.askableBindKey);
    }

    // A block takes precedence over a target. The target pointer turns null when its object is
    // destroyed, so a step that outlives its target raises here instead of calling into freed
    // memory.
    static void runSimple(const BootNode& node)
    {
        if (node.simpleBlock) {
            node.simpleBlock();
            return;
        }
        if (!node.simpleTarget)
            ProgrammingError::raise(QStringLiteral("Boot step %@ has no target"), node.simpleSelector);
        invokeWithoutArgument(node.simpleTarget.data(), node.simpleSelector);
    }

    // Runs one sorted list in the current thread. The first pass builds and binds each entry
    // before the next is built, so a later constructor can already look up what earlier entries
    // registered. Only when the whole list is built do the remaining phases start. An exception
    // from a step ends the list at that point.
    void runList(const QList<std::pair<qint64, NodeRef>>& list, const QString& mode)
    {
        QList<NodeRef> phaseList;
        for (const auto& [id, node] : list) {
            if (node->simpleMode) {
                // INIT steps run in this pass, between the builds, at the place their priority
                // gives them. They do not run again below, because that loop starts at SETUP.
                if (node->simplePhase == BootInit)
                    runSimple(*node);
                phaseList << node;
                continue;
            }
            build(*node);
            bindBuilt(id, *node);
            // Other classes have no phase operations and are finished once bound.
            if (node->classToBuild.bootable)
                phaseList << node;
        }
        for (int phase : {BootSetup, BootBind, BootFinalize, BootEnd}) {
            for (const NodeRef& node : phaseList) {
                if (node->simpleMode) {
                    if (node->simplePhase == phase)
                        runSimple(*node);
                    continue;
                }
                auto* module = dynamic_cast<Bootable*>(objectOf(node->buildedObject).get());
                if (!module)
                    continue;
                // Modules get no call in END; only simple steps registered for that phase run
                // then.
                if (phase == BootSetup)
                    module->bootSetup(mode);
                else if (phase == BootBind)
                    module->bootBind(mode);
                else if (phase == BootFinalize)
                    module->bootFinalize(mode);
            }
        }
    }
};

BootLoader::BootLoader()
    : d(std::make_shared<Impl>())
{
}

BootLoader::~BootLoader() = default;

qint64 BootLoader::add(const BootClass& cls, const std::optional<QStringList>& modes)
{
    auto node = std::make_shared<BootNode>();
    node->classToBuild = cls;
    node->priority = cls.cfgPriority.value_or(0);
    node->modes = modes;
    // Without configured flags the value is 0, so the entry goes to the caller's list; only the
    // background bit moves it to the worker.
    node->buildInCallerThread = !(cls.cfgFlags.value_or(0) & kBootFlagBackground);
    return d->insert(std::move(node));
}

qint64 BootLoader::add(const BootClass& cls, qint64 priority, const std::optional<QStringList>& modes,
                       const QString& selector, bool isStaticCall, bool inCallerThread)
{
    auto node = std::make_shared<BootNode>();
    node->classToBuild = cls;
    node->priority = priority;
    node->modes = modes;
    node->explicitSelector = selector;
    node->isExpSelStatic = isStaticCall;
    node->buildInCallerThread = inCallerThread;
    return d->insert(std::move(node));
}

// The selector is not looked up here: a name the target lacks raises when the step runs during
// boot.
qint64 BootLoader::addMethod(const QString& selector, QObject* target, qint64 priority, int phase,
                             const std::optional<QStringList>& modes, bool inCallerThread)
{
    auto node = simpleNode(priority, phase, modes, inCallerThread);
    node->simpleSelector = selector;
    node->simpleTarget = target;
    return d->insert(std::move(node));
}

qint64 BootLoader::addBlock(std::function<void()> block, const std::optional<QStringList>& modes, qint64 priority,
                            int phase, bool inCallerThread)
{
    auto node = simpleNode(priority, phase, modes, inCallerThread);
    node->simpleBlock = std::move(block);
    node->simpleSelector = QStringLiteral("block");
    return d->insert(std::move(node));
}

void BootLoader::bind(qint64 id, const ObjectRef& target, const QString& selector) { bind(id, target, selector, {}); }

void BootLoader::bind(qint64 id, const ObjectRef& target, const QString& selector,
                      std::function<void(const QVariant&)> call)
{
    // nodeFor takes the same non-recursive lock, so it has to return before the lock is taken
    // here.
    NodeRef node = d->nodeFor(id);
    QMutexLocker locker(&d->lock);
    node->externalBindTarget = target;
    node->externalBindSelector = selector;
    // Binding again without a function must remove the earlier one, or bindBuilt would prefer it
    // to the new selector.
    if (call)
        d->bindCalls.insert(id, std::move(call));
    else
        d->bindCalls.remove(id);
}

void BootLoader::bindWithAskable(qint64 id, const QString& key)
{
    NodeRef node = d->nodeFor(id);
    QMutexLocker locker(&d->lock);
    node->askableBindKey = key;
}

void BootLoader::bindIntoAskable(qint64 id, const QString& key)
{
    // The node's target reference is what keeps the new bridge alive until the entry is bound.
    bind(id, std::make_shared<BootLoaderBindBridge>(key), QStringLiteral("bindToAskable"));
}

void BootLoader::boot(const QString& mode)
{
    QList<std::pair<qint64, NodeRef>> callerList, backgroundList;
    {
        // The lock covers only the selection, because runList takes it again while binding.
        // Entries added after this point do not join the current run.
        QMutexLocker locker(&d->lock);
        for (auto it = d->bootNodes.cbegin(); it != d->bootNodes.cend(); ++it) {
            if (!it.value()->appliesTo(mode))
                continue;
            (it.value()->buildInCallerThread ? callerList : backgroundList) << std::pair{it.key(), it.value()};
        }
    }
    // Lower numbers run first, and the stable sort keeps the order of adding among equals: ids 1,
    // 2, 3 with priorities 5, 0, 5 run as 2, 1, 3.
    const auto byPriority = [](const auto& a, const auto& b) { return a.second->priority < b.second->priority; };
    std::stable_sort(callerList.begin(), callerList.end(), byPriority);
    std::stable_sort(backgroundList.begin(), backgroundList.end(), byPriority);

    // The worker is started before the caller's list runs, so the two lists may overlap and
    // entries in one cannot count on the progress of the other.
    if (!backgroundList.isEmpty()) {
        {
            // The flag is set before the task is queued; otherwise a wait straight after boot
            // could find the list ended before it had begun. A failure kept from an earlier boot
            // is cleared as well.
            std::lock_guard guard(d->backgroundMutex);
            d->backgroundRunning = true;
            d->backgroundFailure = nullptr;
        }
        // The task holds the Impl and not the loader, so the loader may be destroyed while the
        // list still runs.
        std::shared_ptr<Impl> impl = d;
        backgroundQueue().start([impl, mode, backgroundList] {
            QThread::currentThread()->setObjectName(QStringLiteral("BootLoader-background"));
            // Nothing above this task could catch it: it is kept for the one who waits for the list.
            std::exception_ptr failure;
            try {
                impl->runList(backgroundList, mode);
            } catch (const std::exception& e) {
                LOGE("Boot of the background list failed: %@", e.what());
                failure = std::current_exception();
            } catch (...) {
                LOGE("Boot of the background list failed: %@", QStringLiteral("unknown exception"));
                failure = std::current_exception();
            }
            // Failure and flag change under one lock, so a waiter that sees the list ended also
            // sees its failure.
            std::lock_guard guard(impl->backgroundMutex);
            impl->backgroundFailure = failure;
            impl->backgroundRunning = false;
            impl->backgroundDone.notify_all();
        });
    }
    // An exception here leaves boot while the background list carries on.
    if (!callerList.isEmpty())
        d->runList(callerList, mode);
}

bool BootLoader::waitForBackground(int msecs)
{
    std::unique_lock guard(d->backgroundMutex);
    // The flag is tested before any sleeping, so with no list running the call returns at once,
    // and 0 milliseconds works as a poll.
    const auto ended = [&] { return !d->backgroundRunning; };
    if (msecs < 0)
        d->backgroundDone.wait(guard, ended);
    else if (!d->backgroundDone.wait_for(guard, std::chrono::milliseconds(msecs), ended))
        return false;
    // The failure is not cleared by throwing it; it stays until a boot starts another background
    // list.
    if (d->backgroundFailure)
        std::rethrow_exception(d->backgroundFailure);
    return true;
}

// Hands out a copy, so changing it does not affect the loader. An unknown id gives an empty result
// here, where nodeFor raises.
std::optional<BootNode> BootLoader::node(qint64 id) const
{
    QMutexLocker locker(&d->lock);
    if (auto node = d->bootNodes.value(id))
        return *node;
    return std::nullopt;
}

} // namespace core
