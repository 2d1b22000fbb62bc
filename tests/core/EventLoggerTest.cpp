/*
 * Tests the event trail: how many events it keeps, how it renders them as a DOT graph and as plain
 * text, and whether one thread can add while another dumps. Exact dump texts need known times, so
 * those tests use a trail with a hand-driven clock, while the tests on size use the default one.
 */
#include "core/EventLogger.h"
#include "support/LogCapture.h"

#include "support/QtPrinters.h"
#include <QLocale>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

using core::EventLogger;

namespace {

// A trail whose clock moves only when the test says so.
struct SteppedTrail {
    // The lambda holds this, so a copied or moved SteppedTrail would still read the clock of the
    // old object.
    SteppedTrail()
    {
        trail.setClock([this] { return now; });
    }
    qint64 now = 1700000000000;
    EventLogger trail;
};

} // namespace

// With a bound of 100, the 101st event pushes out e0, leaving e1 to e100.
TEST(EventLogger, BoundKeepsTheNewestEvents)
{
    EventLogger trail;
    trail.setPoolSize(100);
    for (int i = 0; i < 101; ++i)
        trail.addEvent(QString("e%1").arg(i));
    const auto pool = trail.pool();
    ASSERT_EQ(pool.size(), 100);
    EXPECT_EQ(pool.front().name, "e1");
    EXPECT_EQ(pool.back().name, "e100");

    // A lowered bound shrinks the trail by one event per addition.
    trail.setPoolSize(10);
    // One event leaves and one enters, so the count stays at 100 and does not fall to 10 at once.
    trail.addEvent("next");
    EXPECT_EQ(trail.pool().size(), 100);

    EventLogger unbounded;
    for (int i = 0; i < 300; ++i)
        unbounded.addEvent("x");
    EXPECT_EQ(unbounded.pool().size(), 300);
    // A pool size of 0, the default, means no bound.
    EXPECT_EQ(unbounded.poolSize(), 0);
}

TEST(EventLogger, OneEventGivesOneNodeAndNoEdge)
{
    SteppedTrail t;
    t.trail.addEvent("SNC start");
    EXPECT_EQ(t.trail.dumpAsDOT(), "digraph {a0 [label=\"SNC start\" shape=box];\n}");
}

TEST(EventLogger, MillisecondsBetweenEventsInBothDumps)
{
    SteppedTrail t;
    t.trail.addEvent("first");
    t.now += 1250;
    t.trail.addEvent("second", QVariantMap{{"state", "up"}});
    EXPECT_EQ(t.trail.dumpAsDOT(),
              "digraph {a0 [label=\"first\" shape=box];a1 [shape=box label=\"second\\nstate=up\\n\"];\n"
              "a0->a1 [label=\"1250 ms\"];}");
    const QString text = t.trail.dumpAsPlainText();
    const QStringList lines = text.split('\n');
    // Two events give three parts, the last one empty after the final newline.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(text.endsWith('\n'));
    const QString time = QLocale().toString(QDateTime::fromMSecsSinceEpoch(t.now).time(), QLocale::LongFormat);
    // The detail ends in a backslash and an n as two characters, even in plain text; only the line
    // end is a real newline.
    EXPECT_EQ(lines[1], time + ": (1250 ms) second state=up\\n");
    EXPECT_TRUE(lines[0].endsWith(": (0 ms) first "));
}

// PrintTo makes a failing case show its name instead of its raw bytes.
struct DetailCase {
    const char* name;
    QVariantMap details;
    const char* rendering;
    friend void PrintTo(const DetailCase& c, std::ostream* os) { *os << c.name; }
};

class EventLoggerDetails : public testing::TestWithParam<DetailCase> {};

TEST_P(EventLoggerDetails, RenderedInDictionaryOrder)
{
    SteppedTrail t;
    t.trail.addEvent("n", GetParam().details);
    EXPECT_EQ(t.trail.dumpAsDOT(), QString("digraph {a0 [shape=box label=\"n\\n%1\"];\n}").arg(GetParam().rendering));
}

// Double quotes turn into single ones, as they would otherwise end the DOT label. Every list
// element is followed by a comma, the last one too. QVariantMap sorts by key, so "a" comes before
// "m".
INSTANTIATE_TEST_SUITE_P(
    Values, EventLoggerDetails,
    testing::Values(DetailCase{"quote", {{"say", "a \"b\""}}, "say=a 'b'\\n"},
                    DetailCase{"list", {{"hosts", QVariantList{"h1", 2}}}, "hosts=[h1,\\n2,\\n]\\n"},
                    DetailCase{"nested", {{"a", 1}, {"m", QVariantMap{{"k", "v"}}}}, "a=1\\nm={k=v\\n}\\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventLogger, ClearEmptiesBothDumpsAndConsoleDumpIsOneInfoLine)
{
    testing_support::LogCapture capture;
    SteppedTrail t;
    t.trail.addEvent("x");
    t.trail.dumpAsDOTToConsole();
    // Comparing with a second dump works because the stepped clock stands still.
    EXPECT_EQ(capture.messages(core::LogInfo), QStringList{t.trail.dumpAsDOT()});
    t.trail.clear();
    EXPECT_EQ(t.trail.dumpAsPlainText(), "");
    EXPECT_EQ(t.trail.dumpAsDOT(), "");
}

TEST(EventLogger, AddsOnOneThreadWhileAnotherDumps)
{
    EventLogger trail;
    trail.setPoolSize(50);
    std::atomic<bool> done{false};
    QThread* writer = QThread::create([&] {
        for (int i = 0; i < 2000; ++i)
            trail.addEvent("tick", QVariantMap{{"i", i}});
        done = true;
    });
    writer->start();
    int dumps = 0;
    // The cap on dumps ends the loop even if the writer is slow; wait() below still lets all 2000
    // additions finish before the size is checked.
    while (!done && dumps < 100000) {
        trail.dumpAsDOT();
        ++dumps;
    }
    writer->wait();
    delete writer;
    EXPECT_EQ(trail.pool().size(), 50);
    EXPECT_EQ(trail.pool().back().data->value("i").toInt(), 1999);
}
