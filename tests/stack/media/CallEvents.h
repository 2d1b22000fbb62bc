#pragma once
// What a phone's listener sees of its calls, for the call tests.
#include "common/StackFixture.h"
#include "stack/CallTypes.h"
#include "support/EventRecorder.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <map>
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
            s.last[call] = info;
        });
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

} // namespace stack_test
