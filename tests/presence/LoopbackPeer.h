#pragma once
// A stack endpoint on 127.0.0.1 with one account that registers nowhere, for the presence tests
// that talk to a peer directly. Waits spin the main thread's events.
#include "stack/Endpoint.h"
#include "support/SipServers.h"

#include <QCoreApplication>
#include <QMutex>
#include <gtest/gtest.h>
#include <optional>

namespace presence_loopback {

// Polls with the main thread's events delivered.
inline bool spinUntil(const std::function<bool()>& pred, int timeoutMs)
{
    return testing_support::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return pred();
        },
        timeoutMs);
}

// An endpoint on 127.0.0.1 with one account that registers nowhere.
struct Peer {
    explicit Peer(const QString& user)
    {
        EXPECT_EQ(endpoint.start(), stack::Status::Success);
        stack::TransportConfig udp;
        udp.boundAddress = QStringLiteral("127.0.0.1");
        stack::TransportInfo info;
        EXPECT_EQ(endpoint.createTransport(stack::TransportType::Udp, udp, &info), stack::Status::Success);
        port = info.port;
        stack::AccountConfig cfg;
        cfg.id = QStringLiteral("sip:%1@127.0.0.1").arg(user);
        cfg.registerOnAdd = false;
        EXPECT_EQ(endpoint.addAccount(cfg, true, &account), stack::Status::Success);
    }
    ~Peer() { endpoint.destroy(stack::DestroyMode::SendUnregistrations); }
    QString address(const QString& user) const { return QStringLiteral("%1@127.0.0.1:%2").arg(user).arg(port); }

    // An OPTIONS to the other peer: the Contact of its answer.
    QString askOptions(const QString& to, const QString& callId = {})
    {
        stack::PagerRequest request;
        request.account = account;
        request.method = QStringLiteral("OPTIONS");
        request.to = QStringLiteral("sip:") + to;
        request.callId = callId;
        QMutex lock;
        std::optional<stack::PagerOutcome> outcome;
        EXPECT_EQ(endpoint.sendRequest(request,
                                       [&](const stack::PagerOutcome& o) {
                                           QMutexLocker locker(&lock);
                                           outcome = o;
                                       }),
                  stack::Status::Success);
        EXPECT_TRUE(spinUntil(
            [&] {
                QMutexLocker locker(&lock);
                return outcome.has_value();
            },
            10000));
        QMutexLocker locker(&lock);
        EXPECT_TRUE(outcome && outcome->statusCode == 200);
        return outcome ? stack::headerValue(outcome->headers, QStringLiteral("Contact")) : QString();
    }

    stack::Endpoint endpoint;
    int port = 0;
    int account = -1;
};

} // namespace presence_loopback
