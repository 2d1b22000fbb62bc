// The bridge on a real sound server, the way the program meets one: the default ALSA card,
// which Debian's pulse plugin hands to a PulseAudio of the test's own, with a null sink as the
// speaker (recorded from its monitor) and a sine source as the microphone. The test runs in a
// process of its own (as ctest runs each test), so that ALSA reads its configuration with the
// server there.
#include "common/AudioProbe.h"

#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"
#include "stack/PortLink.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace stack;
using namespace stack_test;

namespace {

constexpr int kRate = 16000;

// A private PulseAudio: its socket, home and runtime folders in dir; stopped with the object.
class PulseServer {
public:
    explicit PulseServer(const QString& dir)
        : m_dir(dir)
    {
        QFile config(dir + "/default.pa");
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(QStringLiteral("load-module module-native-protocol-unix socket=%1/native auth-anonymous=1\n"
                                    "load-module module-null-sink sink_name=speaker rate=%2 channels=1\n"
                                    "load-module module-sine-source source_name=mic frequency=700 rate=%2\n"
                                    "set-default-sink speaker\n"
                                    "set-default-source mic\n")
                         .arg(dir)
                         .arg(kRate)
                         .toUtf8());
        config.close();
        m_server.setProcessEnvironment(environment());
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("pulseaudio"),
                       {"-n", "-F", dir + "/default.pa", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                        "--disallow-exit=yes", "--log-target=file:" + dir + "/pulse.log"});
    }
    ~PulseServer()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
    }
    QString address() const { return "unix:" + m_dir + "/native"; }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_dir);
        env.insert("XDG_RUNTIME_DIR", m_dir);
        env.insert("PULSE_SERVER", address());
        return env;
    }
    // Until the server answers a client.
    bool waitReady()
    {
        return m_server.waitForStarted(5000)
            && waitUntil(
                   [&] {
                       QProcess info;
                       info.setProcessEnvironment(environment());
                       info.start(QStringLiteral("pactl"), {"info"});
                       return info.waitForFinished(2000) && info.exitCode() == 0;
                   },
                   10000);
    }

private:
    QString m_dir;
    QProcess m_server;
};

} // namespace

// A call's 1 kHz tone reaches the speaker at its pitch, block after block, and the call hears
// the microphone's 700 Hz.
TEST(PulseSound, TheDefaultCardPlaysACallsToneAtItsPitchAndHearsTheMicrophone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PulseServer pulse(dir.path());
    ASSERT_TRUE(pulse.waitReady()) << "no PulseAudio server";
    ASSERT_EQ(setenv("PULSE_SERVER", pulse.address().toUtf8().constData(), 1), 0);
    ASSERT_EQ(setenv("XDG_RUNTIME_DIR", dir.path().toUtf8().constData(), 1), 0);

    MediaEngine engine;
    AudioBridge bridge(engine, kRate);
    ASSERT_TRUE(bridge.setSoundDevice(SoundDevice::soundCard())) << "no default card";
    auto call = std::make_shared<PortLink>(kRate, 10000);
    const auto port = bridge.addLinkPort(call, "call");

    QProcess recorder;
    recorder.setProcessEnvironment(pulse.environment());
    recorder.setStandardOutputFile(dir.filePath("speaker.raw"));
    recorder.start(
        QStringLiteral("parec"),
        {"-d", "speaker.monitor", "--rate=16000", "--channels=1", "--format=s16le", "--raw", "--latency-msec=20"});
    ASSERT_TRUE(recorder.waitForStarted(5000));

    // The call's stream: a frame every 10 ms of its own steady clock.
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
        auto next = std::chrono::steady_clock::now();
        int64_t sent = 0;
        std::vector<int16_t> frame(kRate / 100);
        while (streaming) {
            for (auto& s : frame)
                s = int16_t(std::lround(8000 * std::sin(2 * M_PI * 1000 * double(sent++) / kRate)));
            call->pushToBridge(frame.data(), int(frame.size()));
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    });
    ASSERT_TRUE(bridge.connect(port, AudioBridge::SoundPort));
    ASSERT_TRUE(bridge.connect(AudioBridge::SoundPort, port));
    EXPECT_TRUE(bridge.soundCardOpen());
    waitUntil([] { return false; }, 9000);
    bridge.disconnectAll(port);
    streaming = false;
    stream.join();
    recorder.terminate();
    ASSERT_TRUE(recorder.waitForFinished(5000));

    QFile raw(dir.filePath("speaker.raw"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    std::vector<int16_t> played(size_t(bytes.size() / 2));
    std::memcpy(played.data(), bytes.constData(), played.size() * 2);
    ASSERT_GT(played.size(), size_t(kRate * 7));
    // The first second is the card's and the server's start.
    const PitchBlocks speaker = judgePitch(played, kRate, 1000, 8000, 0.001, kRate);
    EXPECT_GE(speaker.nearest, speaker.blocks * 95 / 100);
    EXPECT_LE(speaker.silent, speaker.blocks / 20);

    std::vector<int16_t> heard(size_t(call->availableFromBridge()));
    heard.resize(size_t(call->popFromBridge(heard.data(), int(heard.size()))));
    ASSERT_GT(heard.size(), size_t(kRate * 8));
    // The sine source gives its capture a second or more at a time: the first bursts, the gap
    // they leave and the wait for the next are the start-up.
    const PitchBlocks microphone = judgePitch(heard, kRate, 700, 3000, 0.001, kRate * 5);
    EXPECT_GE(microphone.nearest, microphone.blocks * 95 / 100);
    std::cout << "[ pulse    ] speaker: " << speaker.blocks << " blocks, " << speaker.silent << " silent, "
              << 100.0 * speaker.nearest / std::max(1, speaker.blocks) << " % at the tone, "
              << 100.0 * speaker.within / std::max(1, speaker.blocks)
              << " % within 0.1 %; microphone: " << microphone.blocks << " blocks, "
              << 100.0 * microphone.nearest / std::max(1, microphone.blocks) << " % at 700 Hz, " << microphone.silent
              << " silent\n";
}
