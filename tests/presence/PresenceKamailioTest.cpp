/*
 * Runs presence end to end: phones register with a Kamailio server, publish their status,
 * subscribe to one another and decide about their watchers. Notifications arrive some time after
 * the call that causes them, so the tests poll what a phone has seen through spinUntil with a time
 * limit. Where something must not happen, they wait a short fixed time and then look. Phones have
 * to be registered before a test relies on them, and the order of subscribing and publishing
 * decides whether a status arrives as a first report or as a change. The last two tests go past
 * the server and send handwritten SIP to a phone's UDP port.
 */
#include "PresencePhone.h"

#include "presence/PresenceAccount.h"
#include "presence/PresenceStatus.h"
#include "stack/PresenceDocument.h"

#include <QFile>

#include <QUdpSocket>
#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace presence_test;
using testing_support::Kamailio;

namespace {

// The names are part of the setup: the prefix in directcarol makes the server pass her watchers'
// requests on to her phone, so renaming her would change who answers them.
const QList<Kamailio::User> kUsers{{QStringLiteral("alice"), QStringLiteral("alice-pw")},
                                   {QStringLiteral("bob"), QStringLiteral("bob-pw")},
                                   {QStringLiteral("directcarol"), QStringLiteral("directcarol-pw")},
                                   {QStringLiteral("dora"), QStringLiteral("dora-pw")}};

// dora never chose a status: no record of hers is kept from an earlier test.
void forgetDora() { QFile::remove(presence::PresenceAccount::fileFor(QStringLiteral("dora@127.0.0.1"))); }

// gtest builds a new fixture for each test, so each one gets a server of its own. Account records
// on disk are not covered by that, which is why the tests with dora remove hers first.
class PresenceKamailio : public testing::Test {
protected:
    void SetUp() override
    {
        kamailio.enablePresence();
        QString error;
        // A failed assertion in SetUp keeps the test body from running, so no phone tries to
        // register with a server that is not there.
        ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
    }
    // The phones are locals of the test bodies and are destroyed before this member, so the server
    // outlives them.
    Kamailio kamailio{kUsers};
};

TEST_F(PresenceKamailio, TwoAccountsPublishAndWatchEachOther)
{
    Phone alice(kamailio, QStringLiteral("alice"), 1);
    Phone bob(kamailio, QStringLiteral("bob"), 2);
    ASSERT_TRUE(alice.registered());
    ASSERT_TRUE(bob.registered());
    alice.presence().requestSubscription(QStringLiteral("sip:bob@127.0.0.1"), alice.account());
    bob.presence().requestSubscription(QStringLiteral("sip:alice@127.0.0.1"), bob.account());

    // Addresses are reported and listed without the "sip:" that the subscription calls take.
    const QString bobKey = QStringLiteral("bob@127.0.0.1");
    // Neighbouring values differ, so from the second round on the wait cannot be met by the status
    // of the round before. Online comes twice to cover the way back from offline.
    for (int status : {presence::PresenceOnline, presence::PresenceAway, presence::PresenceBusy,
                       presence::PresenceOffline, presence::PresenceOnline}) {
        // A failed expectation does not end the test. Without this check each remaining status
        // could cost another 8 seconds of waiting.
        if (HasFailure())
            break;
        bob.presence().publishStatus(status, QStringLiteral("note %1").arg(status), bob.account());
        EXPECT_TRUE(spinUntil([&] { return alice.seen().lastStatusOf(bobKey) == status; }, 8000))
            << "bob's status " << status << ", alice saw " << alice.seen().lastStatusOf(bobKey) << "\n"
            << kamailio.output().right(3000).toStdString();
        int seen = 0;
        QString note;
        // The stored status is asked for by URI and has to agree with the one that was reported
        // under the bare address.
        EXPECT_TRUE(alice.presence().obtainStatus(&seen, &note, QStringLiteral("sip:bob@127.0.0.1"), alice.account()));
        EXPECT_EQ(seen, status);
    }
    alice.presence().publishStatus(presence::PresenceAway, QStringLiteral("lunch"), alice.account());
    EXPECT_TRUE(spinUntil([&] { return bob.seen().lastStatusOf(QStringLiteral("alice@127.0.0.1")) == 4; }, 8000));
    const auto list = alice.presence().subscriptionsFor(alice.account());
    EXPECT_EQ(list.value(QStringLiteral("watched")).toStringList(), QStringList{bobKey});
}

TEST_F(PresenceKamailio, AnAccountThatNeverChoseAStatusShowsOnlineOnceRegistered)
{
    forgetDora();
    Phone bob(kamailio, QStringLiteral("bob"), 2);
    ASSERT_TRUE(bob.registered());
    // bob subscribes before dora's phone exists, so her coming online has to reach him through a
    // subscription that was already there.
    bob.presence().requestSubscription(QStringLiteral("sip:dora@127.0.0.1"), bob.account());
    Phone dora(kamailio, QStringLiteral("dora"), 4);
    ASSERT_TRUE(dora.registered());
    const QString doraKey = QStringLiteral("dora@127.0.0.1");
    EXPECT_TRUE(spinUntil([&] { return bob.seen().lastStatusOf(doraKey) == presence::PresenceOnline; }, 8000))
        << "bob saw " << bob.seen().lastStatusOf(doraKey) << "\n"
        << kamailio.output().right(3000).toStdString();
}

// Watchers follow one status to the next without an "offline" between them: the server's entry
// is modified, never removed and made again.
TEST_F(PresenceKamailio, StatusChangesModifyThePublishedEntryInPlace)
{
    forgetDora();
    Phone dora(kamailio, QStringLiteral("dora"), 4);
    Phone bob(kamailio, QStringLiteral("bob"), 2);
    ASSERT_TRUE(dora.registered() && bob.registered());
    bob.presence().requestSubscription(QStringLiteral("sip:dora@127.0.0.1"), bob.account());
    const QString doraKey = QStringLiteral("dora@127.0.0.1");
    // Waits until her first entry has reached bob. The statuses below are then changes to an
    // existing entry and not its creation.
    ASSERT_TRUE(spinUntil([&] { return bob.seen().lastStatusOf(doraKey) == presence::PresenceOnline; }, 8000));
    for (int status :
         {presence::PresenceAway, presence::PresenceBusy, presence::PresenceOnline, presence::PresenceAway}) {
        dora.presence().publishStatus(status, QStringLiteral("note %1").arg(status), dora.account());
        EXPECT_TRUE(spinUntil([&] { return bob.seen().lastStatusOf(doraKey) == status; }, 8000))
            << "dora's status " << status << ", bob saw " << bob.seen().lastStatusOf(doraKey);
    }
    // Looks through all recorded changes, because a short offline between two statuses would
    // already be overwritten in the last status. An offline reported before her first online would
    // count too, so dora has to be registered before bob subscribes.
    const auto offline = bob.seen().read([&](const Seen& s) {
        return std::count_if(s.changes.begin(), s.changes.end(), [&](const Seen::Change& c) {
            return c.address == doraKey && c.status == presence::PresenceOffline;
        });
    });
    EXPECT_EQ(offline, 0) << kamailio.output().right(3000).toStdString();
    // A PUBLISH that expires at 0 removes the entry. Both phones are still alive at this point, so
    // anything they send when they are destroyed is not in this output.
    const QString removal = QStringLiteral("method=PUBLISH ftag=");
    for (const QString& line : kamailio.output().split(QLatin1Char('\n')))
        EXPECT_FALSE(line.contains(removal) && line.contains(QLatin1String(" expires=0 "))) << line.toStdString();
}

// An account with no proxy of its own, as one set up on the screens: its watch subscription to
// an address without a port reaches the server it registered with (not port 5060 of the host).
TEST_F(PresenceKamailio, WatchSubscriptionsGoThroughTheRegistrarOfAnAccountWithoutProxy)
{
    // On port 5060 the test would prove nothing, since an address without a port leads there by
    // default and would reach the server anyway.
    ASSERT_NE(kamailio.port(), 5060);
    Phone alice(kamailio, QStringLiteral("alice"), 1, {}, Phone::Route::Registrar);
    Phone bob(kamailio, QStringLiteral("bob"), 2);
    ASSERT_TRUE(alice.registered() && bob.registered());
    alice.presence().requestSubscription(QStringLiteral("sip:bob@127.0.0.1"), alice.account());
    bob.presence().publishStatus(presence::PresenceBusy, QStringLiteral("meeting"), bob.account());
    const QString bobKey = QStringLiteral("bob@127.0.0.1");
    EXPECT_TRUE(spinUntil([&] { return alice.seen().lastStatusOf(bobKey) == presence::PresenceBusy; }, 8000))
        << "alice saw " << alice.seen().lastStatusOf(bobKey) << "\n"
        << kamailio.output().right(3000).toStdString();
    // alice is the only one who subscribes here, so this log entry shows that her request passed
    // through the server.
    EXPECT_TRUE(kamailio.output().contains(QLatin1String("method=SUBSCRIBE ")));
}

// carol's endpoint is the notifier here (Kamailio relays SUBSCRIBEs to "direct" users): it ends
// alice's subscription with the reason "timeout", and alice subscribes again at once.
TEST_F(PresenceKamailio, AWatchSubscriptionEndedByTheNotifierIsMadeAgain)
{
    Phone carol(kamailio, QStringLiteral("directcarol"), 3);
    Phone alice(kamailio, QStringLiteral("alice"), 1);
    ASSERT_TRUE(carol.registered() && alice.registered());
    std::mutex lock;
    std::vector<int> subscriptions;
    // Returning 200 accepts the subscription; its id is kept so that the test can send the
    // notifications itself. The list is used by this handler and by the polling below, so each
    // access takes the lock.
    carol.sipEndpoint().setSubscribeHandler(QStringLiteral("presence"), [&](int id, const stack::IncomingRequest&) {
        std::lock_guard guard(lock);
        subscriptions.push_back(id);
        return 200;
    });
    // Waits until at least count subscriptions have come in. The lock is taken anew for each
    // check, so the handler can add to the list in between.
    const auto made = [&](size_t count) {
        return spinUntil(
            [&] {
                std::lock_guard guard(lock);
                return subscriptions.size() >= count;
            },
            8000);
    };
    // Must only be called after made() has succeeded, since back() on an empty vector is
    // undefined.
    const auto last = [&] {
        std::lock_guard guard(lock);
        return subscriptions.back();
    };
    const QString carolKey = QStringLiteral("directcarol@127.0.0.1");
    // The document is always open and only the activity changes, so Busy and Away tell the first
    // subscription's status from the second's.
    const auto document = [&](stack::PresenceActivity activity) {
        return stack::pidfDocument(QStringLiteral("sip:") + carolKey, true, activity, {});
    };
    const QString pidf = QStringLiteral("application/pidf+xml");
    alice.presence().requestSubscription(QStringLiteral("sip:") + carolKey, alice.account());
    ASSERT_TRUE(made(1));
    const int first = last();
    ASSERT_EQ(
        carol.sipEndpoint().notify(first, QStringLiteral("active"), pidf, document(stack::PresenceActivity::Busy)),
        stack::Status::Success);
    // Shows that the first subscription works before it is ended; otherwise a later failure could
    // have either cause.
    ASSERT_TRUE(spinUntil([&] { return alice.seen().lastStatusOf(carolKey) == presence::PresenceBusy; }, 8000));

    // The end of the subscription carries no content type and no document, only the state and the
    // reason.
    ASSERT_EQ(carol.sipEndpoint().notify(first, QStringLiteral("terminated"), {}, {}, QStringLiteral("timeout")),
              stack::Status::Success);
    ASSERT_TRUE(made(2)) << "no new SUBSCRIBE after the end\n" << kamailio.output().right(3000).toStdString();
    const int second = last();
    // A different id shows that a new subscription was made and the ended one was not continued.
    EXPECT_NE(second, first);
    // The status follows through the new subscription.
    ASSERT_EQ(
        carol.sipEndpoint().notify(second, QStringLiteral("active"), pidf, document(stack::PresenceActivity::Away)),
        stack::Status::Success);
    EXPECT_TRUE(spinUntil([&] { return alice.seen().lastStatusOf(carolKey) == presence::PresenceAway; }, 8000));
}

TEST_F(PresenceKamailio, WatcherDecisionsAreAnsweredAndKeptAcrossARestart)
{
    const QString carolUri = QStringLiteral("sip:directcarol@127.0.0.1");
    const QString carolKey = QStringLiteral("directcarol@127.0.0.1");
    {
        // The inner block is the first run. Its end destroys all three phones, and those built
        // after it have only what was stored to go by.
        Phone carol(kamailio, QStringLiteral("directcarol"), 3);
        Phone alice(kamailio, QStringLiteral("alice"), 1);
        Phone bob(kamailio, QStringLiteral("bob"), 2);
        ASSERT_TRUE(carol.registered() && alice.registered() && bob.registered());
        carol.presence().publishStatus(presence::PresenceBusy, QStringLiteral("busy"), carol.account());
        alice.presence().requestSubscription(carolUri, alice.account());
        bob.presence().requestSubscription(carolUri, bob.account());
        // Both requests have to be in before carol decides, so that each decision answers a
        // watcher who is already waiting.
        ASSERT_TRUE(spinUntil([&] { return carol.seen().requestCount() >= 2; }, 8000));
        carol.presence().allowMyStatusFor(QStringLiteral("sip:alice@127.0.0.1"), carol.account());
        carol.presence().denyMyStatusFor(QStringLiteral("sip:bob@127.0.0.1"), carol.account());
        EXPECT_TRUE(spinUntil([&] { return alice.seen().lastStatusOf(carolKey) == presence::PresenceBusy; }, 8000));
        // The condition is never true, so this always takes the full 300 ms. It gives a status
        // wrongly sent to bob the time to arrive.
        spinUntil([] { return false; }, 300);
        // Zero means that bob has seen no status at all, not even offline.
        EXPECT_EQ(bob.seen().lastStatusOf(carolKey), 0);
    }
    Phone carol(kamailio, QStringLiteral("directcarol"), 3);
    ASSERT_TRUE(carol.registered());
    const auto list = carol.presence().subscriptionsFor(carol.account());
    EXPECT_EQ(list.value(QStringLiteral("allowed")).toStringList(), QStringList{QStringLiteral("alice@127.0.0.1")});
    EXPECT_EQ(list.value(QStringLiteral("denied")).toStringList(), QStringList{QStringLiteral("bob@127.0.0.1")});
    // Away differs from the Busy of the first run, so alice can only get it from the restarted
    // phone.
    carol.presence().publishStatus(presence::PresenceAway, {}, carol.account());
    Phone alice(kamailio, QStringLiteral("alice"), 1);
    Phone bob(kamailio, QStringLiteral("bob"), 2);
    ASSERT_TRUE(alice.registered() && bob.registered());
    alice.presence().requestSubscription(carolUri, alice.account());
    bob.presence().requestSubscription(carolUri, bob.account());
    EXPECT_TRUE(spinUntil([&] { return alice.seen().lastStatusOf(carolKey) == presence::PresenceAway; }, 8000));
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(bob.seen().lastStatusOf(carolKey), 0);
    // Both answers are already stored, so neither watcher is put before carol a second time.
    EXPECT_EQ(carol.seen().requestCount(), 0u);
}

// A raw sender on loopback, not the proxy.
QByteArray exchange(QUdpSocket& socket, int port, const QByteArray& request)
{
    // Sends one datagram and returns the first one that comes back. If none arrives within the
    // time limit the result is empty, and the callers' startsWith checks fail.
    socket.writeDatagram(request, QHostAddress::LocalHost, quint16(port));
    QByteArray answer;
    spinUntil(
        [&] {
            // Blocks for 20 ms at most and then returns to spinUntil, because the phone that has
            // to answer runs in this same process.
            if (!socket.waitForReadyRead(20))
                return false;
            // The buffer gets the size of the waiting datagram first, as readDatagram drops
            // whatever does not fit.
            answer.resize(int(socket.pendingDatagramSize()));
            socket.readDatagram(answer.data(), answer.size());
            return true;
        },
        5000);
    return answer;
}

TEST_F(PresenceKamailio, ForgedOutOfDialogNotifyIsRefused)
{
    Phone alice(kamailio, QStringLiteral("alice"), 1);
    ASSERT_TRUE(alice.registered());
    // alice really watches bob, so a forged NOTIFY about him cannot be refused merely because his
    // address is unknown to her.
    alice.presence().requestSubscription(QStringLiteral("sip:bob@127.0.0.1"), alice.account());
    QUdpSocket socket;
    // Port 0 lets the system choose a free port. The Via header below names the chosen one, so the
    // answer finds its way back.
    ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    const QByteArray pidf = "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:bob@127.0.0.1\">"
                            "<tuple id=\"x\"><status><basic>open</basic></status></tuple></presence>";
    // An empty toTag leaves the request outside any dialog, while a given one claims a dialog that
    // alice does not have. An empty event leaves out both the Event and the Subscription-State
    // header. The length is computed from the body, so the message is complete however the
    // document is edited.
    const auto request = [&](const QByteArray& method, const QByteArray& toTag, const QByteArray& event) {
        return method + " sip:alice@127.0.0.1:" + QByteArray::number(alice.udpPort())
            + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(socket.localPort()) + ";branch=z9hG4bK"
            + method + toTag + "\r\nFrom: <sip:bob@127.0.0.1>;tag=forged\r\n" + "To: <sip:alice@127.0.0.1>"
            + (toTag.isEmpty() ? QByteArray() : ";tag=" + toTag) + "\r\nCall-ID: forged-" + method + toTag
            + "\r\nCSeq: 1 " + method + "\r\nMax-Forwards: 70\r\n"
            + (event.isEmpty() ? QByteArray() : "Event: " + event + "\r\nSubscription-State: active\r\n")
            + "Content-Type: application/pidf+xml\r\nContent-Length: " + QByteArray::number(pidf.size()) + "\r\n\r\n"
            + pidf;
    };
    // 481 says that there is no such dialog or transaction. For INFO any SIP answer will do, so
    // only the start of the status line is compared.
    struct Case {
        QByteArray method, toTag, event, answer;
    } cases[] = {{"NOTIFY", "", "presence", "SIP/2.0 481"},
                 {"NOTIFY", "made-up", "presence", "SIP/2.0 481"},
                 {"NOTIFY", "", "message-summary", "SIP/2.0 481"},
                 {"INFO", "", "", "SIP/2.0 "}};
    for (const Case& c : cases) {
        const QByteArray answer = exchange(socket, alice.udpPort(), request(c.method, c.toTag, c.event));
        EXPECT_TRUE(answer.startsWith(c.answer))
            << c.method.constData() << " " << c.event.constData() << ": " << answer.left(40).constData();
    }
    // The server itself reports bob (not registered) offline or not at all; the forged open never shows.
    spinUntil([] { return false; }, 200);
    EXPECT_NE(alice.seen().lastStatusOf(QStringLiteral("bob@127.0.0.1")), presence::PresenceOnline);
}

// The same requests that Kamailio relays to carol (a SUBSCRIBE from a watcher, a NOTIFY of a
// presentity), written with Kamailio's Via (rport asks for the answer at the real source) and a
// watched user's From and asserted identity but sent from another port: where they came from
// shows they are forged.
TEST_F(PresenceKamailio, RequestsWithTheProxysViaAndFromSentFromElsewhereAreRefused)
{
    Phone carol(kamailio, QStringLiteral("directcarol"), 3);
    ASSERT_TRUE(carol.registered());
    carol.presence().requestSubscription(QStringLiteral("sip:alice@127.0.0.1"), carol.account());
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    const QByteArray proxy = "127.0.0.1:" + QByteArray::number(kamailio.port());
    const QByteArray pidf = "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:alice@127.0.0.1\">"
                            "<tuple id=\"x\"><status><basic>open</basic></status></tuple></presence>";
    // Max-Forwards is 69, which is the usual 70 less one hop, as in a request that has passed a
    // proxy. Only the NOTIFY carries a document; the SUBSCRIBE ends with a length of 0.
    const auto request = [&](const QByteArray& method) {
        return method + " sip:directcarol@127.0.0.1:" + QByteArray::number(carol.udpPort())
            + " SIP/2.0\r\nVia: SIP/2.0/UDP " + proxy + ";rport;branch=z9hG4bKforged" + method
            + "\r\nRecord-Route: <sip:" + proxy
            + ";lr>\r\nFrom: <sip:alice@127.0.0.1>;tag=forged\r\nTo: <sip:directcarol@127.0.0.1>\r\nCall-ID: "
              "forged-via-"
            + method + "\r\nCSeq: 1 " + method + "\r\nMax-Forwards: 69\r\nContact: <sip:alice@" + proxy
            + ">\r\nP-Asserted-Identity: <sip:alice@127.0.0.1>\r\nEvent: presence\r\nExpires: 600\r\n"
            + (method == "NOTIFY"
                   ? "Subscription-State: active\r\nContent-Type: application/pidf+xml\r\nContent-Length: "
                       + QByteArray::number(pidf.size()) + "\r\n\r\n" + pidf
                   : QByteArray("Content-Length: 0\r\n\r\n"));
    };
    // The two are refused differently: a SUBSCRIBE may start a dialog and is forbidden with 403,
    // while a NOTIFY needs an existing one and gets 481.
    const std::pair<QByteArray, QByteArray> cases[] = {{"SUBSCRIBE", "SIP/2.0 403"}, {"NOTIFY", "SIP/2.0 481"}};
    for (const auto& [method, expected] : cases) {
        const QByteArray answer = exchange(socket, carol.udpPort(), request(method));
        EXPECT_TRUE(answer.startsWith(expected)) << method.constData() << ": " << answer.left(40).constData();
    }
    // The answer alone is not enough. The forged SUBSCRIBE must not show up as a watcher's
    // request, and the forged document must not make alice look online; she has no phone in this
    // test, so a true online cannot arrive either.
    EXPECT_EQ(carol.seen().requestCount(), 0u);
    EXPECT_NE(carol.seen().lastStatusOf(QStringLiteral("alice@127.0.0.1")), presence::PresenceOnline);
}

} // namespace
