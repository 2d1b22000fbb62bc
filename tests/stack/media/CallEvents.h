#pragma once
// A phone for the call tests and what its listener sees of its calls.
#include "common/AudioProbe.h"
#include "common/StackFixture.h"
#include "stack/CallTypes.h"
#include "stack/Endpoint.h"
#include "stack/MediaEngine.h"
#include "support/EventRecorder.h"

#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace stack_test {

constexpr int kCallWaitMs = 10000;

struct CallSeen {
    std::vector<stack::IncomingRequest> invites;
    std::vector<int> incoming;
    std::vector<std::pair<int, stack::CallState>> states;
    std::vector<stack::CallInfo> media;
    std::vector<QString> referTargets;
    std::vector<int> transferCalls;
    std::vector<stack::TransferProgress> progress;
    std::vector<stack::TransactionEvent> transactions;
    std::map<int, stack::CallInfo> last;
    QString digits;
    std::vector<int> firstRtp;
    std::vector<stack::CallInfo> sdpCreated;
    // Each state report of a call with the data attached to it then.
    std::vector<std::pair<stack::CallState, std::shared_ptr<void>>> stateData;

    bool reached(int call, stack::CallState state) const
    {
        return std::any_of(states.begin(), states.end(), [&](auto& s) { return s.first == call && s.second == state; });
    }
    stack::CallInfo info(int call) const
    {
        auto it = last.find(call);
        return it == last.end() ? stack::CallInfo{} : it->second;
    }
    bool transferEnded() const { return !progress.empty() && progress.back().final; }
};

// Calls as a phone's listener saw them; registrations and messages through Recorder.
class CallEvents : public Recorder, public testing_support::EventRecorder<CallSeen> {
public:
    using testing_support::EventRecorder<CallSeen>::waitFor;
    void onIncomingCall(int call, const stack::CallInfo& info, const stack::IncomingRequest& invite) override
    {
        record([&](CallSeen& s) {
            s.invites.push_back(invite);
            s.incoming.push_back(call);
            s.last[call] = info;
        });
    }
    void onCallState(int call, const stack::CallInfo& info) override
    {
        record([&](CallSeen& s) {
            s.states.push_back({call, info.state});
            s.stateData.push_back({info.state, info.data()});
            s.last[call] = info;
        });
    }
    void onCallSdpCreated(int, const stack::CallInfo& info) override
    {
        record([&](CallSeen& s) { s.sdpCreated.push_back(info); });
    }
    void onCallMediaState(int call, const stack::CallInfo& info) override
    {
        record([&](CallSeen& s) {
            s.media.push_back(info);
            s.last[call] = info;
        });
    }
    bool onTransferRequest(int, const QString& target) override
    {
        record([&](CallSeen& s) { s.referTargets.push_back(target); });
        return acceptTransfers;
    }
    void onTransferCall(int, int newCall) override
    {
        record([&](CallSeen& s) { s.transferCalls.push_back(newCall); });
    }
    void onTransferProgress(int, const stack::TransferProgress& p) override
    {
        record([&](CallSeen& s) { s.progress.push_back(p); });
    }
    void onCallTransactionState(int, const stack::TransactionEvent& event) override
    {
        record([&](CallSeen& s) { s.transactions.push_back(event); });
    }
    void onCallDtmf(int, QChar digit) override
    {
        record([&](CallSeen& s) { s.digits.append(digit); });
    }

    void onCallFirstRtp(int call) override
    {
        record([&](CallSeen& s) { s.firstRtp.push_back(call); });
    }

    [[nodiscard]] bool waitReached(int call, stack::CallState state) const
    {
        return waitFor([&](const CallSeen& s) { return s.reached(call, state); }, kCallWaitMs);
    }
    [[nodiscard]] bool waitIncoming(size_t count = 1) const
    {
        return waitFor([&](const CallSeen& s) { return s.incoming.size() >= count; }, kCallWaitMs);
    }
    [[nodiscard]] bool waitTransferEnded() const
    {
        return waitFor([](const CallSeen& s) { return s.transferEnded(); }, kCallWaitMs);
    }
    bool reached(int call, stack::CallState state) const
    {
        return read([&](const CallSeen& s) { return s.reached(call, state); });
    }
    stack::CallInfo info(int call) const
    {
        return read([&](const CallSeen& s) { return s.info(call); });
    }
    int incomingAt(size_t i) const
    {
        return read([&](const CallSeen& s) { return i < s.incoming.size() ? s.incoming[i] : -1; });
    }
    int firstIncoming() const { return incomingAt(0); }
    int incomingCount() const
    {
        return read([](const CallSeen& s) { return int(s.incoming.size()); });
    }

    std::atomic<bool> acceptTransfers{true};
};

// Test suites whose phones share one media engine.
class EngineSuite : public testing::Test {
protected:
    static void SetUpTestSuite() { engine = new stack::MediaEngine(); }
    static void TearDownTestSuite()
    {
        delete engine;
        engine = nullptr;
    }
    static inline stack::MediaEngine* engine = nullptr;
};

// One user agent: an endpoint with one account, registered when it has a registrar, and a
// bridge whose sound device plays a tone and records what it hears.
struct Phone {
    static constexpr int kRate = 16000;

    Phone(stack::MediaEngine& engine, const QString& dir, int frequency, std::unique_ptr<stack::Endpoint> made,
          const stack::AccountConfig& cfg, const QString& codec = QStringLiteral("PCMU"))
        : user(cfg.id.section(QLatin1Char(':'), 1).section(QLatin1Char('@'), 0, 0))
        , audio(engine, kRate, dir, user, frequency)
        , endpoint(std::move(made))
    {
        endpoint->setListener(&events);
        endpoint->setAudioBridge(&audio.bridge);
        if (!endpoint->transports().empty())
            port = endpoint->transports().front().port;
        stack::CodecSpec spec;
        EXPECT_TRUE(stack::findDefaultCodec(codec, &spec));
        endpoint->setAudioCodecs({spec});
        EXPECT_EQ(endpoint->addAccount(cfg, true, &index), stack::Status::Success);
        if (!cfg.registrarUri.isEmpty()) {
            EXPECT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
            EXPECT_TRUE(events.waitRegistrations(200, 1, kCallWaitMs));
        }
    }
    ~Phone()
    {
        endpoint->destroy(stack::DestroyMode::Offline);
        endpoint.reset();
    }

    // Reaches this phone directly, without a proxy.
    QString uri() const { return QStringLiteral("sip:%1@127.0.0.1:%2").arg(user, QString::number(port)); }
    std::vector<int16_t> heard() { return audio.heard(); }

    QString user;
    TonePair audio;
    CallEvents events;
    std::unique_ptr<stack::Endpoint> endpoint;
    int index = -1;
    int port = 0;
};

// a calls b directly and b answers; the ids on each side. aEvents: a's listener when not its own.
inline std::pair<int, int> answeredCall(Phone& a, Phone& b, CallEvents* aEvents = nullptr)
{
    CallEvents& seen = aEvents ? *aEvents : a.events;
    stack::CallConfig config;
    config.to = b.uri();
    int out = -1;
    // b's own earlier calls came before this one: it answers the call that arrives now.
    const size_t earlier = size_t(b.events.incomingCount());
    EXPECT_EQ(a.endpoint->makeCall(config, &out), stack::Status::Success);
    EXPECT_TRUE(b.events.waitIncoming(earlier + 1));
    const int in = b.events.incomingAt(earlier);
    EXPECT_EQ(b.endpoint->answerCall(in, 200), stack::Status::Success);
    EXPECT_TRUE(seen.waitReached(out, stack::CallState::Confirmed)
                && b.events.waitReached(in, stack::CallState::Confirmed));
    return {out, in};
}

// Once the call is over: a heard b's 1000 Hz tone and b heard a's 440 Hz one.
inline void expectBothTones(Phone& a, Phone& b)
{
    const auto aHeard = a.heard();
    const auto bHeard = b.heard();
    ASSERT_GT(aHeard.size(), size_t(Phone::kRate / 2));
    ASSERT_GT(bHeard.size(), size_t(Phone::kRate / 2));
    EXPECT_GT(peakToneAmplitude(aHeard, Phone::kRate, 1000, 500), 1500.0);
    EXPECT_GT(peakToneAmplitude(bHeard, Phone::kRate, 440, 500), 1500.0);
}

// Tests whose phones share one media engine, each test with a folder of its own.
class PhoneSuite : public EngineSuite {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;
};

} // namespace stack_test
