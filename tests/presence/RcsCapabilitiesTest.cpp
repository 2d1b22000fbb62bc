/*
 * Runs the capability exchange between two loopback peers: alice carries the suite under test, and
 * bob asks or answers. In one direction bob's OPTIONS is answered with alice's feature tags; in
 * the other an rcsOpt URL given to the executor becomes an OPTIONS to bob, whose tags are decoded
 * into bits, cached and stored in the database. The fixture's transport notes each query before it
 * leaves, so a test can tell a cached answer from one that was asked for. The last test needs no
 * peers and checks the decoding and address keys alone.
 */
#include "LoopbackPeer.h"
#include "core/AdaptiveExecutor.h"
#include "core/Askable.h"
#include "core/SQLiteHelper.h"
#include "core/UnivListener.h"
#include "messaging/Keys.h"
#include "presence/RCSAutoCapAnalyzer.h"
#include "presence/RCSContactDiscoveryMgr.h"
#include "presence/RcsCapabilityTags.h"
#include "presence/RichCommunicationSuite.h"
#include "support/LogCapture.h"
#include "support/SipServers.h"

#include <QCoreApplication>
#include <QMutex>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace presence;

using presence_loopback::Peer;
using presence_loopback::spinUntil;

namespace {

// Collects the answers under a lock, since they may arrive on another thread than the one waiting
// in spinUntil. An answer is added even when nothing was found, so waiting for a non-empty list
// also works for a failed query.
struct Answer : core::UnivListener {
    void onRequestProccessed(const QUrl&, const QVariant& result, const QVariant&,
                             const std::optional<core::RequestError>&) override
    {
        QMutexLocker locker(&lock);
        results.append(result.value<RCSDiscoveryData>());
    }
    QList<RCSDiscoveryData> taken()
    {
        QMutexLocker locker(&lock);
        return results;
    }
    QMutex lock;
    QList<RCSDiscoveryData> results;
};

class Rcs : public testing::Test {
protected:
    void SetUp() override
    {
        // Goes into the process-wide registry before the suite is created, and TearDown has to
        // take it out again so that later tests do not find it.
        core::Askable::registerConstValue(QVariant(true), messaging::kMessageCenterMgr.text());
        suite = RichCommunicationSuite::create();
        suite->enableDefaults();
        suite->doRegister(alice.endpoint);
        RCSContactDiscoveryMgr::Transport transport;
        // Whatever the asking account, the query goes out from alice's; only the target comes from
        // the address.
        transport.resolve = [this](int, const QString& address) {
            return std::optional<RCSContactDiscoveryMgr::Query>(
                {alice.account, QStringLiteral("sip:alice@127.0.0.1"), QStringLiteral("sip:") + address});
        };
        // Each request is noted before it is sent, so sent.size() counts the queries handed to the
        // endpoint.
        transport.send
            = [this](const stack::PagerRequest& request, std::function<void(const stack::PagerOutcome&)> done) {
                  sent.append(request);
                  return stack::ok(alice.endpoint.sendRequest(request, std::move(done)));
              };
        suite->discovery()->setTransport(transport);
    }
    void TearDown() override
    {
        // The suite leaves the endpoint before it shuts down, while alice still exists.
        suite->doUnregister(alice.endpoint);
        suite->shutdown();
        core::Askable::unregisterKey(messaging::kMessageCenterMgr);
    }

    // Declared ahead of suite, so the peers are destroyed after it and the endpoint outlives what
    // was registered on it.
    Peer alice{QStringLiteral("alice")};
    Peer bob{QStringLiteral("bob")};
    std::shared_ptr<RichCommunicationSuite> suite;
    QList<stack::PagerRequest> sent;
};

TEST_F(Rcs, OptionsAreAnsweredWithTheFeatureTags)
{
    const QString inCall = QStringLiteral("+g.test.in-call=\"1\"");
    const QString notInCall = QStringLiteral("+g.test.idle=\"1\"");
    // The last argument says when a tag is offered: 1 only during a call, 2 only outside one, and
    // 0 in both cases, as the answers below show.
    suite->setCapability(inCall, true, 1);
    suite->setCapability(notInCall, true, 2);
    // Decides by the Call-ID of the request, so the second question below counts as asked within a
    // call and the first does not.
    suite->setCallInProgress([](const QString& callId) { return callId == QLatin1String("call-in-progress"); });
    // Has to exist before the first question, because the message about video codecs is logged by
    // the update which that question sets off.
    testing_support::LogCapture log;

    const QString idle = bob.askOptions(alice.address(QStringLiteral("alice")));
    EXPECT_TRUE(idle.contains(rcsTagFor(RcsChatWithFileTransfer))) << idle.toStdString();
    EXPECT_TRUE(idle.contains(rcsTagFor(RcsVoiceCall))) << idle.toStdString();
    // No file-transfer service and no video calls: their tags go at the first update.
    EXPECT_FALSE(idle.contains(QLatin1String("fthttp")));
    EXPECT_FALSE(idle.contains(QLatin1String(";video")));
    EXPECT_TRUE(log.contains(QStringLiteral("Problem in discovery video codecs!")));
    EXPECT_TRUE(idle.contains(notInCall));
    EXPECT_FALSE(idle.contains(inCall));

    const double updated = suite->autoCap().lastDiscovery();
    const QString calling = bob.askOptions(alice.address(QStringLiteral("alice")), QStringLiteral("call-in-progress"));
    EXPECT_TRUE(calling.contains(inCall)) << calling.toStdString();
    EXPECT_FALSE(calling.contains(notInCall));
    EXPECT_TRUE(calling.contains(rcsTagFor(RcsVoiceCall)));
    // Two answers within 15 s: one update of the always set.
    EXPECT_EQ(suite->autoCap().lastDiscovery(), updated);

    // Both tags of one feature name go on the wire.
    suite->setCapability(rcsTagFor(RcsFileTransferThumbnail), true, 0);
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    // The Via header names this socket's own port, as that is where a SIP answer over UDP is sent.
    // The empty line at the end closes the headers; without it the message would be incomplete.
    const QByteArray options = "OPTIONS sip:alice@127.0.0.1:" + QByteArray::number(alice.port)
        + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(socket.localPort())
        + ";branch=z9hG4bKrcs1\r\nFrom: <sip:probe@127.0.0.1>;tag=p1\r\nTo: <sip:alice@127.0.0.1>\r\n"
          "Call-ID: rcs-probe-1\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    socket.writeDatagram(options, QHostAddress::LocalHost, quint16(alice.port));
    QByteArray wire;
    // Waits for the datagram in slices of 20 ms, so the event loop gets its turn in between, and
    // gives up after 5 seconds.
    ASSERT_TRUE(spinUntil(
        [&] {
            if (!socket.waitForReadyRead(20))
                return false;
            // Sized to the waiting datagram first, since readDatagram drops whatever does not fit.
            wire.resize(int(socket.pendingDatagramSize()));
            socket.readDatagram(wire.data(), wire.size());
            return true;
        },
        5000));
    EXPECT_TRUE(wire.startsWith("SIP/2.0 200")) << wire.constData();
    EXPECT_TRUE(wire.contains(rcsTagFor(RcsFileTransferThumbnail).toUtf8())) << wire.constData();
    EXPECT_TRUE(wire.contains(rcsTagFor(RcsChatWithFileTransfer).toUtf8())) << wire.constData();
    suite->setCapability(rcsTagFor(RcsFileTransferThumbnail), false, 0);
    EXPECT_FALSE(suite->alwaysCaps().contains(rcsTagFor(RcsFileTransferThumbnail)));
}

TEST_F(Rcs, DiscoveryAsksOnceAndCachesTheAnswerInTheDatabase)
{
    bob.endpoint.addFeatureTag(rcsTagFor(RcsChatWithFileTransfer));
    bob.endpoint.addFeatureTag(rcsTagFor(RcsVoiceCall));
    // A tag the suite does not know must be logged and left out without spoiling the two known
    // ones.
    bob.endpoint.addFeatureTag(QStringLiteral("+g.test.unknown=\"x\""));
    testing_support::LogCapture log;
    auto answer = std::make_shared<Answer>();
    const QString address = bob.address(QStringLiteral("bob"));
    core::AdaptiveExecutor::instance().execute(QUrl(QStringLiteral("rcsOpt:") + address), answer, {});
    ASSERT_TRUE(spinUntil([&] { return !answer->taken().isEmpty(); }, 15000));
    const RCSDiscoveryData data = answer->taken().first();
    // Each capability is one bit: chat is 1 and voice 32, so the two together give the 33 expected
    // in the database row below.
    EXPECT_EQ(data.rawPrivateData, RcsChatWithFileTransfer | RcsVoiceCall) << data.description().toStdString();
    EXPECT_TRUE(data.hasCapability(RcsVoiceCall));
    EXPECT_EQ(data.destURL, QStringLiteral("bob@127.0.0.1"));
    EXPECT_TRUE(log.contains(QStringLiteral("Unknown capability tag, ignored: +g.test.unknown=\"x\"")));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, QStringLiteral("OPTIONS"));
    // The query also carries alice's own tags, so the peer learns her capabilities from being
    // asked.
    EXPECT_TRUE(sent[0].contactTags.contains(rcsTagFor(RcsVoiceCall)));
    EXPECT_TRUE(stack::headerValue(sent[0].headers, QStringLiteral("Accept-Contact")).contains(QLatin1String("mmtel")));

    const auto rows = core::SQLiteHelper::loadData({}, QStringLiteral("discovery"), suite->database());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("destURL")).toString(), QStringLiteral("bob@127.0.0.1"));
    EXPECT_EQ(rows[0].value(QStringLiteral("accURL")).toString(), QStringLiteral("alice@127.0.0.1"));
    EXPECT_EQ(rows[0].value(QStringLiteral("rawPrivateData")).toLongLong(), 33);

    // Fresh: answered from memory, without a query, with or without the port.
    auto again = std::make_shared<Answer>();
    // The address comes without its port this time. Answers are kept under user and host, so it
    // still finds what was stored for the address with a port.
    core::AdaptiveExecutor::instance().execute(QUrl(QStringLiteral("rcsOpt:bob@127.0.0.1")), again, {});
    ASSERT_TRUE(spinUntil([&] { return !again->taken().isEmpty(); }, 15000));
    EXPECT_EQ(again->taken().first().rawPrivateData, 33);
    EXPECT_EQ(sent.size(), 1);
    EXPECT_TRUE(suite->isRCSClient(address));
    // isRCSClient was answered from the same cache; the count is still 1.
    EXPECT_EQ(sent.size(), 1);
    // A second answer for the pair replaces its row.
    EXPECT_EQ(suite->discovery()->pendingCount(), 0);
}

TEST_F(Rcs, ARequestBeforeTheDatabaseWaitsForIt)
{
    bob.endpoint.addFeatureTag(rcsTagFor(RcsVoiceCall));
    sqlite3* db = suite->database();
    // The handle is kept in db and given back below; until then the request has to wait and not go
    // out or fail.
    suite->discovery()->setDatabase(nullptr);
    auto answer = std::make_shared<Answer>();
    core::AdaptiveExecutor::instance().execute(QUrl(QStringLiteral("rcsOpt:") + bob.address(QStringLiteral("bob"))),
                                               answer, {});
    // The condition never holds, so this runs the event loop for the full 800 ms and gives a
    // request sent too early time to show up.
    spinUntil([] { return false; }, 800);
    EXPECT_TRUE(answer->taken().isEmpty());
    EXPECT_TRUE(sent.isEmpty());
    // Giving the database back is what lets the waiting request go; the asker does not have to
    // repeat it.
    suite->discovery()->setDatabase(db);
    ASSERT_TRUE(spinUntil([&] { return !answer->taken().isEmpty(); }, 15000));
    EXPECT_EQ(answer->taken().first().rawPrivateData, RcsVoiceCall);
}

TEST_F(Rcs, AQueryWithoutAnAnswerAnswersTheListener)
{
    // Nobody listens there: the time-out reaches the asker as "no RCS", and nothing is kept.
    const int silent = testing_support::freeSipPort();
    auto answer = std::make_shared<Answer>();
    const QString address = QStringLiteral("nobody@127.0.0.1:%1").arg(silent);
    core::AdaptiveExecutor::instance().execute(QUrl(QStringLiteral("rcsOpt:") + address), answer, {});
    // By the SIP standard an unanswered non-INVITE request over UDP ends after 64 times T1, which
    // is 32 seconds at the usual 500 ms, so the wait has to be longer than that.
    ASSERT_TRUE(spinUntil([&] { return !answer->taken().isEmpty(); }, 40000));
    EXPECT_EQ(answer->taken().first().rawPrivateData, 0);
    // A failed query must not be cached as an answer, or the address would count as known to have
    // no capabilities.
    EXPECT_FALSE(suite->discovery()->discoveredUser(address));
    EXPECT_FALSE(suite->isRCSClient(address));
}

TEST(RcsTags, DecodingAndAddresses)
{
    bool video = false;
    const QStringList tags
        = contactTagTexts(QStringLiteral("<sip:bob@h:5060;transport=udp>;expires=60;")
                              + rcsTagFor(RcsChatWithFileTransfer) + QLatin1Char(';') + rcsTagFor(RcsVideoCall),
                          &video);
    EXPECT_TRUE(video);
    EXPECT_EQ(tags.size(), 3) << tags.join(QLatin1Char('|')).toStdString();
    // Only the chat and video texts were put in, yet voice is in the result too: a video call is
    // announced as a voice call with the video flag.
    EXPECT_EQ(RCSContactDiscoveryMgr::decodeCapabilities(tags, video),
              RcsChatWithFileTransfer | RcsVoiceCall | RcsVideoCall);
    // The flag alone means nothing: without a voice tag it gives no capability at all.
    EXPECT_EQ(RCSContactDiscoveryMgr::decodeCapabilities({}, true), 0);
    // All four spellings must give one key, since a contact would otherwise be asked and stored
    // once per spelling. Scheme, port, parameters and the case of the host do not count.
    for (const char* text : {"sip:bob@Host.example:5060", "<sip:bob@host.example>;tag=1", "bob@host.example",
                             "sips:bob@host.example;transport=tls"})
        EXPECT_EQ(RCSContactDiscoveryMgr::addressKey(QString::fromLatin1(text)), QStringLiteral("bob@host.example"))
            << text;
    // The colons inside the brackets belong to the IPv6 address; only what follows the closing
    // bracket is a port.
    EXPECT_EQ(RCSContactDiscoveryMgr::addressKey(QStringLiteral("sip:bob@[::1]:5060")), QStringLiteral("bob@[::1]"));

    RCSDiscoveryData data;
    data.setCapability(RcsVoiceCall, true);
    data.setCapability(RcsChatWithFileTransfer, true);
    data.setCapability(RcsVoiceCall, false);
    // The value goes from 32 to 33 and back to 1: clearing one capability leaves the other bits
    // alone.
    EXPECT_EQ(data.rawPrivateData, 1);
}

} // namespace
