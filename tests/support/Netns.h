#pragma once
// Two network namespaces joined by a bridge on the host's side, for tests whose behaviour
// depends on real addresses: loopback hides which address a socket and its SDP use.
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

namespace testing_support {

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

    // A second link of side a, a stand-in for a VPN tunnel: a veth whose inner end
    // tunnelInterface() has tunnelAddress(2) and whose host end has tunnelAddress(1), with the
    // route to `host` (an address on the host's side) through it.
    bool addTunnel(const QString& host, QString* why)
    {
        const QString outer = prefix + QStringLiteral("t");
        const QList<QStringList> steps{
            {"link", "add", outer, "type", "veth", "peer", "name", tunnelInterface()},
            {"link", "set", tunnelInterface(), "netns", ns('a')},
            {"addr", "add", tunnelAddress(1) + "/24", "dev", outer},
            {"link", "set", outer, "up"},
            {"-n", ns('a'), "addr", "add", tunnelAddress(2) + "/24", "dev", tunnelInterface()},
            {"-n", ns('a'), "link", "set", tunnelInterface(), "up"},
            {"-n", ns('a'), "route", "add", host + "/32", "via", tunnelAddress(1), "dev", tunnelInterface()}};
        for (const QStringList& step : steps)
            if (!run(step, why))
                return false;
        return true;
    }
    // The tunnel's inner end moves from .2 to .n; the route to `host` through it is made again.
    bool moveTunnel(int hostPart, const QString& host, QString* why)
    {
        // In this order, as in moveA; the route goes with the old address and comes back.
        return run({"-n", ns('a'), "addr", "del", tunnelAddress(2) + "/24", "dev", tunnelInterface()}, why)
            && run({"-n", ns('a'), "addr", "add", tunnelAddress(hostPart) + "/24", "dev", tunnelInterface()}, why)
            && run({"-n", ns('a'), "route", "replace", host + "/32", "via", tunnelAddress(1), "dev", tunnelInterface()},
                   why);
    }
    QString tunnelInterface() const { return prefix + QStringLiteral("tun"); }
    QString tunnelAddress(int host) const
    {
        return QStringLiteral("10.232.%1.").arg(getpid() % 250 + 1) + QString::number(host);
    }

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
        // A deleted namespace takes its veth pairs along only once the kernel frees it, which
        // may be after the next lab of this process wants their names: they go first.
        run({"link", "del", prefix + QStringLiteral("br")}, nullptr);
        run({"link", "del", prefix + QStringLiteral("t")}, nullptr);
        for (char side : {'a', 'b'}) {
            run({"link", "del", prefix + QStringLiteral("v") + side}, nullptr);
            run({"netns", "del", ns(side)}, nullptr);
        }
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

} // namespace testing_support
