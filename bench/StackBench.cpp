// Benchmarks of the SIP stack layer: two of our own endpoints on 127.0.0.1 calling each other
// directly over UDP (no registrar), each with its own bridge whose sound device is a WAV pair
// (a looping tone as the microphone). Every wait is bounded: a call that fails or hangs ends its
// benchmark with the reason instead of a number.
#include "common/TestSoundCard.h"
#include "core/Log.h"
#include "stack/AudioBridge.h"
#include "stack/CodecParams.h"
#include "stack/Endpoint.h"
#include "stack/MediaEngine.h"
#include "stack/WavFile.h"

#include <mediastreamer2/mediastream.h>
#include <ortp/ortp.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace stack;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 16000;
constexpr int kStepTimeoutMs = 10000; // any one step of a call
constexpr int kMediaWindowMs = 2000;
// Media that just started (jitter buffers filling, first RTCP) settles before it is measured.
constexpr int kSettleMs = 300;
constexpr int kCaller = 0;
constexpr int kCallee = 1;

MediaEngine* g_engine = nullptr;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Under callgrind each measured window is a profile of its own, so the instruction counts of a
// call and of the bare pair compare without their set-up.
void windowStarts()
{
#ifdef CALLGRIND_ZERO_STATS
    CALLGRIND_ZERO_STATS;
#endif
}

void windowEnds([[maybe_unused]] const std::string& what)
{
#ifdef CALLGRIND_DUMP_STATS_AT
    CALLGRIND_DUMP_STATS_AT(what.c_str());
#endif
}

bool writeToneWav(const QString& path, int frequency)
{
    WavWriter writer;
    if (!writer.open(path, kRate))
        return false;
    std::vector<int16_t> samples(kRate);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(8000 * std::sin(2.0 * M_PI * frequency * double(i) / kRate));
    writer.write(samples.data(), int(samples.size()));
    writer.close();
    return true;
}

// What both endpoints report, under one lock so that a wait can look at both sides at once.
struct Tally {
    struct Side {
        int confirmed = 0;
        int disconnected = 0;
        Clock::time_point confirmedAt, disconnectedAt; // of the latest such report
        int lastCode = 0;
        QString lastReason;
    };
    std::mutex mutex;
    std::condition_variable changed;
    Side sides[2];

    Side side(int i)
    {
        std::lock_guard lock(mutex);
        return sides[i];
    }
    bool waitFor(const std::function<bool(const Side& caller, const Side& callee)>& done, int timeoutMs)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return done(sides[kCaller], sides[kCallee]); });
    }
};

// One user agent: an endpoint with an account that does not register, a UDP transport on
// 127.0.0.1 and its own bridge. The callee answers every incoming call 200.
class Phone : public EndpointListener {
public:
    // With an echo mode, the sound device is a card of our own that hears what it plays at -6 dB
    // (and nothing else), so the echo canceller has work; else a WAV pair.
    Phone(Tally& tally, int side, const QString& user, int frequency, const QString& dir, const CodecSpec& codec,
          int maxCalls, std::optional<EchoMode> echo = std::nullopt)
        : bridge(*g_engine, kRate)
        , tally(tally)
        , side(side)
    {
        const QString mic = dir + "/" + user + "-mic.wav";
        bool opened = false;
        if (echo) {
            static int cards = 0;
            card = stack_test::TestSoundCard::add(g_engine->factory(), user + QString::number(++cards),
                                                  {kRate, 1.0, 0.5f, 20});
            opened = bridge.setSoundDevice(SoundDevice::soundCard(card->id()));
        } else {
            opened = writeToneWav(mic, frequency)
                && bridge.setSoundDevice(SoundDevice::wavPair(mic, dir + "/" + user + "-speaker.wav"));
        }
        if (!opened) {
            error = "the sound device of " + user.toStdString() + " does not open";
            return;
        }
        EndpointConfig config;
        config.maxCalls = maxCalls;
        config.echoMode = echo.value_or(EchoMode::Off);
        endpoint = std::make_unique<Endpoint>(config);
        TransportConfig udp;
        udp.boundAddress = QStringLiteral("127.0.0.1");
        TransportInfo info;
        AccountConfig account;
        account.id = QStringLiteral("sip:%1@127.0.0.1").arg(user);
        int index = -1;
        if (!ok(endpoint->start()) || !ok(endpoint->createTransport(TransportType::Udp, udp, &info))
            || !ok(endpoint->addAccount(account, true, &index))) {
            error = "the endpoint of " + user.toStdString() + " does not start";
            return;
        }
        port = info.port;
        endpoint->setListener(this);
        endpoint->setAudioBridge(&bridge);
        endpoint->setAudioCodecs({codec});
    }
    ~Phone() override
    {
        if (endpoint)
            endpoint->destroy(stack::DestroyMode::Offline);
    }

    void onIncomingCall(int call, const CallInfo&, const IncomingRequest&) override
    {
        if (side != kCallee)
            return;
        // Once the INVITE's handling is over, as a user's answer would come.
        if (!endpoint->loop().post([this, call] {
                if (!ok(endpoint->answerCall(call, 200)))
                    LOGE("bench: call %d not answered", call);
            }))
            LOGE("bench: the stack is stopping");
    }
    void onCallState(int, const CallInfo& info) override
    {
        const auto now = Clock::now();
        {
            std::lock_guard lock(tally.mutex);
            Tally::Side& s = tally.sides[side];
            if (info.state == CallState::Confirmed) {
                ++s.confirmed;
                s.confirmedAt = now;
            } else if (info.state == CallState::Disconnected) {
                ++s.disconnected;
                s.disconnectedAt = now;
                s.lastCode = info.lastStatusCode;
                s.lastReason = info.lastReason;
            } else {
                return;
            }
        }
        tally.changed.notify_all();
    }

    // This side has count calls, each with active media on the codec.
    bool mediaActive(int count, const QString& codec) const
    {
        const std::vector<int> ids = endpoint->calls();
        CallInfo info;
        return int(ids.size()) == count && std::all_of(ids.begin(), ids.end(), [&](int id) {
                   return endpoint->callInfo(id, &info) && info.mediaStatus == stack::MediaStatus::Active
                       && info.codec.compare(codec, Qt::CaseInsensitive) == 0;
               });
    }
    // RTP packets received per call.
    std::vector<quint64> received() const
    {
        std::vector<quint64> result;
        for (int id : endpoint->calls())
            result.push_back(endpoint->callStatistics(id).rxPackets);
        return result;
    }

    std::shared_ptr<stack_test::TestSoundCard> card;
    AudioBridge bridge; // outlives the endpoint's calls
    std::unique_ptr<Endpoint> endpoint;
    int port = 0;
    std::string error;

private:
    Tally& tally;
    const int side;
};

// Polls pred every 10 ms (outside any measured span) until it holds or the time-out passed.
bool pollUntil(const std::function<bool()>& pred, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The caller and the callee of one benchmark, on one codec.
class Rig {
public:
    Rig(const char* codec, int maxCalls, std::optional<EchoMode> echo = std::nullopt)
        : codecName(QString::fromLatin1(codec))
    {
        // Each side offers and accepts this codec alone, so a confirmed call carries it.
        CodecSpec spec;
        if (!findDefaultCodec(codecName, &spec) || !g_engine->supports(spec)) {
            error = std::string("codec ") + codec + " is not available";
            return;
        }
        if (!dir.isValid()) {
            error = "no temporary folder";
            return;
        }
        caller
            = std::make_unique<Phone>(tally, kCaller, QStringLiteral("alice"), 440, dir.path(), spec, maxCalls, echo);
        callee = std::make_unique<Phone>(tally, kCallee, QStringLiteral("bob"), 1000, dir.path(), spec, maxCalls, echo);
        error = !caller->error.empty() ? caller->error : callee->error;
    }
    bool ok() const { return error.empty(); }

    // Makes count calls and waits until both sides report all of them confirmed; done is when
    // the later side got there.
    bool connect(int count, std::vector<int>* ids, Clock::time_point* done = nullptr)
    {
        const Tally::Side before[2] = {tally.side(kCaller), tally.side(kCallee)};
        CallConfig config;
        config.to = QStringLiteral("sip:bob@127.0.0.1:%1").arg(callee->port);
        for (int i = 0; i < count; ++i) {
            int id = -1;
            const Status status = caller->endpoint->makeCall(config, &id);
            if (status != Status::Success)
                return fail("makeCall answered " + std::to_string(code(status)));
            ids->push_back(id);
        }
        bool failed = false;
        const bool settled = tally.waitFor(
            [&](const Tally::Side& a, const Tally::Side& b) {
                failed = a.disconnected > before[kCaller].disconnected || b.disconnected > before[kCallee].disconnected;
                return failed
                    || (a.confirmed >= before[kCaller].confirmed + count
                        && b.confirmed >= before[kCallee].confirmed + count);
            },
            kStepTimeoutMs);
        const Tally::Side a = tally.side(kCaller);
        if (failed)
            return fail("a call ended before it was confirmed: " + std::to_string(a.lastCode) + " "
                        + a.lastReason.toStdString());
        if (!settled)
            return fail("calls not confirmed within " + std::to_string(kStepTimeoutMs / 1000) + " s");
        if (done)
            *done = std::max(a.confirmedAt, tally.side(kCallee).confirmedAt);
        return true;
    }

    // Hangs the calls up from the caller's side and waits until both sides report them
    // disconnected; done is when the later side got there.
    bool hangUp(const std::vector<int>& ids, Clock::time_point* done = nullptr)
    {
        const int count = int(ids.size());
        const Tally::Side before[2] = {tally.side(kCaller), tally.side(kCallee)};
        for (int id : ids) {
            const Status status = caller->endpoint->hangupCall(id);
            if (status != Status::Success)
                return fail("hangupCall answered " + std::to_string(code(status)));
        }
        if (!tally.waitFor(
                [&](const Tally::Side& a, const Tally::Side& b) {
                    return a.disconnected >= before[kCaller].disconnected + count
                        && b.disconnected >= before[kCallee].disconnected + count;
                },
                kStepTimeoutMs))
            return fail("calls not disconnected within " + std::to_string(kStepTimeoutMs / 1000) + " s");
        if (done)
            *done = std::max(tally.side(kCaller).disconnectedAt, tally.side(kCallee).disconnectedAt);
        return true;
    }

    // Waits until every call carries media on the codec on both sides.
    bool waitForMedia(int count)
    {
        if (!pollUntil([&] { return caller->mediaActive(count, codecName) && callee->mediaActive(count, codecName); },
                       kStepTimeoutMs))
            return fail("media on " + codecName.toStdString() + " not active on every call within "
                        + std::to_string(kStepTimeoutMs / 1000) + " s");
        return true;
    }

private:
    bool fail(const std::string& reason)
    {
        error = reason;
        return false;
    }

    // Before the phones: their listeners report into the tally until their endpoints are gone.
    const QString codecName;
    QTemporaryDir dir;
    Tally tally;

public:
    std::string error;
    std::unique_ptr<Phone> caller, callee;
};

enum class Phase { SetUp, TearDown };

// One iteration is one whole call; the measured span is the phase's part of it.
void runCalls(benchmark::State& state, const char* codec, Phase phase)
{
    Rig rig(codec, 4);
    if (!rig.ok()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    for (auto _ : state) {
        std::vector<int> ids;
        const auto start = Clock::now();
        Clock::time_point confirmed, disconnected;
        if (!rig.connect(1, &ids, &confirmed)) {
            state.SkipWithError(rig.error.c_str());
            break;
        }
        const auto hangup = Clock::now();
        if (!rig.hangUp(ids, &disconnected)) {
            state.SkipWithError(rig.error.c_str());
            break;
        }
        state.SetIterationTime(phase == Phase::SetUp ? seconds(confirmed - start) : seconds(disconnected - hangup));
    }
}

// From makeCall until both sides report the call confirmed.
void BM_CallSetUp(benchmark::State& state, const char* codec) { runCalls(state, codec, Phase::SetUp); }

// From hangupCall until both sides report the call disconnected.
void BM_CallTearDown(benchmark::State& state, const char* codec) { runCalls(state, codec, Phase::TearDown); }

// The process's CPU time over a window in which range(0) calls carry media. Both ends of every
// call run in this process, so a call's figure counts its two ends (two streams, two bridge
// ports); the two bridges' mixing threads and the stack threads run with or without calls, and
// their share is spread over the calls.
void cpuPerCall(benchmark::State& state, const char* codec, std::optional<EchoMode> echo)
{
    const int count = int(state.range(0));
    Rig rig(codec, std::max(4, count), echo);
    if (!rig.ok()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    double cpuMs = 0.0;
    double callSeconds = 0.0;
    for (auto _ : state) {
        std::vector<int> ids;
        if (!rig.connect(count, &ids) || !rig.waitForMedia(count)) {
            state.SkipWithError(rig.error.c_str());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        const std::vector<quint64> before[2] = {rig.caller->received(), rig.callee->received()};
        windowStarts();
        const double cpuStart = processCpuMs();
        const auto wallStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(kMediaWindowMs));
        const double cpu = processCpuMs() - cpuStart;
        const double wall = seconds(Clock::now() - wallStart);
        windowEnds(std::to_string(count) + " calls " + codec
                   + (echo ? *echo == EchoMode::Off ? " echo off" : " echo on" : ""));
        const std::vector<quint64> after[2] = {rig.caller->received(), rig.callee->received()};
        bool flowing = true;
        for (int side : {kCaller, kCallee})
            for (size_t i = 0; i < after[side].size(); ++i)
                flowing = flowing && i < before[side].size() && after[side][i] > before[side][i];
        if (!rig.hangUp(ids)) {
            state.SkipWithError(rig.error.c_str());
            break;
        }
        if (!flowing) {
            state.SkipWithError("a call received no RTP during the window");
            break;
        }
        state.SetIterationTime(wall);
        cpuMs += cpu;
        callSeconds += wall * count;
    }
    if (callSeconds > 0.0) {
        state.counters["cpu_ms_per_call_second"] = benchmark::Counter(cpuMs / callSeconds);
        state.counters["cpu_percent_per_call"] = benchmark::Counter(cpuMs / callSeconds / 10.0);
    }
}

void BM_CpuPerCall(benchmark::State& state, const char* codec) { cpuPerCall(state, codec, std::nullopt); }

// One call whose two ends play into a sound card that echoes: the echo canceller off and on.
void BM_CpuPerCallOnCard(benchmark::State& state, const char* codec, EchoMode echo) { cpuPerCall(state, codec, echo); }

// The floor our call is held against: two bare mediastreamer2 audio streams on 127.0.0.1 on
// the same codec, each reading the same kind of WAV as its microphone and writing what it hears
// to a WAV, with no SIP, no bridge and no endpoint. Lean: without the stream's own file player
// and recorder branches, which our calls leave out too (the stricter floor).
void BM_BareStreamPair(benchmark::State& state, const char* codec, bool lean)
{
    CodecSpec spec;
    QTemporaryDir dir;
    if (!findDefaultCodec(QString::fromLatin1(codec), &spec) || !g_engine->supports(spec) || !dir.isValid()) {
        state.SkipWithError("codec or folder not available");
        return;
    }
    const QByteArray mic[2] = {(dir.path() + "/a-mic.wav").toUtf8(), (dir.path() + "/b-mic.wav").toUtf8()};
    const QByteArray out[2] = {(dir.path() + "/a-out.wav").toUtf8(), (dir.path() + "/b-out.wav").toUtf8()};
    if (!writeToneWav(QString::fromUtf8(mic[0]), 440) || !writeToneWav(QString::fromUtf8(mic[1]), 1000)) {
        state.SkipWithError("no WAV");
        return;
    }
    PayloadType* pt = nullptr;
    const QString name = spec.name.toLower();
    pt = name == QLatin1String("pcmu")  ? &payload_type_pcmu8000
        : name == QLatin1String("opus") ? &payload_type_opus
                                        : nullptr;
    if (!pt) {
        state.SkipWithError("no payload type for the codec");
        return;
    }
    double cpuMs = 0.0;
    double callSeconds = 0.0;
    for (auto _ : state) {
        RtpProfile* profile = rtp_profile_new("bare");
        // The codec as our calls carry it: with the default table's format parameters.
        PayloadType* payload = payload_type_clone(pt);
        if (!spec.fmtp.isEmpty()) {
            payload_type_set_recv_fmtp(payload, spec.fmtp.toUtf8().constData());
            payload_type_set_send_fmtp(payload, spec.fmtp.toUtf8().constData());
        }
        rtp_profile_set_payload(profile, spec.payloadType, payload);
        AudioStream* streams[2] = {audio_stream_new2(g_engine->factory(), "127.0.0.1", -1, -1),
                                   audio_stream_new2(g_engine->factory(), "127.0.0.1", -1, -1)};
        bool started = streams[0] && streams[1];
        for (int i = 0; started && i < 2; ++i) {
            const int peer = rtp_session_get_local_port(streams[1 - i]->ms.sessions.rtp_session);
            MSMediaStreamIO io = MS_MEDIA_STREAM_IO_INITIALIZER;
            io.input.type = MSResourceFile;
            io.input.file = mic[i].constData();
            io.output.type = MSResourceFile;
            io.output.file = out[i].constData();
            media_stream_set_target_network_bitrate(&streams[i]->ms, name == QLatin1String("opus") ? 64000 : 80000);
            if (lean)
                leaveOutStreamFiles(streams[i]);
            started = audio_stream_start_from_io(streams[i], profile, "127.0.0.1", peer, "127.0.0.1", peer + 1,
                                                 spec.payloadType, &io)
                == 0;
        }
        if (started) {
            // The WAV player loops, as our WAV pair does.
            for (AudioStream* s : streams) {
                int loop = 0;
                if (s->soundread)
                    ms_filter_call_method(s->soundread, MS_PLAYER_SET_LOOP, &loop);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
            windowStarts();
            const double cpuStart = processCpuMs();
            const auto wallStart = Clock::now();
            // The stack thread iterates our calls' streams every 40 ms; the same here.
            while (Clock::now() - wallStart < std::chrono::milliseconds(kMediaWindowMs)) {
                for (AudioStream* s : streams)
                    audio_stream_iterate(s);
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
            const double wall = seconds(Clock::now() - wallStart);
            cpuMs += processCpuMs() - cpuStart;
            windowEnds(std::string("bare ") + codec + (lean ? " lean" : ""));
            callSeconds += wall;
            state.SetIterationTime(wall);
        }
        for (AudioStream* s : streams)
            if (s)
                audio_stream_stop(s);
        rtp_profile_destroy(profile);
        if (!started) {
            state.SkipWithError("the bare streams did not start");
            return;
        }
    }
    if (callSeconds > 0.0) {
        state.counters["cpu_ms_per_call_second"] = benchmark::Counter(cpuMs / callSeconds);
        state.counters["cpu_percent_per_call"] = benchmark::Counter(cpuMs / callSeconds / 10.0);
    }
}

// The same two endpoints and bridges without a call: the share of the per-call figures that is
// not the calls' own.
void BM_IdleCpu(benchmark::State& state)
{
    Rig rig("PCMU", 4);
    if (!rig.ok()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    double cpuMs = 0.0;
    double wallSeconds = 0.0;
    for (auto _ : state) {
        windowStarts();
        const double cpuStart = processCpuMs();
        const auto wallStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(kMediaWindowMs));
        cpuMs += processCpuMs() - cpuStart;
        windowEnds("idle");
        const double wall = seconds(Clock::now() - wallStart);
        wallSeconds += wall;
        state.SetIterationTime(wall);
    }
    if (wallSeconds > 0.0)
        state.counters["cpu_percent"] = benchmark::Counter(cpuMs / wallSeconds / 10.0);
}

// The CPU column is the process's CPU time per iteration (every thread of both endpoints).
BENCHMARK_CAPTURE(BM_CallSetUp, PCMU, "PCMU")->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CallSetUp, opus, "opus")->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CallTearDown, PCMU, "PCMU")
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CallTearDown, opus, "opus")
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareStreamPair, PCMU, "PCMU", false)
    ->Iterations(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareStreamPair, opus, "opus", false)
    ->Iterations(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareStreamPair, PCMU_lean, "PCMU", true)
    ->Iterations(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareStreamPair, opus_lean, "opus", true)
    ->Iterations(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CpuPerCallOnCard, PCMU_echo_off, "PCMU", EchoMode::Off)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CpuPerCallOnCard, PCMU_echo_on, "PCMU", EchoMode::Software)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleCpu)->Iterations(1)->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CpuPerCall, PCMU, "PCMU")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CpuPerCall, opus, "opus")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The stack's info lines would bury the table.
    core::Log::setLevels(core::LogError | core::LogWarning);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    MediaEngine engine;
    g_engine = &engine;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    core::Log::flush();
    return 0;
}
