// A call between two phones in network namespaces of their own, through Kamailio on the host's
// side of a bridge joining them: each side's RTP and SDP use its own address, and the media
// follows an address change.
#include "CallEvents.h"
#include "common/AudioProbe.h"

#include "stack/MediaEngine.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

using namespace stack;
using namespace stack_test;
using testing_support::Kamailio;

namespace {

constexpr int kRate = Phone::kRate;

// Namespaces <prefix>a and <prefix>b, each with a veth whose host end sits on the bridge
// <prefix>br. Addresses: host .1, a .2, b .3 of a /24 of our own, chosen by pid so that parallel
// runs keep apart.
class NetnsLab {
public:
    enum class Outcome { Ready, Unavailable, Failed };

    NetnsLab()
        : prefix(QStringLiteral("spm%1").arg(getpid()))
        , subnet(QStringLiteral("10.231.%1.").arg(getpid() % 250 + 1))
    {
    }
    ~NetnsLab() { cleanUp(); }

    Outcome setUp(QString* why)
    {
        if (geteuid() != 0) {
            *why = QStringLiteral("network namespaces need root");
            return Outcome::Unavailable;
        }
        ip = QStandardPaths::findExecutable(
            QStringLiteral("ip"),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
        if (ip.isEmpty()) {
            *why = QStringLiteral("no ip command (iproute2)");
            return Outcome::Unavailable;
        }
        cleanUp(); // what a killed run of the same pid left
        if (!run({QStringLiteral("netns"), QStringLiteral("add"), ns('a')}, why))
            return Outcome::Unavailable;
        const QString bridge = prefix + QStringLiteral("br");
        QList<QStringList> steps{{"netns", "add", ns('b')},
                                 {"link", "add", bridge, "type", "bridge"},
                                 {"addr", "add", address(1) + "/24", "dev", bridge},
                                 {"link", "set", bridge, "up"}};
        for (char side : {'a', 'b'}) {
            const QString host = prefix + QStringLiteral("v") + side;
            const QString inner = prefix + QStringLiteral("p") + side;
            steps += QList<QStringList>{
                {"link", "add", host, "type", "veth", "peer", "name", inner},
                {"link", "set", inner, "netns", ns(side)},
                {"link", "set", host, "master", bridge},
                {"link", "set", host, "up"},
                {"-n", ns(side), "addr", "add", address(side == 'a' ? 2 : 3) + "/24", "dev", inner},
                {"-n", ns(side), "link", "set", inner, "up"},
                {"-n", ns(side), "link", "set", "lo", "up"}};
        }
        for (const QStringList& step : steps)
            if (!run(step, why))
                return Outcome::Failed;
        return Outcome::Ready;
    }

    // Moves side a from .2 to host .n.
    bool moveA(int host, QString* why)
    {
        const QString inner = prefix + QStringLiteral("pa");
        // In this order: the last address of a subnet going takes the others along.
        return run({"-n", ns('a'), "addr", "del", address(2) + "/24", "dev", inner}, why)
            && run({"-n", ns('a'), "addr", "add", address(host) + "/24", "dev", inner}, why);
    }

    QString ns(char side) const { return prefix + QLatin1Char(side); }
    QString address(int host) const { return subnet + QString::number(host); }

private:
    bool run(const QStringList& args, QString* why) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(ip, args);
        if (process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        if (why)
            *why = QStringLiteral("ip %1: %2").arg(args.join(QLatin1Char(' ')), QString::fromUtf8(process.readAll()));
        return false;
    }
    void cleanUp()
    {
        if (ip.isEmpty())
            return;
        // Deleting a namespace takes its veth pairs along.
        run({"link", "del", prefix + QStringLiteral("br")}, nullptr);
        for (char side : {'a', 'b'})
            run({"netns", "del", ns(side)}, nullptr);
    }

    QString prefix;
    QString subnet;
    QString ip;
};

// Sockets take the namespace of the thread that makes them, and threads that of the thread that
// starts them: an endpoint made in here keeps its stack thread, and so its media, in there.
class InNamespace {
public:
    explicit InNamespace(const QString& name)
        : self(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
    {
        const int target = ::open(("/run/netns/" + name).toUtf8().constData(), O_RDONLY | O_CLOEXEC);
        entered = self >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
        if (target >= 0)
            ::close(target);
    }
    ~InNamespace()
    {
        if (entered && setns(self, CLONE_NEWNET) != 0)
            std::abort(); // the test thread must not stay in there
        if (self >= 0)
            ::close(self);
    }
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;

    bool entered = false;

private:
    int self;
};

std::unique_ptr<Endpoint> endpointIn(const QString& ns)
{
    InNamespace inside(ns);
    EXPECT_TRUE(inside.entered) << "cannot enter " << ns.toStdString();
    EndpointConfig config;
    config.timers = {500, 4000, 5000, 32000};
    auto endpoint = std::make_unique<Endpoint>(config);
    EXPECT_EQ(endpoint->start(), Status::Success);
    EXPECT_EQ(endpoint->createTransport(TransportType::Udp, TransportConfig{}), Status::Success);
    return endpoint;
}

// The SDP names this address in o= and c=, and neither loopback nor the other side.
void expectOwnAddress(const QByteArray& sdp, const QString& own, const QString& other)
{
    int origins = 0, connections = 0;
    for (const QByteArray& line : sdp.split('\n')) {
        const QString l = QString::fromUtf8(line).trimmed();
        origins += l.startsWith(QLatin1String("o=")) && l.endsWith(QStringLiteral(" IN IP4 ") + own);
        connections += l == QStringLiteral("c=IN IP4 ") + own;
    }
    EXPECT_EQ(origins, 1) << sdp.toStdString();
    EXPECT_EQ(connections, 1) << sdp.toStdString();
    EXPECT_FALSE(sdp.contains("127.0.0.1") || sdp.contains(other.toUtf8() + "\r\n")) << sdp.toStdString();
}

class NetnsCall : public EngineSuite {
protected:
    QTemporaryDir dir;
};

TEST_F(NetnsCall, EachSideOffersItsOwnAddressHearsTheOtherAndFollowsAnAddressChange)
{
    ASSERT_TRUE(dir.isValid());
    NetnsLab lab;
    QString why;
    const NetnsLab::Outcome outcome = lab.setUp(&why);
    if (outcome == NetnsLab::Outcome::Unavailable)
        GTEST_SKIP() << "no network namespaces here: " << why.toStdString();
    ASSERT_EQ(outcome, NetnsLab::Outcome::Ready) << why.toStdString();

    Kamailio kamailio({{"alice", "secret"}, {"bob", "bobpass"}});
    kamailio.setListenAddress(lab.address(1));
    ASSERT_TRUE(kamailio.start(&why)) << why.toStdString();
    auto phoneIn = [&](char side, const QString& user, const QString& password, int frequency) {
        AccountConfig cfg = account(user, password, kamailio.uri());
        cfg.proxies = {kamailio.uri() + QStringLiteral(";lr")};
        return std::make_unique<Phone>(*engine, dir.path(), frequency, endpointIn(lab.ns(side)), cfg);
    };
    auto alice = phoneIn('a', "alice", "secret", 440);
    auto bob = phoneIn('b', "bob", "bobpass", 1000);
    const QString aliceAddress = lab.address(2), bobAddress = lab.address(3);

    CallConfig config;
    config.to = kamailio.uri("bob");
    int a = -1;
    ASSERT_EQ(alice->endpoint->makeCall(config, &a), Status::Success);
    ASSERT_TRUE(bob->events.waitIncoming());
    const int b = bob->events.firstIncoming();
    ASSERT_EQ(bob->endpoint->answerCall(b, 200), Status::Success);
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Confirmed) && bob->events.waitReached(b, CallState::Confirmed));
    runFor(1500, {});
    expectOwnAddress(bob->events.info(b).remoteOffer, aliceAddress, bobAddress);

    // Bob's own SDP reaches Alice in his hold offer.
    const QRegularExpression ack(QStringLiteral("method=ACK .*callid=")
                                 + QRegularExpression::escape(alice->events.info(a).callId));
    const auto acks = [&] { return kamailio.trace().filter(ack).size(); };
    const qsizetype acksBefore = acks();
    ASSERT_EQ(bob->endpoint->holdCall(b), Status::Success);
    ASSERT_TRUE(alice->events.waitFor(
        [&](const CallSeen& s) { return s.info(a).mediaStatus == MediaStatus::RemoteHold; }, kCallWaitMs));
    expectOwnAddress(alice->events.info(a).remoteOffer, bobAddress, aliceAddress);
    ASSERT_EQ(bob->endpoint->resumeCall(b), Status::Success);
    ASSERT_TRUE(alice->events.waitFor([&](const CallSeen& s) { return s.info(a).mediaStatus == MediaStatus::Active; },
                                      kCallWaitMs));
    // The resume's ACK reaches Alice only while she still has her first address.
    ASSERT_TRUE(waitUntil([&] { return acks() >= acksBefore + 2; }, kCallWaitMs));

    // Alice's address changes; her media moves and Bob is offered the new one.
    const QString moved = lab.address(12);
    ASSERT_TRUE(lab.moveA(12, &why)) << why.toStdString();
    ASSERT_EQ(alice->endpoint->rebindCallMedia(a), Status::Success);
    ASSERT_TRUE(bob->events.waitFor(
        [&](const CallSeen& s) { return s.info(b).remoteOffer.contains("c=IN IP4 " + moved.toUtf8()); }, kCallWaitMs));
    expectOwnAddress(bob->events.info(b).remoteOffer, moved, bobAddress);
    const quint64 bobHad = bob->endpoint->callStatistics(b).rxPackets;
    const quint64 aliceHad = alice->endpoint->callStatistics(a).rxPackets;
    runFor(1500, {});
    EXPECT_GT(bob->endpoint->callStatistics(b).rxPackets, bobHad + 40);
    EXPECT_GT(alice->endpoint->callStatistics(a).rxPackets, aliceHad + 40);

    ASSERT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    ASSERT_TRUE(bob->events.waitReached(b, CallState::Disconnected)
                && alice->events.waitReached(a, CallState::Disconnected));
    const auto aliceHeard = alice->heard();
    const auto bobHeard = bob->heard();
    EXPECT_GT(peakToneAmplitude(aliceHeard, kRate, 1000, 500), 1500.0);
    EXPECT_GT(peakToneAmplitude(bobHeard, kRate, 440, 500), 1500.0);
}

} // namespace
