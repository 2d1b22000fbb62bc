/*
 * Gives SIP stack tests an event-recording listener, ready endpoints and accounts. A test builds
 * an endpoint, adds an account to it, triggers something and then waits on Recorder or Outcomes
 * until the stack has reported it. Callbacks append to the recorders while the test reads copies
 * or evaluates conditions on the recorded state. The setup helpers check with EXPECT, so a failed
 * step marks the test as failed but still returns to the caller.
 */
#pragma once
#include "stack/Endpoint.h"
#include "support/EventRecorder.h"
#include "support/Netns.h"
#include "support/SipServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace stack_test {

// Records what the endpoint reports; the test thread waits on it.
class Recorder : public stack::EndpointListener {
public:
    // Entries are appended in order of arrival and not removed here, so counts only grow and the
    // waits can test for "at least". The int beside each registration is the account index.
    struct Seen {
        std::vector<std::pair<int, stack::RegistrationInfo>> registrations;
        std::vector<stack::IncomingMessage> messages;
        std::vector<stack::IncomingRequest> notifies;
    };

    void onRegistrationState(int account, const stack::RegistrationInfo& info) override
    {
        seen.record([&](Seen& s) { s.registrations.emplace_back(account, info); });
    }
    void onIncomingMessage(const stack::IncomingMessage& message) override
    {
        seen.record([&](Seen& s) { s.messages.push_back(message); });
    }
    int onOutOfDialogNotify(const stack::IncomingRequest& request) override
    {
        seen.record([&](Seen& s) { s.notifies.push_back(request); });
        // 481 is SIP's answer for a call or transaction that does not exist, which fits a NOTIFY
        // outside any dialog.
        return 481;
    }

    // Each call returns a fresh copy, so take begin and end from one stored result, not from two
    // calls.
    std::vector<std::pair<int, stack::RegistrationInfo>> regs() const { return seen.snapshot().registrations; }
    std::vector<stack::IncomingMessage> msgs() const { return seen.snapshot().messages; }
    std::vector<stack::IncomingRequest> unsolicited() const { return seen.snapshot().notifies; }
    int regCount(int statusCode) const
    {
        return seen.read([&](const Seen& s) { return countOf(s, statusCode); });
    }
    // Until at least count registration answers of that code came.
    [[nodiscard]] bool waitRegistrations(int statusCode, int count, int timeoutMs) const
    {
        // Counts from the start of the recording, not from this call: with one 200 already seen,
        // waiting for the next one needs a count of 2.
        return seen.waitFor([&](const Seen& s) { return countOf(s, statusCode) >= count; }, timeoutMs);
    }
    // Until at least count registration answers of any code came.
    [[nodiscard]] bool waitAnyRegistrations(size_t count, int timeoutMs) const
    {
        return seen.waitFor([&](const Seen& s) { return s.registrations.size() >= count; }, timeoutMs);
    }
    // Until one of the registration answers after the first `after` came with that code and expiry.
    [[nodiscard]] bool waitAnswerAfter(size_t after, int statusCode, int expires, int timeoutMs) const
    {
        // Take the number of registrations before triggering the change and pass it as after: with
        // 2, only the third answer onwards can match. The min keeps the start inside the list when
        // fewer answers have come, leaving an empty range and the wait going on.
        return seen.waitFor(
            [&](const Seen& s) {
                return std::any_of(
                    s.registrations.begin() + long(std::min(after, s.registrations.size())), s.registrations.end(),
                    [&](const auto& r) { return r.second.statusCode == statusCode && r.second.expires == expires; });
            },
            timeoutMs);
    }
    [[nodiscard]] bool waitMessages(size_t count, int timeoutMs) const
    {
        return seen.waitFor([&](const Seen& s) { return s.messages.size() >= count; }, timeoutMs);
    }

private:
    // Counts the answers of all accounts together; regCount and waitRegistrations share it so that
    // both mean the same number.
    static int countOf(const Seen& s, int statusCode)
    {
        return int(std::count_if(s.registrations.begin(), s.registrations.end(),
                                 [&](const auto& r) { return r.second.statusCode == statusCode; }));
    }
    testing_support::EventRecorder<Seen> seen;
};

// Collects pager outcomes from the stack thread.
struct Outcomes {
    testing_support::EventLog<stack::PagerOutcome> log;
    std::function<void(const stack::PagerOutcome&)> sink()
    {
        // The callback holds this object's address, so the Outcomes must stay in place and outlive
        // whatever may still call it.
        return [this](const stack::PagerOutcome& o) { log.push(o); };
    }
    size_t size() const { return log.size(); }
    stack::PagerOutcome at(size_t i) const
    {
        // Throws std::out_of_range for an outcome that has not come yet; wait for i + 1 outcomes
        // first.
        return log.read([&](const std::vector<stack::PagerOutcome>& l) { return l.at(i); });
    }
    [[nodiscard]] bool waitCount(size_t count, int timeoutMs) const { return log.waitForCount(count, timeoutMs); }
};

inline std::unique_ptr<stack::Endpoint> makeEndpoint(stack::EndpointConfig config = {}, int* udpPort = nullptr)
{
    // These three replace whatever the caller's config held, while its other settings are kept.
    config.timers.t1Ms = 500;
    config.timers.t2Ms = 4000;
    config.timers.t4Ms = 5000;
    auto endpoint = std::make_unique<stack::Endpoint>(config);
    EXPECT_EQ(endpoint->start(), stack::Status::Success);
    stack::TransportConfig udp;
    udp.boundAddress = QStringLiteral("127.0.0.1");
    stack::TransportInfo info;
    EXPECT_EQ(endpoint->createTransport(stack::TransportType::Udp, udp, &info), stack::Status::Success);
    // The transport is created without asking for a port here, so the one in use is known only
    // from info.
    if (udpPort)
        *udpPort = info.port;
    return endpoint;
}

// An endpoint whose stack thread, and so every socket it opens, lives in the namespace.
inline std::unique_ptr<stack::Endpoint> endpointIn(const QString& ns, stack::EndpointConfig config = {})
{
    // On Linux a new thread inherits the network namespace of the thread that creates it, so the
    // namespace must be entered before start().
    testing_support::InNamespace inside(ns);
    EXPECT_TRUE(inside.entered) << "cannot enter " << ns.toStdString();
    // Sets all four timers, so the caller's timers have no effect. Unlike makeEndpoint, the
    // transport below is not given the loopback address.
    config.timers = {500, 4000, 5000, 32000};
    auto endpoint = std::make_unique<stack::Endpoint>(config);
    EXPECT_EQ(endpoint->start(), stack::Status::Success);
    EXPECT_EQ(endpoint->createTransport(stack::TransportType::Udp, stack::TransportConfig{}), stack::Status::Success);
    return endpoint;
}

// An account that does not register, for requests straight to a peer.
inline int addPlainAccount(stack::Endpoint& endpoint, const QString& user = QStringLiteral("alice"))
{
    stack::AccountConfig cfg;
    cfg.id = QStringLiteral("sip:%1@127.0.0.1").arg(user);
    // Stays -1 if the account is refused, as in registeredAccount.
    int index = -1;
    EXPECT_EQ(endpoint.addAccount(cfg, true, &index), stack::Status::Success);
    return index;
}

// Only fills in the settings; registration starts when registeredAccount adds the account and
// renews it.
inline stack::AccountConfig account(const QString& user, const QString& password, const QString& registrar)
{
    stack::AccountConfig cfg;
    cfg.id = QStringLiteral("sip:%1@127.0.0.1").arg(user);
    cfg.registrarUri = registrar;
    cfg.credentials = {stack::Credential{QStringLiteral("*"), QStringLiteral("Digest"), user, password}};
    return cfg;
}

// Adds the account as the endpoint's default and registers it: its index, once the registrar
// granted the first registration.
inline int registeredAccount(stack::Endpoint& endpoint, const Recorder& events, const stack::AccountConfig& cfg)
{
    int index = -1;
    EXPECT_EQ(endpoint.addAccount(cfg, true, &index), stack::Status::Success);
    EXPECT_EQ(endpoint.setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    // Any account's 200 satisfies this wait, so events must be this endpoint's listener and must
    // not have recorded a 200 before.
    EXPECT_TRUE(events.waitRegistrations(200, 1, 20000)) << cfg.id.toStdString() << " is not registered";
    return index;
}

} // namespace stack_test
