// The engine's hooks on a call's media: a modifier on the RTP transport that sees, changes and
// drops packets, and the first-RTP event.
#include "CallEvents.h"
#include "common/AudioProbe.h"

#include "stack/MediaHooks.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

using namespace stack;
using namespace stack_test;

namespace {

constexpr int kRate = Phone::kRate;
constexpr int kRtpHeader = 12;

// Counts what passes; with a mask it flips payload bits of outgoing and incoming RTP (a peer with
// the same mask undoes it), with silence it sends PCMU silence, with dropIncoming it takes no RTP in.
class Counter : public MediaTransportModifier {
public:
    explicit Counter(char mask = 0, bool dropIncoming = false, bool silence = false)
        : m_mask(mask)
        , m_drop(dropIncoming)
        , m_silence(silence)
    {
    }
    bool onSend(MediaPacket& p) override
    {
        count(p, p.rtcp ? rtcpSent : rtpSent);
        scramble(p);
        if (m_silence && !p.rtcp)
            p.data = p.data.left(kRtpHeader) + QByteArray(p.data.size() - kRtpHeader, char(0xff));
        return true;
    }
    bool onReceive(MediaPacket& p) override
    {
        count(p, p.rtcp ? rtcpReceived : rtpReceived);
        if (!p.rtcp && m_drop)
            return false;
        scramble(p);
        return true;
    }

    std::atomic<quint64> rtpSent{0}, rtpReceived{0}, rtcpSent{0}, rtcpReceived{0};
    std::atomic<int> badPackets{0};

private:
    // Version 2 in the first byte of RTP and RTCP alike; the stream's STUN requests, which keep
    // NAT bindings open, go through the same transport and are left out.
    void count(const MediaPacket& p, std::atomic<quint64>& counter)
    {
        if (p.data.size() >= 20 && (uchar(p.data.at(0)) >> 6) == 0)
            return;
        if (p.data.size() < (p.rtcp ? 8 : kRtpHeader) || (uchar(p.data.at(0)) >> 6) != 2)
            ++badPackets;
        ++counter;
    }
    void scramble(MediaPacket& p) const
    {
        if (p.rtcp || !m_mask || (uchar(p.data.at(0)) >> 6) != 2)
            return;
        for (qsizetype i = kRtpHeader; i < p.data.size(); ++i)
            p.data[i] = char(p.data[i] ^ char(m_mask + i * 73));
    }
    char m_mask;
    bool m_drop;
    bool m_silence;
};

class MediaHooks : public PhoneSuite {
protected:
    std::unique_ptr<Phone> phone(const QString& user, int frequency)
    {
        return std::make_unique<Phone>(*engine, dir.path(), frequency, makeEndpoint(), account(user, {}, {}));
    }
    // Every call of the phone gets the modifier; the calls the hook was asked for are kept.
    static void hook(Phone& p, std::shared_ptr<Counter> counter, std::vector<std::pair<int, int>>* asked)
    {
        auto mutex = std::make_shared<std::mutex>();
        p.endpoint->setMediaTransportHook([counter, asked, mutex](int call, int index) {
            std::lock_guard lock(*mutex);
            asked->push_back({call, index});
            return counter;
        });
    }
    static std::pair<int, int> connect(Phone& a, Phone& b) { return answeredCall(a, b); }
    static void hangUp(Phone& a, int call, Phone& b, int other)
    {
        EXPECT_EQ(a.endpoint->hangupCall(call), Status::Success);
        EXPECT_TRUE(a.events.waitReached(call, CallState::Disconnected)
                    && b.events.waitReached(other, CallState::Disconnected));
    }
};

TEST_F(MediaHooks, ModifierSeesEveryPacketTheStreamCounts)
{
    auto alice = phone(QStringLiteral("alice"), 440);
    auto bob = phone(QStringLiteral("bob"), 1000);
    auto counter = std::make_shared<Counter>();
    std::vector<std::pair<int, int>> asked;
    hook(*alice, counter, &asked);
    auto [a, b] = connect(*alice, *bob);
    runFor(1500, {});
    // The stream counts a packet after the transport handled it: read the stream first.
    const CallStatistics st = alice->endpoint->callStatistics(a);
    const quint64 sent = counter->rtpSent, received = counter->rtpReceived;
    EXPECT_GT(st.txPackets, 40u);
    EXPECT_GT(st.rxPackets, 40u);
    EXPECT_GE(sent, st.txPackets);
    EXPECT_LE(sent, st.txPackets + 3);
    EXPECT_GE(received, st.rxPackets);
    EXPECT_LE(received, st.rxPackets + 3);
    EXPECT_GE(counter->rtcpSent.load(), st.rtcpSent);
    EXPECT_GE(counter->rtcpReceived.load(), st.rtcpReceived);
    EXPECT_EQ(counter->badPackets.load(), 0);
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{a, 0}}));
    hangUp(*alice, a, *bob, b);
}

// With SDES-SRTP the modifier sits under the encryption, as a transport adapter does: what it
// sees is what goes on the wire (each PCMU packet carries SRTP's 10-byte tag), and the call
// still carries its tones.
TEST_F(MediaHooks, ModifierSeesSrtpPacketsAsTheyGoOnTheWire)
{
    const auto srtp = [](const QString& user) {
        AccountConfig cfg = account(user, {}, {});
        cfg.useSrtp = stack::SrtpPolicy::Mandatory;
        return cfg;
    };
    auto alice = std::make_unique<Phone>(*engine, dir.path(), 440, makeEndpoint(), srtp("alice"));
    auto bob = std::make_unique<Phone>(*engine, dir.path(), 1000, makeEndpoint(), srtp("bob"));
    auto sizes = std::make_shared<std::vector<qsizetype>>();
    auto mutex = std::make_shared<std::mutex>();
    class Sizes : public MediaTransportModifier {
    public:
        Sizes(std::shared_ptr<std::vector<qsizetype>> s, std::shared_ptr<std::mutex> m)
            : seen(std::move(s))
            , lock(std::move(m))
        {
        }
        bool onSend(MediaPacket& p) override
        {
            if (!p.rtcp && p.data.size() >= kRtpHeader && (uchar(p.data.at(0)) >> 6) == 2) {
                std::lock_guard guard(*lock);
                seen->push_back(p.data.size());
            }
            return true;
        }
        std::shared_ptr<std::vector<qsizetype>> seen;
        std::shared_ptr<std::mutex> lock;
    };
    auto modifier = std::make_shared<Sizes>(sizes, mutex);
    alice->endpoint->setMediaTransportHook([modifier](int, int) { return modifier; });
    auto [a, b] = connect(*alice, *bob);
    runFor(1500, {});
    EXPECT_TRUE(alice->endpoint->callStatistics(a).srtp);
    {
        std::lock_guard guard(*mutex);
        ASSERT_GT(sizes->size(), 40u);
        const qsizetype plain = kRtpHeader + 160;
        const auto tagged = std::count(sizes->begin(), sizes->end(), plain + 10);
        EXPECT_GT(tagged, qsizetype(sizes->size()) * 9 / 10) << "packets of " << sizes->front() << " bytes";
    }
    hangUp(*alice, a, *bob, b);
    EXPECT_GT(peakToneAmplitude(bob->heard(), kRate, 440, 500), 1500.0);
}

struct ChangeCase {
    const char* name;
    char aliceMask;
    bool aliceSilences;
    char bobMask;
    bool bobDrops;
    bool bobHearsTone;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class MediaHooksChange : public MediaHooks, public testing::WithParamInterface<ChangeCase> {};

TEST_P(MediaHooksChange, ChangedOrDroppedPacketsReachThePeerSo)
{
    const ChangeCase& c = GetParam();
    auto alice = phone(QStringLiteral("alice"), 440);
    auto bob = phone(QStringLiteral("bob"), 1000);
    std::vector<std::pair<int, int>> asked;
    auto aliceSide = std::make_shared<Counter>(c.aliceMask, false, c.aliceSilences);
    auto bobSide = std::make_shared<Counter>(c.bobMask, c.bobDrops);
    hook(*alice, aliceSide, &asked);
    hook(*bob, bobSide, &asked);
    auto [a, b] = connect(*alice, *bob);
    runFor(2000, {});
    const CallStatistics bobStats = bob->endpoint->callStatistics(b);
    EXPECT_GT(bobSide->rtpReceived.load(), 40u);
    if (c.bobDrops) {
        EXPECT_EQ(bobStats.rxPackets, 0u);
    }
    hangUp(*alice, a, *bob, b);
    const auto heard = bob->heard();
    ASSERT_GT(heard.size(), size_t(kRate / 2));
    const double tone = peakToneAmplitude(heard, kRate, 440, 500);
    if (c.bobHearsTone) {
        EXPECT_GT(tone, 1500.0);
    } else {
        EXPECT_LT(tone, 500.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaHooksChange,
                         testing::Values(ChangeCase{"ScrambledAndRestored", 0x5a, false, 0x5a, false, true},
                                         ChangeCase{"Silenced", 0, true, 0, false, false},
                                         ChangeCase{"Dropped", 0, false, 0, true, false}),
                         [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(MediaHooks, FirstRtpIsReportedOncePerCall)
{
    auto alice = phone(QStringLiteral("alice"), 440);
    auto bob = phone(QStringLiteral("bob"), 1000);
    auto [a, b] = connect(*alice, *bob);
    auto firstRtp = [](const Phone& p) { return p.events.read([](const CallSeen& s) { return s.firstRtp; }); };
    ASSERT_TRUE(alice->events.waitFor([](const CallSeen& s) { return !s.firstRtp.empty(); }, kCallWaitMs));
    ASSERT_TRUE(bob->events.waitFor([](const CallSeen& s) { return !s.firstRtp.empty(); }, kCallWaitMs));
    // Hold and resume restart nothing that would count as a first packet again.
    ASSERT_EQ(alice->endpoint->holdCall(a), Status::Success);
    runFor(300, {});
    ASSERT_EQ(alice->endpoint->resumeCall(a), Status::Success);
    runFor(500, {});
    EXPECT_EQ(firstRtp(*alice), std::vector<int>{a});
    EXPECT_EQ(firstRtp(*bob), std::vector<int>{b});
    hangUp(*alice, a, *bob, b);

    // The next call is reported on its own.
    auto [a2, b2] = connect(*alice, *bob);
    ASSERT_TRUE(alice->events.waitFor([](const CallSeen& s) { return s.firstRtp.size() == 2; }, kCallWaitMs));
    EXPECT_EQ(firstRtp(*alice), (std::vector<int>{a, a2}));
    hangUp(*alice, a2, *bob, b2);
}

// A transport the hook could not make: no call goes on with media that nothing wraps.
TEST_F(MediaHooks, TransportThatCannotBeMadeFailsTheCallsMedia)
{
    auto alice = phone(QStringLiteral("alice"), 440);
    auto bob = phone(QStringLiteral("bob"), 1000);
    for (Phone* p : {alice.get(), bob.get()})
        p->endpoint->setMediaTransportHook([](int, int) { return failedMediaTransport(); });
    CallConfig config;
    config.to = bob->uri();
    int out = -1;
    EXPECT_NE(alice->endpoint->makeCall(config, &out), Status::Success);

    // Bob answers Alice's call 480 himself; his listener hears of no call.
    alice->endpoint->setMediaTransportHook({});
    ASSERT_EQ(alice->endpoint->makeCall(config, &out), Status::Success);
    ASSERT_TRUE(alice->events.waitReached(out, CallState::Disconnected));
    EXPECT_EQ(alice->events.info(out).lastStatusCode, 480);
    EXPECT_EQ(bob->events.incomingCount(), 0);
}

TEST(AudioSessionHook, RunsWhereTheMediaEngineStartsAndAFailureDoesNotStopIt)
{
    for (int result : {0, 7}) {
        std::atomic<int> runs{0};
        setAudioSessionInit([&] {
            ++runs;
            return result;
        });
        {
            MediaEngine media;
            EXPECT_NE(media.factory(), nullptr);
        }
        EXPECT_EQ(runs.load(), 1);
    }
    setAudioSessionInit({});
    MediaEngine media;
    EXPECT_NE(media.factory(), nullptr);
}

} // namespace
