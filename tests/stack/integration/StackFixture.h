/*
 * Gives the stack tests a listener that records, a collector for message outcomes, and builders
 * for an endpoint and an account on loopback. The endpoint calls in from its own thread and the
 * entries are appended under a mutex; the test thread reads copies taken under the same mutex. A
 * recorder or collector has to outlive the endpoint that reports to it, or be left alone by it
 * after destroy.
 */
#pragma once
#include "stack/Endpoint.h"
#include "support/SipServers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace stack_test {

// Records what the endpoint reports; read from the test thread.
class Recorder : public stack::EndpointListener {
public:
    void onRegistrationState(int account, const stack::RegistrationInfo& info) override
    {
        std::lock_guard lock(mutex);
        registrations.emplace_back(account, info);
    }
    void onIncomingMessage(const stack::IncomingMessage& message) override
    {
        std::lock_guard lock(mutex);
        messages.push_back(message);
    }
    int onOutOfDialogNotify(const stack::IncomingRequest& request) override
    {
        std::lock_guard lock(mutex);
        notifies.push_back(request);
        // 481 is SIP's code for a call or transaction that does not exist, which suits a NOTIFY
        // that belongs to no subscription.
        return 481;
    }

    std::vector<std::pair<int, stack::RegistrationInfo>> regs()
    {
        std::lock_guard lock(mutex);
        return registrations;
    }
    std::vector<stack::IncomingMessage> msgs()
    {
        std::lock_guard lock(mutex);
        return messages;
    }
    std::vector<stack::IncomingRequest> unsolicited()
    {
        std::lock_guard lock(mutex);
        return notifies;
    }
    // Counts under a single lock, so the result is one moment's state; a code that was never
    // reported gives 0.
    int regCount(int statusCode)
    {
        std::lock_guard lock(mutex);
        int n = 0;
        for (auto& r : registrations)
            n += r.second.statusCode == statusCode;
        return n;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<int, stack::RegistrationInfo>> registrations;
    std::vector<stack::IncomingMessage> messages;
    std::vector<stack::IncomingRequest> notifies;
};

// Collects pager outcomes from the stack thread.
struct Outcomes {
    std::mutex mutex;
    std::vector<stack::PagerOutcome> list;
    // The returned function holds a pointer to this object, so the object must live for as long as
    // the endpoint may still report.
    std::function<void(const stack::PagerOutcome&)> sink()
    {
        return [this](const stack::PagerOutcome& o) {
            std::lock_guard lock(mutex);
            list.push_back(o);
        };
    }
    size_t size()
    {
        std::lock_guard lock(mutex);
        return list.size();
    }
    // Throws std::out_of_range when outcome i has not arrived yet, so wait for it first.
    stack::PagerOutcome at(size_t i)
    {
        std::lock_guard lock(mutex);
        return list.at(i);
    }
};

inline std::unique_ptr<stack::Endpoint> makeEndpoint(stack::EndpointConfig config = {}, int* udpPort = nullptr)
{
    // Replaces whatever timers the caller set, so the tests share one timing; the other settings
    // are kept.
    config.timers = {500, 4000, 5000, 32000};
    auto endpoint = std::make_unique<stack::Endpoint>(config);
    EXPECT_EQ(endpoint->start(), stack::Status::Success);
    stack::TransportConfig udp;
    udp.boundAddress = QStringLiteral("127.0.0.1");
    stack::TransportInfo info;
    EXPECT_EQ(endpoint->createTransport(stack::TransportType::Udp, udp, &info), stack::Status::Success);
    // No port is asked for above, so a caller who needs it gets the one in use from here. The
    // pointer may be null.
    if (udpPort)
        *udpPort = info.port;
    return endpoint;
}

inline stack::AccountConfig account(const QString& user, const QString& password, const QString& registrar)
{
    stack::AccountConfig cfg;
    cfg.id = QStringLiteral("sip:%1@127.0.0.1").arg(user);
    cfg.registrarUri = registrar;
    // The realm * fits any challenge; a test that needs a certain realm overwrites it.
    cfg.credentials = {stack::Credential{QStringLiteral("*"), QStringLiteral("Digest"), user, password}};
    return cfg;
}

} // namespace stack_test
