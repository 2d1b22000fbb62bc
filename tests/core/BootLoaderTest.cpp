/*
 * Boots real BootLoader instances and compares the order of what ran with an expected list. The
 * fixture modules and blocks write a line into one shared trail from their constructors and phase
 * calls, and a test reads it back with takeTrail once the boot is over. Background entries write
 * to the same trail from another thread, so a test must wait for them before it reads. The trail
 * is emptied before each test and Askable is destroyed after it, so neither notes nor registered
 * keys carry over.
 */
#include "core/BootLoader.h"
#include "core/Askable.h"
#include "core/ProgrammingError.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>

using namespace core;

namespace {

QMutex trailLock;
QStringList trail;
// Set on the background thread without trailLock, so read it only after waitForBackground has
// returned true.
QThread* backgroundThread = nullptr;

void note(const QString& line)
{
    QMutexLocker locker(&trailLock);
    trail << line;
}

// Copies and clears under one lock, so no note can fall between the two steps and be lost. A
// second call sees only what was noted since.
QStringList takeTrail()
{
    QMutexLocker locker(&trailLock);
    QStringList t = trail;
    trail.clear();
    return t;
}

class Module : public QObject, public Bootable {
    Q_OBJECT
public:
    // While a base constructor runs, the virtual call resolves to Module::name, so subclasses note
    // "M.init" here and not their own name.
    Module() { note(name() + ".init"); }
    virtual QString name() const { return "M"; }
    void bootSetup(const QString& mode) override { note(name() + ".setup:" + mode); }
    void bootBind(const QString&) override { note(name() + ".bind"); }
    void bootFinalize(const QString&) override { note(name() + ".finalize"); }
    // Invokable by name, so it can be given as a selector. Its absence from a trail shows that the
    // selector was ignored.
    Q_INVOKABLE void configure() { note(name() + ".configure"); }
};

class Early : public Module {
    Q_OBJECT
public:
    // Runs after the base constructor: building one Early leaves "M.init" and then "Early.init".
    Early() { note("Early.init"); }
    QString name() const override { return "Early"; }
    // Lower values go first, so -40 puts Early ahead of a Module without a priority of its own,
    // which counts as 0.
    static qint64 bootCfgPriority() { return -40; }
};

class Late : public Module {
    Q_OBJECT
public:
    QString name() const override { return "Late"; }
    static qint64 bootCfgPriority() { return 10; }
};

class Background : public Module {
    Q_OBJECT
public:
    QString name() const override { return "Bg"; }
    // The flag alone moves the entry to the background list; the add call that takes only a class
    // and modes names no thread.
    static quint64 bootCfgFlags() { return kBootFlagBackground; }
    void bootSetup(const QString& mode) override
    {
        backgroundThread = QThread::currentThread();
        Module::bootSetup(mode);
    }
};

class Manager : public QObject {
    Q_OBJECT
};

// Bootable whose bindings deliver another object: the manager it owns takes the place of the
// wrapper itself.
class Wrapper : public QObject, public Bootable {
    Q_OBJECT
public:
    std::optional<QVariant> bootObjToBind() override { return core::ref(manager); }
    std::shared_ptr<Manager> manager = std::make_shared<Manager>();
};

// Not Bootable: gets no phase calls even though it has an operation of that name.
class Plain : public QObject {
    Q_OBJECT
public:
    Plain() { note("Plain.init"); }
    Q_INVOKABLE void bootSetup() { note("Plain.setup"); }
    Q_INVOKABLE void prepare() { note("Plain.prepare"); }
};

class Receiver : public QObject {
    Q_OBJECT
public:
    // Keeps each value it is handed, so a test can check both the object and how often it was
    // delivered.
    Q_INVOKABLE void setService(const QVariant& v) { received << v; }
    Q_INVOKABLE void step() { note("step"); }
    QVariantList received;
};

class BootLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { takeTrail(); }
    void TearDown() override { Askable::destroy(); }
};

// No list means every mode, while an empty list matches none.
const std::optional<QStringList> kAll = std::nullopt;

} // namespace

TEST_F(BootLoaderTest, IdsCountFromOneAcrossKinds)
{
    // One counter serves classes, blocks and methods, and ids are given out at registration, so no
    // boot is needed here. The argument order differs between the calls: addBlock takes modes
    // before priority, addMethod takes priority and phase before modes.
    BootLoader loader;
    EXPECT_EQ(loader.add(BootClass::of<Module>("Module"), kAll), 1);
    EXPECT_EQ(loader.addBlock([] {}, kAll, 0, BootInit, true), 2);
    Receiver r;
    EXPECT_EQ(loader.addMethod("step", &r, 0, BootEnd, kAll, true), 3);
    EXPECT_EQ(loader.add(BootClass::of<Plain>("Plain"), 0, kAll, {}, false, true), 4);
}

TEST_F(BootLoaderTest, ModesFilterEntries)
{
    struct Case {
        std::optional<QStringList> modes;
        QString mode;
        bool boots;
    } cases[] = {
        {std::nullopt, "normal", true},
        {std::nullopt, "push-call", true},
        {QStringList{"normal"}, "normal", true},
        {QStringList{"normal"}, "push-call", false},
        {QStringList{"normal", "push-call"}, "push-call", true},
        {QStringList{}, "normal", false},
    };
    for (const auto& c : cases) {
        BootLoader loader;
        bool ran = false;
        // Runs in the caller's thread, so the flag is final when boot returns and the captured
        // references are still alive.
        loader.addBlock([&] { ran = true; }, c.modes, 0, BootSetup, true);
        loader.boot(c.mode);
        EXPECT_EQ(ran, c.boots) << c.mode.toStdString() << " " << (c.modes ? c.modes->join(",").toStdString() : "none");
    }
}

TEST_F(BootLoaderTest, EveryEntryFinishesAPhaseBeforeTheNextByPriority)
{
    BootLoader loader;
    // Registered against priority order on purpose: Late (10) comes first, so a loader that kept
    // registration order would fail.
    loader.add(BootClass::of<Late>("Late"), kAll);
    loader.add(BootClass::of<Early>("Early"), kAll);
    loader.add(BootClass::of<Module>("Module"), kAll);
    Receiver receiver;
    // Priority only sorts within a phase: with -100 this is still the last note, because BootEnd
    // follows all the other phases.
    loader.addMethod("step", &receiver, -100, BootEnd, kAll, true);
    // Priority 5 places the block between the binds of Module (0) and Late (10).
    loader.addBlock([] { note("block.bind"); }, kAll, 5, BootBind, true);
    loader.boot("normal");
    EXPECT_EQ(takeTrail(),
              (QStringList{
                  "M.init",
                  "Early.init",
                  "M.init",
                  "M.init", // -40, 0, 10 (Late's base notes M)
                  "Early.setup:normal",
                  "M.setup:normal",
                  "Late.setup:normal",
                  "Early.bind",
                  "M.bind",
                  "block.bind",
                  "Late.bind",
                  "Early.finalize",
                  "M.finalize",
                  "Late.finalize",
                  "step",
              }));
}

TEST_F(BootLoaderTest, BackgroundListWalksItsPhasesOnAnotherThread)
{
    BootLoader loader;
    loader.add(BootClass::of<Background>("Background"), kAll);
    // The last argument false puts the block on the background list, behind the earlier phases of
    // Background.
    loader.addBlock([] { note("bg.end"); }, kAll, 0, BootEnd, false);
    backgroundThread = nullptr;
    loader.boot("normal");
    // Stops the test on a timeout, since the trail and backgroundThread would still be changing.
    ASSERT_TRUE(loader.waitForBackground(10000));
    EXPECT_EQ(takeTrail(), (QStringList{"M.init", "Bg.setup:normal", "Bg.bind", "Bg.finalize", "bg.end"}));
    // Checked apart from the next line, which a null pointer would also satisfy.
    EXPECT_NE(backgroundThread, nullptr);
    EXPECT_NE(backgroundThread, QThread::currentThread());
}

TEST_F(BootLoaderTest, BackgroundFailureReachesEveryWaitingCaller)
{
    testing_support::LogCapture log;
    BootLoader loader;
    loader.addBlock([] { throw std::runtime_error("bg broke"); }, kAll, 0, BootInit, false);
    // Belongs to a later phase of the same list, so its note would show that the list went on
    // after the failure.
    loader.addBlock([] { note("bg.after"); }, kAll, 1, BootEnd, false);
    loader.boot("normal");
    // The second round shows that the first wait does not use up the stored exception: both get
    // the same type and text.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            loader.waitForBackground(10000);
            ADD_FAILURE() << "the background failure was swallowed";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "bg broke");
        }
    }
    EXPECT_TRUE(takeTrail().isEmpty()); // the list stopped at its failure
    EXPECT_TRUE(log.contains("Boot of the background list failed: bg broke", LogError));
}

// Covers the three outcomes of an entry with a selector: a Bootable that goes through its phases,
// a plain object whose selector runs straight after construction, and a class operation whose
// result becomes the built object.
TEST_F(BootLoaderTest, ThreeWaysOfBuildingStayDistinct)
{
    BootLoader loader;
    // A Bootable class ignores the selector and the static flag.
    const qint64 bootable = loader.add(BootClass::of<Module>("Module"), 0, kAll, "configure", true, true);
    // Plain construction followed by a set-up operation; not Bootable, so no phase calls.
    const qint64 plain = loader.add(BootClass::of<Plain>("Plain"), 1, kAll, "prepare", false, true);
    // A class-level factory that produces nothing.
    bool factoryCalled = false;
    BootClass factoryClass = BootClass::of<Plain>("Factory").withClassOperation("sharedInstance", [&] {
        factoryCalled = true;
        return QVariant();
    });
    const qint64 factory = loader.add(factoryClass, 2, kAll, "sharedInstance", true, true);
    // The factory answers a null value, so this key must end up logged and unregistered instead of
    // bound to nothing.
    loader.bindWithAskable(factory, "test.factory");

    testing_support::LogCapture log;
    loader.boot("normal");
    // "Plain.prepare" comes before "M.setup:normal", so the set-up selector runs while objects are
    // being built, not in the set-up phase.
    EXPECT_EQ(takeTrail(),
              (QStringList{"M.init", "Plain.init", "Plain.prepare", "M.setup:normal", "M.bind", "M.finalize"}));
    EXPECT_TRUE(factoryCalled);
    EXPECT_TRUE(loader.node(factory)->buildedObject.isNull());
    EXPECT_TRUE(log.contains("Error while setting route: test.factory, nil const value, skipped!", LogError));
    EXPECT_FALSE(Askable::keyRegistered("test.factory"));
    EXPECT_TRUE(as<Module>(loader.node(bootable)->buildedObject));
    EXPECT_TRUE(as<Plain>(loader.node(plain)->buildedObject));
}

TEST_F(BootLoaderTest, BootObjToBindStandsInForTheModule)
{
    BootLoader loader;
    auto receiver = std::make_shared<Receiver>();
    const qint64 id = loader.add(BootClass::of<Wrapper>("Wrapper"), kAll);
    // Two bindings on one id: a direct call on the receiver and an Askable key. Both must deliver
    // the same manager.
    loader.bind(id, receiver, "setService");
    loader.bindWithAskable(id, "test.manager");
    const qint64 plain = loader.add(BootClass::of<Plain>("Plain"), kAll);
    loader.bindIntoAskable(plain, "test.plain");
    loader.boot("normal");

    auto wrapper = as<Wrapper>(loader.node(id)->buildedObject);
    ASSERT_TRUE(wrapper);
    // Guards the index below: an empty list ends the test here.
    ASSERT_EQ(receiver->received.size(), 1);
    EXPECT_EQ(as<Manager>(receiver->received[0]), wrapper->manager);
    EXPECT_EQ(Askable::askFor<Manager>("test.manager"), wrapper->manager);
    EXPECT_EQ(Askable::askFor<Plain>("test.plain"), as<Plain>(loader.node(plain)->buildedObject));
}

TEST_F(BootLoaderTest, ProgrammingErrors)
{
    BootLoader loader;
    // Runs the call and compares the full text. An exception of another type is not caught here
    // and fails the test by itself.
    const auto expectError = [](auto&& call, const char* text) {
        try {
            call();
            ADD_FAILURE() << "no error for " << text;
        } catch (const ProgrammingError& e) {
            EXPECT_EQ(e.message(), text);
        }
    };
    // Unknown ids are refused at once, before any boot. The null target in the second call is not
    // what is reported, as the missing node is found first.
    expectError([&] { loader.bindWithAskable(99, "k"); }, "Uppss no node for key:99");
    expectError([&] { loader.bind(42, nullptr, "setService"); }, "Uppss no node for key:42");
    expectError([&] { loader.bindIntoAskable(7, "k"); }, "Uppss no node for key:7");

    BootLoader noSelector;
    // Asks for a static selector but gives none. Registration accepts this and the error comes
    // only from boot.
    noSelector.add(BootClass::of<Plain>("Plain"), 0, kAll, {}, true, true);
    expectError([&] { noSelector.boot("normal"); },
                "Static selector requested but no selector is given, for class:Plain");

    BootLoader noTarget;
    const qint64 id = noTarget.add(BootClass::of<Plain>("Plain"), kAll);
    // A null target is likewise accepted here and reported when the boot gets to the binding.
    noTarget.bind(id, nullptr, "setService");
    expectError([&] { noTarget.boot("normal"); }, "Requested external bind but no target is given, for class:Plain");
}

TEST_F(BootLoaderTest, EmptyLoaderAndCallerOnlyListsStartNoBackgroundWork)
{
    BootLoader empty;
    empty.boot("normal");
    // A timeout of 0 leaves no time for work to finish, so true means that nothing was pending.
    EXPECT_TRUE(empty.waitForBackground(0));
    BootLoader callerOnly;
    callerOnly.add(BootClass::of<Module>("Module"), kAll);
    callerOnly.boot("normal");
    EXPECT_TRUE(callerOnly.waitForBackground(0));
    EXPECT_EQ(callerOnly.analizer(), nullptr);
}

TEST_F(BootLoaderTest, NodeDescription)
{
    BootLoader loader;
    // Described before any boot: the two flags print as 0 and 1, and a binding that was not set
    // prints as (null).
    const qint64 id = loader.add(BootClass::of<Plain>("Plain"), 3, QStringList{"normal"}, "prepare", false, true);
    EXPECT_EQ(loader.node(id)->description(),
              "[BootNode classToBuild:Plain, priority:3, modes:(normal), explicitSelector:prepare,             "
              "isExpSelStatic:0, buildInCallerThread:1, externalBindTarget:(null), externalBindSelector:(null)");
}

#include "BootLoaderTest.moc"
