/*
 * Places calls between WAV-backed endpoints in one process and checks what is heard, what the
 * statistics report and how negotiation settles. A tone file feeds each phone's bridge, a session
 * joined to that bridge carries it as RTP to the peer's session, and the peer's bridge writes it
 * to a speaker file that is searched for the tone's frequency. Offer and answer pass directly
 * between two negotiators, and their results start or update the sessions. Sessions have to be
 * iterated while a test waits, and a speaker file is read only after its sound device is taken
 * away. Since the machine may be loaded, most limits leave wide room for late or missing frames.
 */
#include "common/AudioProbe.h"

#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"
#include "stack/MediaSession.h"
#include "stack/SdpNegotiator.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace stack;
using namespace stack_test;

namespace {

// The default for a phone's bridge, and so the rate at which the tests that pass no rate of their
// own must analyse speaker files.
constexpr int kBridgeRate = 16000;

// One side of a call: a bridge whose sound device is a WAV pair playing a tone.
struct Phone {
    // The engine must outlive the phone. The name becomes part of both file names, so two phones
    // in one directory need different names. A frequency of 0 gives a silent microphone.
    Phone(MediaEngine& engine, const QString& dir, const QString& name, int frequency, int rate = kBridgeRate)
        : bridge(engine, rate)
        , frequency(frequency)
        , micPath(dir + "/" + name + "-mic.wav")
        , speakerPath(dir + "/" + name + "-speaker.wav")
    {
        // An 8 kHz file on a 16 kHz bridge: the reader resamples.
        EXPECT_TRUE(writeToneWav(micPath, 8000, frequency, 2.0));
        // The microphone file has to exist by now, because the device is given its path to read
        // from.
        EXPECT_TRUE(bridge.setSoundDevice(SoundDevice::wavPair(micPath, speakerPath)));
    }

    // The session is tied to this phone's bridge, so it has to go before the phone does. The tests
    // get this by declaring their phones first and the call after them.
    std::unique_ptr<MediaSession> newCall()
    {
        // Checks here are EXPECT and not ASSERT, since ASSERT returns without a value and does not
        // compile in a function that returns one.
        auto session = std::make_unique<MediaSession>(bridge);
        EXPECT_TRUE(session->isValid());
        MediaSession::Options options;
        options.rtcpIntervalMs = 300; // receiver reports within the short calls
        session->setOptions(options);
        return session;
    }

    // Starts from what the session says of itself, then replaces its codec list with the named
    // ones in the order given, so a test with one name leaves negotiation no other choice.
    LocalMedia local(const MediaSession& session, const QList<QString>& codecs,
                     SrtpPolicy srtp = SrtpPolicy::Disabled) const
    {
        LocalMedia m = session.describe(LocalMedia());
        m.codecs.clear();
        for (const QString& c : codecs) {
            CodecSpec spec;
            // An unknown name fails the test here, but the loop goes on and still appends the
            // spec.
            EXPECT_TRUE(findDefaultCodec(c, &spec));
            m.codecs.append(spec);
        }
        m.srtp = srtp;
        return m;
    }

    // Connections are one-way, so a conversation takes two: microphone to call, and call to
    // speaker. A failed ASSERT leaves only this method; the test itself runs on.
    void hear(const MediaSession& session)
    {
        ASSERT_TRUE(bridge.connect(AudioBridge::SoundPort, session.port()));
        ASSERT_TRUE(bridge.connect(session.port(), AudioBridge::SoundPort));
    }

    // Closes the speaker file and returns what was heard, skipping the first half second.
    std::vector<int16_t> heard()
    {
        // The phone has no sound device after this, so the tests call it once per phone, when the
        // sound they want has already been played.
        EXPECT_TRUE(bridge.setSoundDevice(SoundDevice::none()));
        int rate = 0;
        std::vector<int16_t> samples = readWav(speakerPath, &rate);
        EXPECT_EQ(rate, bridge.clockRate());
        // Samples, not milliseconds: a 16000 Hz file loses its first 8000. A recording no longer
        // than that gives an empty vector, which is why some tests check the size before they
        // measure.
        const size_t skip = static_cast<size_t>(rate / 2);
        return samples.size() > skip ? std::vector<int16_t>(samples.begin() + skip, samples.end())
                                     : std::vector<int16_t>();
    }

    AudioBridge bridge;
    int frequency;
    QString micPath;
    QString speakerPath;
};

// Both ends of one call. The negotiators are kept beside the sessions because a later hold or
// resume must continue from the same offer and answer state.
struct Call {
    std::unique_ptr<MediaSession> a;
    std::unique_ptr<MediaSession> b;
    // Each side's own view of the result: b has its view as soon as it answers, a only once it has
    // processed that answer.
    MediaNegotiation aSide;
    MediaNegotiation bSide;
    SdpNegotiator aSdp;
    SdpNegotiator bSdp;
};

// Offer from a, answer from b, both streams started.
std::unique_ptr<Call> connectCall(Phone& a, Phone& b, const QList<QString>& codecs,
                                  SrtpPolicy srtpA = SrtpPolicy::Disabled, SrtpPolicy srtpB = SrtpPolicy::Disabled)
{
    auto call = std::make_unique<Call>();
    call->a = a.newCall();
    call->b = b.newCall();
    const QByteArray offer = call->aSdp.createOffer(a.local(*call->a, codecs, srtpA));
    const QByteArray answer = call->bSdp.createAnswer(offer, b.local(*call->b, codecs, srtpB), &call->bSide);
    // A failed negotiation is reported with its error text, yet the call is still returned, so
    // further failures in the same test may merely follow from this one.
    EXPECT_TRUE(call->bSide.ok) << call->bSide.error.toStdString();
    call->aSide = call->aSdp.processAnswer(answer);
    EXPECT_TRUE(call->aSide.ok) << call->aSide.error.toStdString();
    EXPECT_TRUE(call->a->start(call->aSide));
    EXPECT_TRUE(call->b->start(call->bSide));
    return call;
}

// Each suite built on this fixture makes its own engine and deletes it at its end. The suites can
// share the static pointer because gtest finishes one suite before it sets up the next.
class MediaSessionTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_engine = new MediaEngine(); }
    static void TearDownTestSuite()
    {
        delete s_engine;
        s_engine = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString dir() const { return m_dir.path(); }

    static MediaEngine* s_engine;
    // gtest builds a new fixture for each test, so the directory is new too and names like "alice"
    // can be used again without meeting old files.
    QTemporaryDir m_dir;
};

MediaEngine* MediaSessionTest::s_engine = nullptr;

// Passed as the callback of runFor and waitUntil, so that the sessions are served while the test
// waits. Both ends of a call belong in the list, as no other code here iterates them.
void pump(std::initializer_list<MediaSession*> sessions)
{
    for (MediaSession* s : sessions)
        s->iterate();
}

} // namespace

// The parameters are the codec's name and the clock rate of both bridges.
class MediaCodecTest : public MediaSessionTest, public testing::WithParamInterface<std::tuple<const char*, int>> {};

TEST_P(MediaCodecTest, BothDirectionsCarryTheOtherSidesTone)
{
    const QString codec = QString::fromLatin1(std::get<0>(GetParam()));
    const int rate = std::get<1>(GetParam());
    Phone alice(*s_engine, dir(), "alice", 440, rate);
    Phone bob(*s_engine, dir(), "bob", 1000, rate);
    auto call = connectCall(alice, bob, {codec});
    EXPECT_EQ(call->aSide.codec().name, codec);
    alice.hear(*call->a);
    bob.hear(*call->b);
    runFor(1800, [&] { pump({call->a.get(), call->b.get()}); });

    // The call's port runs at the codec's rate where the bridge allows it: only a codec faster
    // than the bridge is resampled by its stream, and the mix runs at the call's rate.
    const int codecRate = call->aSide.codec().audioRate();
    // PCMU at 8000 Hz on a 48000 Hz bridge needs no resampling in the stream and is mixed at 8000.
    // G722 carries 16000 Hz audio, so on an 8000 Hz bridge its stream resamples and the mix stays
    // at 8000.
    for (MediaSession* session : {call->a.get(), call->b.get()})
        EXPECT_EQ(session->streamResamples(), codecRate > rate);
    EXPECT_EQ(alice.bridge.mixingRate(), std::min(codecRate, rate));
    EXPECT_EQ(bob.bridge.mixingRate(), std::min(codecRate, rate));

    const CallStatistics stats = call->a->statistics();
    EXPECT_TRUE(stats.active);
    EXPECT_EQ(stats.codec, codec);
    // At 20 ms a packet, 1800 ms make about 90, so 40 still passes when the machine is slow.
    EXPECT_GT(stats.txPackets, 40u);
    EXPECT_GT(stats.rxPackets, 40u);
    EXPECT_GT(stats.rxBytes, 0u);
    EXPECT_EQ(stats.txPayloadType, call->aSide.codec().payloadType);
    EXPECT_EQ(stats.direction, MediaDirection::SendRecv);
    EXPECT_EQ(stats.clockRate, call->aSide.codec().audioRate());
    EXPECT_EQ(stats.rxLost, 0);
    // The peer's receiver reports arrived: a round trip and its view of our stream.
    EXPECT_GE(stats.rttMs, 0.0);
    // With a report interval of 300 ms the run spans about six of them, enough for a round trip to
    // be measured before the statistics are read.
    EXPECT_LT(stats.rttMs, 500.0);
    EXPECT_EQ(stats.txLost, 0);
    EXPECT_GE(stats.txJitterMs, 0);
    const QVariantMap info = stats.toInfo();
    EXPECT_EQ(info.value("media_type_str").toString(), QStringLiteral("audio"));
    EXPECT_EQ(info.value("deactivated").toString(), QStringLiteral("NO"));
    EXPECT_EQ(info.value("dir_str").toString(), QStringLiteral("sendrecv"));
    EXPECT_EQ(info.value("codec").toString(), codec);
    // Whole kilohertz by integer division: 16000 is shown as "16 kHz".
    EXPECT_EQ(info.value("clock_rate").toString(), QStringLiteral("%1 kHz").arg(stats.clockRate / 1000));
    EXPECT_EQ(info.value("ptime").toString(), QStringLiteral("20"));
    EXPECT_EQ(info.value("srtp_active").toString(), QString());
    EXPECT_EQ(info.value("rx_pkt").toString().toULongLong(), stats.rxPackets);

    const std::vector<int16_t> aliceHeard = alice.heard();
    const std::vector<int16_t> bobHeard = bob.heard();
    // The peak search needs a full half second. heard() has already cut that much, so this asks
    // for more than one second of recording in total.
    ASSERT_GT(aliceHeard.size(), static_cast<size_t>(rate / 2));
    ASSERT_GT(bobHeard.size(), static_cast<size_t>(rate / 2));
    // Each hears the other's tone, clearly above its own; the best half second counts, as a
    // loaded ticker may drop a few frames.
    EXPECT_GT(peakToneAmplitude(aliceHeard, rate, 1000, 500), 1500.0);
    // The phone's own tone would mean that its sound came back. Absence is measured over the whole
    // recording, presence in the best window only.
    EXPECT_LT(toneAmplitude(aliceHeard, rate, 440), 300.0);
    EXPECT_GT(peakToneAmplitude(bobHeard, rate, 440, 500), 1500.0);
    EXPECT_LT(toneAmplitude(bobHeard, rate, 1000), 300.0);
}

// The codec at the engine's sound clock rates: the stream resamples between codec and bridge.
INSTANTIATE_TEST_SUITE_P(Codecs, MediaCodecTest,
                         testing::Values(std::make_tuple("PCMU", 16000), std::make_tuple("G722", 16000),
                                         std::make_tuple("opus", 16000), std::make_tuple("PCMU", 48000),
                                         std::make_tuple("opus", 48000), std::make_tuple("G722", 8000)),
                         [](const testing::TestParamInfo<MediaCodecTest::ParamType>& info) {
                             // gtest allows only letters, digits and underscores in these names
                             // and wants them unique. PCMU appears at two rates, so the rate is
                             // part of the name, as in "PCMU_16000".
                             return std::string(std::get<0>(info.param)) + "_"
                                 + std::to_string(std::get<1>(info.param));
                         });

// The first codec is for the host's call to alice, the second for its call to carol.
class MediaConferenceTest : public MediaSessionTest,
                            public testing::WithParamInterface<std::tuple<const char*, const char*>> {};

// With one call narrowband and one wideband, what passes between them is narrowband: the host's
// bridge mixes at 8 kHz and converts the wideband call at its port.
TEST_P(MediaConferenceTest, ConferenceOfTwoCallsHearsEachOther)
{
    // Host joins its calls to alice and carol; the host's own device is silent.
    Phone alice(*s_engine, dir(), "alice", 440);
    Phone carol(*s_engine, dir(), "carol", 1200);
    Phone host(*s_engine, dir(), "host", 0);
    auto toAlice = connectCall(host, alice, {std::get<0>(GetParam())});
    auto toCarol = connectCall(host, carol, {std::get<1>(GetParam())});
    alice.hear(*toAlice->b);
    carol.hear(*toCarol->b);
    // Each line carries one direction: alice's 440 Hz leaves her call's port at the host and
    // enters carol's, and the next line brings 1200 Hz back. No port is connected to itself, which
    // is what keeps callers from hearing themselves.
    ASSERT_TRUE(host.bridge.connect(toAlice->a->port(), toCarol->a->port()));
    ASSERT_TRUE(host.bridge.connect(toCarol->a->port(), toAlice->a->port()));
    runFor(1800, [&] { pump({toAlice->a.get(), toAlice->b.get(), toCarol->a.get(), toCarol->b.get()}); });
    EXPECT_EQ(host.bridge.mixingRate(), 8000);

    const auto aliceHeard = alice.heard();
    const auto carolHeard = carol.heard();
    // The best half second: a loaded machine may start the media late, never less loud.
    EXPECT_GT(peakToneAmplitude(aliceHeard, kBridgeRate, 1200, 500), 1500.0);
    EXPECT_GT(peakToneAmplitude(carolHeard, kBridgeRate, 440, 500), 1500.0);
    // Nobody hears itself.
    EXPECT_LT(toneAmplitude(aliceHeard, kBridgeRate, 440), 300.0);
    EXPECT_LT(toneAmplitude(carolHeard, kBridgeRate, 1200), 300.0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MediaConferenceTest,
                         testing::Values(std::make_tuple("PCMU", "PCMU"), std::make_tuple("PCMU", "G722")),
                         [](const testing::TestParamInfo<MediaConferenceTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

// The recorder is one more port on alice's bridge, and what is connected to it is mixed into a
// single file: the call's port brings bob's 1000 Hz, the sound port her own 440 Hz.
TEST_F(MediaSessionTest, RecordingOfACallHoldsBothSides)
{
    Phone alice(*s_engine, dir(), "alice", 440);
    Phone bob(*s_engine, dir(), "bob", 1000);
    auto call = connectCall(alice, bob, {"G722"});
    alice.hear(*call->a);
    bob.hear(*call->b);
    const QString path = dir() + "/recording.wav";
    const AudioBridge::PortId recorder = alice.bridge.addWavRecorder(path);
    ASSERT_NE(recorder, AudioBridge::NoPort);
    ASSERT_TRUE(alice.bridge.connect(call->a->port(), recorder));
    ASSERT_TRUE(alice.bridge.connect(AudioBridge::SoundPort, recorder));
    runFor(1500, [&] { pump({call->a.get(), call->b.get()}); });
    // The recorder goes before the file is read, so that nothing is still writing to it.
    alice.bridge.removePort(recorder);

    int rate = 0;
    const auto recorded = readWav(path, &rate);
    EXPECT_EQ(rate, kBridgeRate);
    ASSERT_GT(recorded.size(), static_cast<size_t>(kBridgeRate));
    // Leaves out the first 8000 samples, as heard() does. The size check above ensures that more
    // than half a second remains to measure.
    const size_t skip = kBridgeRate / 2;
    EXPECT_GT(toneAmplitude(recorded, rate, 440, skip), 1500.0);
    EXPECT_GT(toneAmplitude(recorded, rate, 1000, skip), 1500.0);
}

struct SrtpCase {
    const char* label;
    SrtpPolicy a;
    SrtpPolicy b;
    // Replaces bob's receiving key after negotiation; alice's side and bob's sending key stay as
    // agreed.
    bool corruptKeys;
    // The expected outcome of negotiation, which holds even where the keys are then made to
    // differ.
    bool secured;
    // Whether bob hears alice. The other direction has to work in every case.
    bool audible;
};

// gtest finds this by argument lookup, so it must stay in the struct's namespace. Failure messages
// then show the label instead of the raw bytes.
void PrintTo(const SrtpCase& c, std::ostream* os) { *os << c.label; }

class MediaSrtpTest : public MediaSessionTest, public testing::WithParamInterface<SrtpCase> {};

// Builds the call by hand rather than with connectCall(), because the key has to be changed after
// the answer is processed and before the streams start.
TEST_P(MediaSrtpTest, SdesKeysCarryTheToneOnlyWhenTheyMatch)
{
    const SrtpCase& c = GetParam();
    Phone alice(*s_engine, dir(), "alice", 440);
    Phone bob(*s_engine, dir(), "bob", 1000);
    auto call = std::make_unique<Call>();
    call->a = alice.newCall();
    call->b = bob.newCall();
    const QByteArray offer = call->aSdp.createOffer(alice.local(*call->a, {"PCMU"}, c.a));
    const QByteArray answer = call->bSdp.createAnswer(offer, bob.local(*call->b, {"PCMU"}, c.b), &call->bSide);
    call->aSide = call->aSdp.processAnswer(answer);
    ASSERT_TRUE(call->aSide.ok && call->bSide.ok);
    EXPECT_EQ(call->aSide.srtp, c.secured);
    if (c.corruptKeys) {
        // Bob decrypts with a key alice never used.
        call->bSide.recvKey.keyParams = generateCryptoKeyParams(call->bSide.recvKey.suite);
    }
    ASSERT_TRUE(call->a->start(call->aSide));
    ASSERT_TRUE(call->b->start(call->bSide));
    alice.hear(*call->a);
    bob.hear(*call->b);
    // Long enough that a late start on a loaded machine still leaves a whole heard half second.
    runFor(2500, [&] { pump({call->a.get(), call->b.get()}); });

    const CallStatistics stats = call->b->statistics();
    EXPECT_EQ(stats.srtp, c.secured);
    if (c.secured) {
        EXPECT_EQ(stats.toInfo().value("srtp_active").toString(), QStringLiteral("active"));
        EXPECT_EQ(stats.srtpSuite, QStringLiteral("AES_CM_128_HMAC_SHA1_80"));
    }
    // Heard: the best half second, since a loaded machine may start the media late; not heard:
    // nothing over the whole call.
    if (c.audible)
        EXPECT_GT(peakToneAmplitude(bob.heard(), kBridgeRate, 440, 500), 1500.0);
    else
        EXPECT_LT(toneAmplitude(bob.heard(), kBridgeRate, 440), 100.0);
    // bob's sending key is right in every case
    EXPECT_GT(peakToneAmplitude(alice.heard(), kBridgeRate, 1000, 500), 1500.0);
}

// Optional against Disabled settles on plain RTP, so the tone arrives unsecured. With mismatched
// keys both ends still report SRTP, but bob must hear nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaSrtpTest,
    testing::Values(SrtpCase{"Mandatory", SrtpPolicy::Mandatory, SrtpPolicy::Mandatory, false, true, true},
                    SrtpCase{"OptionalBothSides", SrtpPolicy::Optional, SrtpPolicy::Optional, false, true, true},
                    SrtpCase{"OptionalMeetsDisabled", SrtpPolicy::Optional, SrtpPolicy::Disabled, false, false, true},
                    SrtpCase{"MismatchedKeys", SrtpPolicy::Mandatory, SrtpPolicy::Mandatory, true, true, false}),
    [](const testing::TestParamInfo<SrtpCase>& info) { return std::string(info.param.label); });

// The parameters are the codec, the telephone-event payload type and its clock rate. Events share
// the RTP clock of the audio they travel with, hence 48000 for opus.
class MediaDtmfTest : public MediaSessionTest, public testing::WithParamInterface<std::tuple<const char*, int, int>> {};

TEST_P(MediaDtmfTest, Rfc2833DigitsAreReceivedInOrder)
{
    const auto [codec, payloadType, clockRate] = GetParam();
    Phone alice(*s_engine, dir(), "alice", 440);
    Phone bob(*s_engine, dir(), "bob", 1000);
    auto call = connectCall(alice, bob, {QString::fromLatin1(codec)});
    EXPECT_EQ(call->aSide.telephoneEventPayloadType, payloadType);
    EXPECT_EQ(call->bSide.telephoneEventClockRate, clockRate);
    QString received;
    call->b->onDtmf = [&](QChar digit) { received += digit; };
    runFor(200, [&] { pump({call->a.get(), call->b.get()}); });
    ASSERT_TRUE(call->a->sendDtmf("15#", DtmfMode::Rfc2833));
    // Nothing is pumped between the two calls, so these digits must queue behind the first three.
    // The lower-case letter arrives as "A".
    ASSERT_TRUE(call->a->sendDtmf("9a", DtmfMode::Rfc2833));
    // A character that is no digit is refused and must add nothing, which leaves 3 + 2 = 5 digits
    // to wait for.
    EXPECT_FALSE(call->a->sendDtmf("x", DtmfMode::Rfc2833));
    EXPECT_TRUE(waitUntil([&] { return received.size() >= 5; }, 3000, [&] { pump({call->a.get(), call->b.get()}); }));
    // RFC 2833 sends several packets for one event and repeats the last, so a receiver that
    // counted packets would show extra digits in this time.
    runFor(300, [&] { pump({call->a.get(), call->b.get()}); }); // nothing more, nothing twice
    EXPECT_EQ(received, QStringLiteral("15#9A"));
}

INSTANTIATE_TEST_SUITE_P(Codecs, MediaDtmfTest,
                         testing::Values(std::make_tuple("PCMU", 101, 8000), std::make_tuple("opus", 102, 48000)),
                         [](const testing::TestParamInfo<MediaDtmfTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param));
                         });

// Both microphones are silent, so a tone found in either speaker file can only come from the
// digits.
TEST_F(MediaSessionTest, InBandDigitsReachThePeerOnly)
{
    Phone alice(*s_engine, dir(), "alice", 0);
    Phone bob(*s_engine, dir(), "bob", 0);
    auto call = connectCall(alice, bob, {"PCMU"});
    alice.hear(*call->a);
    bob.hear(*call->b);
    runFor(300, [&] { pump({call->a.get(), call->b.get()}); });
    // Seven digits in 1.4 s are 200 ms each, pause included. heard() may cut the first of them
    // with its half second, and enough are left to measure.
    ASSERT_TRUE(call->a->sendDtmf("5555555", DtmfMode::InBand)); // 1.4 s of 770 + 1336 Hz bursts
    // Room beyond the bursts: under load the ticker starts playing them late.
    runFor(2200, [&] { pump({call->a.get(), call->b.get()}); });
    const auto bobHeard = bob.heard();
    const auto aliceHeard = alice.heard();
    // An 80 ms window fits the short bursts; the half second used for steady tones would average
    // in the pauses between them.
    EXPECT_GT(peakToneAmplitude(bobHeard, kBridgeRate, 770, 80), 1500.0);
    EXPECT_GT(peakToneAmplitude(bobHeard, kBridgeRate, 1336, 80), 1500.0);
    EXPECT_LT(peakToneAmplitude(aliceHeard, kBridgeRate, 770, 80), 200.0);
}

TEST_F(MediaSessionTest, HoldStopsSendingAndResumeRestoresIt)
{
    Phone alice(*s_engine, dir(), "alice", 440);
    Phone bob(*s_engine, dir(), "bob", 1000);
    auto call = connectCall(alice, bob, {"PCMU"});
    alice.hear(*call->a);
    bob.hear(*call->b);
    runFor(400, [&] { pump({call->a.get(), call->b.get()}); });

    // Alice holds: sendonly offer, bob answers recvonly.
    LocalMedia held = alice.local(*call->a, {"PCMU"});
    held.direction = MediaDirection::SendOnly;
    // The call's own negotiators make the new offer and answer, so this is a change to the running
    // call, and the sessions take the results through update() instead of start().
    const QByteArray reoffer = call->aSdp.createOffer(held);
    MediaNegotiation bobSide;
    const QByteArray reanswer = call->bSdp.createAnswer(reoffer, bob.local(*call->b, {"PCMU"}), &bobSide);
    EXPECT_TRUE(bobSide.remoteHold);
    EXPECT_EQ(bobSide.direction, MediaDirection::RecvOnly);
    const MediaNegotiation aliceSide = call->aSdp.processAnswer(reanswer);
    EXPECT_EQ(aliceSide.direction, MediaDirection::SendOnly);
    EXPECT_EQ(aliceSide.mediaStatus(), MediaStatus::LocalHold);
    EXPECT_EQ(bobSide.mediaStatus(), MediaStatus::RemoteHold);
    ASSERT_TRUE(call->a->update(aliceSide));
    ASSERT_TRUE(call->b->update(bobSide));
    EXPECT_EQ(call->b->statistics().toInfo().value("dir_str").toString(), QStringLiteral("recvonly"));
    // Bob only receives now, so there is no packet time for sending to show.
    EXPECT_EQ(call->b->statistics().toInfo().value("ptime").toString(), QString());
    runFor(300, [&] { pump({call->a.get(), call->b.get()}); });
    // The baseline is read 300 ms after the update, when packets already under way have gone out.
    // Sending on would add about 25 packets in the next 500 ms; the limit allows 2.
    const quint64 sentWhileHeld = call->b->statistics().txPackets;
    runFor(500, [&] { pump({call->a.get(), call->b.get()}); });
    EXPECT_LE(call->b->statistics().txPackets, sentWhileHeld + 2);

    // Resume.
    const QByteArray resume = call->aSdp.createOffer(alice.local(*call->a, {"PCMU"}));
    // Writes over the result of the hold, so the checks that follow also show that no held state
    // is left in it.
    const QByteArray resumed = call->bSdp.createAnswer(resume, bob.local(*call->b, {"PCMU"}), &bobSide);
    EXPECT_FALSE(bobSide.remoteHold);
    EXPECT_EQ(bobSide.mediaStatus(), MediaStatus::Active);
    ASSERT_TRUE(call->b->update(bobSide));
    ASSERT_TRUE(call->a->update(call->aSdp.processAnswer(resumed)));
    runFor(500, [&] { pump({call->a.get(), call->b.get()}); });
    // The count must run on across update(). The first 400 ms give about 20 packets, so the limit
    // is near 30, which a count begun again from zero would miss with about 25.
    EXPECT_GT(call->b->statistics().txPackets, sentWhileHeld + 10);
}

// A session that never started must still answer: its statistics can be read and show it as
// deactivated, and a digit is refused.
TEST_F(MediaSessionTest, DeclinedOrFailedNegotiationStartsNothing)
{
    AudioBridge bridge(*s_engine, kBridgeRate);
    MediaSession session(bridge);
    MediaNegotiation declined;
    // A declined stream can come out of a negotiation that succeeded, so start() may not go by ok
    // alone.
    declined.ok = true;
    declined.declined = true;
    EXPECT_FALSE(session.start(declined));
    EXPECT_FALSE(session.start(MediaNegotiation()));
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(session.statistics().toInfo().value("deactivated").toString(), QStringLiteral("YES"));
    EXPECT_FALSE(session.sendDtmf("1", DtmfMode::Rfc2833));
}
