// A link queue between two clocks, in simulated time: a 1 kHz tone given by a writer whose clock
// runs off the reader's, or in bursts, comes out at its true pitch and without gaps.
#include "common/AudioProbe.h"

#include "stack/PortLink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

using namespace stack;
using namespace stack_test;

namespace {

constexpr int kRate = 16000;
constexpr int kFrame = kRate / 100;
constexpr double kTone = 1000;
constexpr double kAmplitude = 8000;

// When the writer gives its n-th lump and how many samples it holds, and when the reader takes
// its n-th frame, in seconds.
struct Schedule {
    std::function<double(int)> writeAt;
    std::function<int(int)> lump;
    std::function<double(int)> readAt;
};

// What the reader got over the run, and what the queue learnt.
struct Heard {
    std::vector<int16_t> out;
    DriftQueue::Health health;
};

// The writer samples a true 1 kHz tone on a clock `speed` times the reader's and gives it lump
// by lump; the reader takes a frame at a time.
std::vector<int16_t> play(const Schedule& schedule, double speed, double seconds,
                          const std::function<void(const int16_t*, int)>& give,
                          const std::function<void(int16_t*, int)>& take)
{
    std::vector<int16_t> out;
    int64_t written = 0;
    std::vector<int16_t> lump;
    std::vector<int16_t> frame(kFrame);
    for (int w = 0, r = 0;;) {
        const double writeAt = schedule.writeAt(w);
        const double readAt = schedule.readAt(r);
        if (readAt > seconds)
            break;
        if (writeAt <= readAt) {
            lump.resize(size_t(schedule.lump(w++)));
            for (auto& sample : lump)
                sample = int16_t(
                    std::lround(kAmplitude * std::sin(2 * M_PI * kTone * double(written++) / (kRate * speed))));
            give(lump.data(), int(lump.size()));
        } else {
            take(frame.data(), kFrame);
            out.insert(out.end(), frame.begin(), frame.end());
            ++r;
        }
    }
    return out;
}

Heard simulate(const Schedule& schedule, double speed, double seconds, size_t capacity = size_t(kRate) * 4)
{
    DriftQueue queue(kRate, capacity);
    Heard run;
    run.out = play(
        schedule, speed, seconds, [&](const int16_t* samples, int count) { queue.push(samples, count); },
        [&](int16_t* out, int count) { queue.pull(out, count); });
    run.health = queue.health();
    return run;
}

// A card read on the reader's ticks: each tick gives what its clock made since the last one.
Schedule onTicks(double speed, bool readsInPairs)
{
    return {[](int i) { return i * 0.01 + 0.0037; },
            [speed](int i) { return int(std::floor((i + 1) * kFrame * speed) - std::floor(i * kFrame * speed)); },
            [readsInPairs](int i) { return readsInPairs ? (i / 2) * 0.02 : i * 0.01; }};
}

// The same with both threads up to 15 ms late at random, as on a loaded machine.
Schedule onLateTicks(double speed)
{
    auto late = std::make_shared<std::vector<double>>(8000);
    std::mt19937 random(5);
    for (auto& l : *late)
        l = std::uniform_real_distribution<double>(0, 0.015)(random);
    return {[late](int i) { return i * 0.01 + (*late)[size_t(i) % late->size()]; },
            [speed](int i) { return int(std::floor((i + 1) * kFrame * speed) - std::floor(i * kFrame * speed)); },
            [late](int i) { return (i / 2) * 0.02 + (*late)[size_t(i * 7 + 3) % late->size()]; }};
}

// A graph on a clock of its own: a frame each of its 10 ms.
Schedule ownFrames(double speed)
{
    return {[speed](int i) { return i * 0.01 / speed + 0.003; }, [](int) { return kFrame; },
            [](int i) { return (i / 2) * 0.02; }};
}

enum class Writer { OnTicks, OnLateTicks, OwnFrames };

struct ClockCase {
    const char* name;
    double speed;
    Writer writer;
    double within; // share of blocks within 0.1 % of the tone
    double worst; // the largest pitch error of a block
};
std::ostream& operator<<(std::ostream& out, const ClockCase& c) { return out << c.name; }

class DriftQueueClock : public testing::TestWithParam<ClockCase> {};

} // namespace

// A minute of a writer 0.4 % fast or slow against the reader (which takes two frames at a
// time, as the bridge does): no block is heard off-pitch, almost every one is within 0.1 % of
// the tone, and nothing is cut.
TEST_P(DriftQueueClock, ToneKeepsItsPitchOverAMinute)
{
    const ClockCase& c = GetParam();
    const Schedule schedule = c.writer == Writer::OnTicks ? onTicks(c.speed, true)
        : c.writer == Writer::OnLateTicks                 ? onLateTicks(c.speed)
                                                          : ownFrames(c.speed);
    const Heard run = simulate(schedule, c.speed, 60);
    const PitchBlocks pitch = judgePitch(run.out, kRate, kTone, kAmplitude);
    EXPECT_EQ(pitch.blocks, 600);
    EXPECT_EQ(pitch.silent, 0);
    EXPECT_GE(pitch.nearest, pitch.blocks * 99 / 100);
    EXPECT_GE(pitch.within, int(pitch.blocks * c.within)) << "worst " << pitch.worst * 100 << " %";
    EXPECT_LT(pitch.worst, c.worst);
    EXPECT_NEAR(run.health.drift, c.speed - 1.0, 0.0002);
    // Learning a slow writer's rate through late ticks may run the queue dry once.
    EXPECT_LE(run.health.gaps, c.writer == Writer::OnLateTicks ? 1u : 0u);
    EXPECT_LE(run.health.delayMs, 80);
    std::cout << "[ pitch    ] " << c.name << ": " << 100.0 * pitch.within / pitch.blocks
              << " % of blocks within 0.1 %, worst " << pitch.worst * 100 << " %, drift learnt "
              << run.health.drift * 100 << " %\n";
}

// A card read on ticks gives its rate away at once (its lumps grow by a sample now and then):
// the pitch is true within a fraction of a second; with late ticks, within seconds. Lumps of
// the writer's own frames say nothing of its rate until they slip by one against the reader's
// (at 0.4 %, after up to 2.5 s): until then the pitch is up to the drift off, never the 1.25 %
// of a block with a sample dropped or doubled.
INSTANTIATE_TEST_SUITE_P(Clocks, DriftQueueClock,
                         testing::Values(ClockCase{"CardFast", 1.004, Writer::OnTicks, 0.99, 0.005},
                                         ClockCase{"CardSlow", 0.996, Writer::OnTicks, 0.99, 0.005},
                                         ClockCase{"SameClock", 1.0, Writer::OnTicks, 1.0, 0.001},
                                         ClockCase{"LateCardFast", 1.004, Writer::OnLateTicks, 0.9, 0.005},
                                         ClockCase{"LateCardSlow", 0.996, Writer::OnLateTicks, 0.9, 0.005},
                                         ClockCase{"LateSameClock", 1.0, Writer::OnLateTicks, 0.99, 0.002},
                                         ClockCase{"FramesFast", 1.004, Writer::OwnFrames, 0.95, 0.005},
                                         ClockCase{"FramesSlow", 0.996, Writer::OwnFrames, 0.95, 0.005}),
                         [](const auto& info) { return std::string(info.param.name); });

// A writer that gives a second at a time, the seconds up to a quarter early or late: after the
// first gap the reader holds enough to play on, and every block carries the tone.
TEST(DriftQueueBursts, BurstsOfASecondPlayOnAfterTheFirstGap)
{
    std::mt19937 random(63);
    std::vector<double> jitter(120);
    for (auto& j : jitter)
        j = std::uniform_real_distribution<double>(-0.25, 0.25)(random);
    const struct {
        const char* name;
        double jitter;
    } cases[] = {{"steady", 0.0}, {"jittered", 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Schedule bursts{[&](int i) { return 0.5 + i + c.jitter * jitter[size_t(i)]; }, [](int) { return kRate; },
                              [](int i) { return i * 0.01; }};
        const Heard run = simulate(bursts, 1.0, 60);
        EXPECT_LE(run.health.gaps, 1u);
        // After the start-up: the first burst, the one gap (up to a second and a half) and the
        // wait for the next burst after it.
        const PitchBlocks pitch = judgePitch(run.out, kRate, kTone, kAmplitude, 0.003, size_t(kRate) * 6);
        EXPECT_EQ(pitch.silent, 0);
        EXPECT_GE(pitch.nearest, pitch.blocks * 99 / 100);
        EXPECT_LT(run.health.delayMs, 2500);
        std::cout << "[ bursts   ] " << c.name << ": " << run.health.gaps << " gaps, "
                  << 100.0 * pitch.within / pitch.blocks << " % of blocks within 0.3 %, worst " << pitch.worst * 100
                  << " %, " << run.health.delayMs << " ms queued\n";
    }
}

// A queue filled once and then left (a peer's last words before a hold) plays out at the
// writer's pitch, with no drift made up from its silence.
TEST(DriftQueueBursts, AQueueLeftFullPlaysOutUnchanged)
{
    DriftQueue queue(8000, 16000);
    std::vector<int16_t> second(8000);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = int16_t(std::lround(kAmplitude * std::sin(2 * M_PI * 1100 * double(i) / 8000)));
    queue.push(second.data(), int(second.size()));
    std::vector<int16_t> out;
    std::vector<int16_t> frame(80);
    for (int i = 0; i < 100; ++i) {
        queue.pull(frame.data(), 80);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    EXPECT_DOUBLE_EQ(queue.health().ratio, 1.0);
    // Past the first samples' fade-in, up to the last ones, which the interpolation needs ahead.
    constexpr long kFadeIn = 32;
    EXPECT_TRUE(std::equal(out.begin() + kFadeIn, out.begin() + 7900, second.begin() + kFadeIn));
}

// A call's queue holds a second. Its writer (a stream's ticker on a loaded machine) stalls once
// for longer than that, then gives what it owes at once and goes on steadily: the reader plays
// again as soon as the queue holds what it can, not after the stall has faded from its memory.
TEST(DriftQueueBursts, AStallLongerThanTheQueuePlaysOnOnceTheWriterIsBack)
{
    for (const double stall : {0.5, 1.5, 3.0}) {
        SCOPED_TRACE(stall);
        const double from = 5.0;
        const Schedule stalled{[=](int i) {
                                   const double at = i * 0.01 + 0.003;
                                   return at >= from && at < from + stall ? from + stall : at;
                               },
                               [](int) { return kFrame; }, [](int i) { return (i / 2) * 0.02; }};
        const Heard run = simulate(stalled, 1.0, 30, size_t(kRate));
        // From two seconds after the writer is back (the queue refills within a second).
        const PitchBlocks pitch
            = judgePitch(run.out, kRate, kTone, kAmplitude, 0.003, size_t((from + stall + 2.0) * kRate));
        EXPECT_EQ(pitch.silent, 0);
        EXPECT_GE(pitch.nearest, pitch.blocks * 99 / 100);
        EXPECT_LE(run.health.gaps, 1u);
    }
}

// A loaded machine stops the writer (a stream's ticker), the reader (the card's) or the whole
// program for a while; the stopped side then runs its missed ticks back to back, and what those
// carry is left out as late. From a moment after the stall the tone plays on at its pitch with
// no further gap, and the queue holds no more than before: a stall costs only what it lasted.
TEST(DriftQueueBursts, AStalledThreadCostsOnlyTheStall)
{
    const struct {
        const char* name;
        bool writer;
        bool reader;
    } sides[] = {{"whole program", true, true}, {"writer", true, false}, {"reader", false, true}};
    constexpr double kFrom = 5.0;
    constexpr double kLate = DriftQueue::kLateMs / 1000.0;
    for (const auto& side : sides) {
        for (const double stall : {0.3, 1.0, 2.5}) {
            SCOPED_TRACE(std::string(side.name) + " stalled " + std::to_string(stall) + " s");
            DriftQueue queue(kRate, size_t(kRate)); // a call's queue: a second
            const double back = kFrom + stall;
            // When an event scheduled at `at` runs, on a side that stalls or not.
            const auto runs = [&](double at, bool stalls) { return stalls && at >= kFrom && at < back ? back : at; };
            std::vector<int16_t> out(size_t(kRate) * 30, 0); // by the reader's schedule
            std::vector<int16_t> frame(kFrame);
            int64_t written = 0;
            for (int w = 0, r = 0;;) {
                const double writeAt = w * 0.01 + 0.003;
                const double readAt = (r / 2) * 0.02;
                if (readAt >= 30)
                    break;
                const double writeRuns = runs(writeAt, side.writer);
                const double readRuns = runs(readAt, side.reader);
                if (writeRuns <= readRuns) {
                    for (auto& sample : frame)
                        sample
                            = int16_t(std::lround(kAmplitude * std::sin(2 * M_PI * kTone * double(written++) / kRate)));
                    if (writeRuns - writeAt > kLate)
                        queue.dropLate(kFrame);
                    else
                        queue.push(frame.data(), kFrame);
                    ++w;
                } else {
                    if (readRuns - readAt > kLate)
                        queue.skipLate(kFrame);
                    else
                        queue.pull(out.data() + size_t(r) * kFrame, kFrame);
                    ++r;
                }
            }
            const PitchBlocks pitch = judgePitch(out, kRate, kTone, kAmplitude, 0.003, size_t((back + 0.3) * kRate));
            EXPECT_EQ(pitch.silent, 0);
            EXPECT_GE(pitch.nearest, pitch.blocks * 99 / 100);
            // Only a reader that goes on without the writer runs dry, once.
            EXPECT_LE(queue.health().gaps, side.reader ? 0u : 1u);
            // A writer back after the reader went on gives its last late ticks' worth at once.
            EXPECT_LE(queue.health().delayMs, side.reader ? 40 : 40 + int(kLate * 1000));
            // A reader stopped for longer than the queue holds loses the oldest meanwhile.
            if (side.writer) {
                EXPECT_EQ(queue.health().overflows, 0u);
            }
        }
    }
}

// A call's stream conceals a peer that stopped sending for a second, then hands over what the
// peer sent late on top, at once or at twice its pace: the reader neither takes the surplus for
// a faster clock (the tone stays at its pitch) nor keeps it as delay.
TEST(DriftQueueBursts, ALateBacklogIsNeitherPitchNorDelay)
{
    const struct {
        const char* name;
        int backlog; // frames
        int extra; // frames of it given on top of a tick's own
        int every; // ticks
    } cases[] = {{"at once", 100, 100, 1}, {"at twice the pace", 100, 1, 1}};
    constexpr double kFrom = 5.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int owed = c.backlog;
        const Schedule backlog{[](int i) { return i * 0.01 + 0.003; },
                               [&](int i) {
                                   if (i < int(kFrom * 100) || owed == 0 || i % c.every != 0)
                                       return kFrame;
                                   const int extra = std::min(owed, c.extra);
                                   owed -= extra;
                                   return kFrame * (1 + extra);
                               },
                               [](int i) { return (i / 2) * 0.02; }};
        const Heard run = simulate(backlog, 1.0, 30, size_t(kRate));
        const PitchBlocks pitch = judgePitch(run.out, kRate, kTone, kAmplitude, 0.003, size_t(kRate));
        EXPECT_EQ(pitch.silent, 0);
        EXPECT_GE(pitch.nearest, pitch.blocks * 99 / 100);
        EXPECT_LT(pitch.worst, 0.005);
        EXPECT_LE(run.health.delayMs, 200);
        std::cout << "[ backlog  ] " << c.name << ": " << pitch.nearest << "/" << pitch.blocks
                  << " blocks nearest the tone, worst " << pitch.worst * 100 << " %, " << run.health.delayMs
                  << " ms queued\n";
    }
}

// A call's stream hands over the peer's 20 ms frames on its 10 ms ticks; as its jitter buffer
// adapts, a frame comes a tick or two earlier or later than before, and the ones after it too,
// as on a loaded machine in a call's first seconds. Such a step is no clock: through a call's
// link the tone keeps its pitch within 0.2 % from the call's first half second on (a frame that
// comes later than the queue's margin may cost one block a gap), where taking the first step
// for a clock well off ours put it 0.6 % off for seconds.
TEST(DriftQueueBursts, AStreamsFramesMovingByATickAreNoClock)
{
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> moves; // from when on, by how much, in seconds
    } cases[] = {
        {"a tick earlier early on", {{2.3, -0.01}}},
        {"two ticks earlier early on", {{1.8, -0.01}, {2.5, -0.02}}},
        {"a tick later early on", {{2.3, 0.01}}},
        {"back and forth", {{1.5, -0.01}, {4.0, 0.0}, {6.5, -0.01}, {9.0, -0.02}, {12.0, -0.01}, {16.0, 0.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shift = [&](double at) {
            double by = 0;
            for (const auto& [from, move] : c.moves)
                if (at >= from)
                    by = move;
            return by;
        };
        const Schedule frames{[&](int i) { return i * 0.02 + 0.013 + shift(i * 0.02); }, [](int) { return 2 * kFrame; },
                              [](int i) { return (i / 2) * 0.02; }};
        PortLink call(kRate); // as a call's media session makes it
        Heard run;
        run.out = play(
            frames, 1.0, 30, [&](const int16_t* samples, int count) { call.pushToBridge(samples, count); },
            [&](int16_t* out, int count) { (void)call.popToBridge(out, count); });
        run.health = call.toBridgeHealth();
        const PitchBlocks pitch = judgePitch(run.out, kRate, kTone, kAmplitude, 0.004, size_t(kRate) / 2);
        EXPECT_EQ(pitch.silent, 0);
        EXPECT_GE(pitch.within, pitch.blocks - 1) << "worst " << pitch.worst * 100 << " %";
        std::cout << "[ steps    ] " << c.name << ": " << pitch.within << "/" << pitch.blocks
                  << " blocks within 0.4 %, worst " << pitch.worst * 100 << " %, drift " << run.health.drift * 100
                  << " %, " << run.health.delayMs << " ms queued\n";
    }
}
