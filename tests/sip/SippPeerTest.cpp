// The SIPp peers' ports: a port held for a peer is nobody else's until that peer binds it, and a
// peer's start is seen in the kernel's tables, without a probe binding the port under it.
#include "support/SipServers.h"

#include <QTcpServer>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {

using testing_support::HeldPort;
using testing_support::portBound;
using testing_support::portFree;
using testing_support::Sipp;

TEST(SippPeerPorts, AHeldPortIsNobodyElsesButTheSippStartedOnIt)
{
    const HeldPort held;
    ASSERT_GT(held.port(), 0);
    EXPECT_FALSE(portFree(held.port()));
    // Twice: the port is held again after each peer, as between the cases of a table.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            Sipp peer(QStringLiteral("message_silent.xml"));
            peer.choosePort(held.port());
            QString error;
            ASSERT_TRUE(peer.start(&error)) << error.toStdString();
            EXPECT_TRUE(portBound(held.port(), QHostAddress::LocalHost, false));
        }
        EXPECT_FALSE(portFree(held.port())) << "not held again once the peer is gone";
    }
}

TEST(SippPeerPorts, ABoundPortIsReadFromTheKernelsTablesByAddressAndProtocol)
{
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
    const int port = udp.localPort();
    EXPECT_TRUE(portBound(port, QHostAddress::LocalHost, false));
    EXPECT_FALSE(portBound(port, QHostAddress::LocalHost, true)) << "UDP only";
    EXPECT_FALSE(portBound(port, QHostAddress(QStringLiteral("127.0.0.2")), false)) << "another address";
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::Any, 0));
    EXPECT_TRUE(portBound(tcp.serverPort(), QHostAddress::LocalHost, true)) << "listening on every address";
    udp.close();
    EXPECT_FALSE(portBound(port, QHostAddress::LocalHost, false));
}

} // namespace
