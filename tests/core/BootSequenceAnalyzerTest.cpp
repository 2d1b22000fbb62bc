/*
 * Feeds phase starts, ends and asks by hand into the shared BootSequenceAnalyzer and checks its
 * text report and its graph. An ask is credited to the entry whose phase is running on the given
 * thread, so the start and end calls must enclose it. The recorder is one instance for the whole
 * process and is therefore reset before each test.
 */
#include "core/BootSequenceAnalyzer.h"
#include "core/Askable.h"
#include "support/QtPrinters.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace core;

namespace {
class BootSequenceAnalyzerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        analyzer.reset();
        // The report heading prints the thread's name, so it must be fixed.
        QThread::currentThread()->setObjectName("main");
    }
    void TearDown() override { Askable::destroy(); }
    BootSequenceAnalyzer& analyzer = BootSequenceAnalyzer::getInstance();
};
} // namespace

TEST_F(BootSequenceAnalyzerTest, EmptyRecorder)
{
    EXPECT_EQ(analyzer.descriptionForThread(QThread::currentThread()),
              "BootSequenceAnalizer for main: \nreturned nils: 0\nINIT\nSETUP\nBIND\nFINALIZE\nEND\n");
    EXPECT_EQ(analyzer.dumpDotGraphRepresentation(), "digraph BootSequence{}");
    EXPECT_EQ(BootSequenceAnalyzer::descriptionPhase(7), "UNKNOWN\n");
}

TEST_F(BootSequenceAnalyzerTest, AsksAreRecordedPerEntryAndPhase)
{
    QThread* self = QThread::currentThread();
    analyzer.askedForObject("ignored.key", true, self); // no entry in a phase yet
    // Phase 1 is reported as SETUP and phase 2, below, as BIND.
    analyzer.executePhaseStart(1, "Mod", self, 5);
    analyzer.askedForObject("svc.a", false, self);
    analyzer.askedForObject("svc.nil", true, self);
    analyzer.executePhaseEnd("Mod");
    analyzer.executePhaseStart(2, "Mod", self, 5);
    analyzer.askedForObject("svc.a", false, self); // keeps SETUP
    analyzer.askedForObject("svc.nil", true, self); // moves to BIND
    analyzer.executePhaseEnd("Mod");

    // The two nil asks inside phases count, the one before them does not. A phase without a key of
    // its own prints "returned NIL".
    EXPECT_EQ(analyzer.descriptionForThread(self),
              "BootSequenceAnalizer for main: \nreturned nils: 2\n"
              "INIT\n    Mod\n        returned NIL\n"
              "SETUP\n    Mod\n            svc.a\n        returned NIL\n"
              "BIND\n    Mod\n        returned NIL\n            svc.nil\n"
              "FINALIZE\n    Mod\n        returned NIL\n"
              "END\n    Mod\n        returned NIL\n");

    // The graph names the class of the object registered under the asked key, hence Mod ->
    // QObject.
    Askable::registerConstValue(std::make_shared<QObject>(), "svc.a");
    EXPECT_EQ(analyzer.dumpDotGraphRepresentation(), "digraph BootSequence{Mod -> QObject;}");
}
