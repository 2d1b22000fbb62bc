/*
 * Runs endpoints against a Kamailio registrar started for each test and checks two views of the
 * same traffic. Recorder and Outcomes hold what the endpoint reported, while the registrar's trace
 * holds one line per request that arrived, read with field and hasAuth. A typical test adds an
 * account, asks for Renew, waits for the reported answer, and only then compares the trace, where
 * order shows challenges, retries and refreshes. Covered are refreshing, the identity of a binding
 * across restarts, failed authentication, messages through the proxy, and teardown with work
 * pending.
 */
#include "common/StackFixture.h"
#include "core/Log.h"
#include "stack/StackLog.h"
#include "support/QtPrinters.h"

#include <QElapsedTimer>
#include <QMap>
#include <QRegularExpression>
#include <QUdpSocket>

using namespace stack_test;
using testing_support::Kamailio;
using testing_support::waitUntil;

namespace {

// Keeps the sender and text of every log line.
class RecordSink : public core::LogSink {
public:
    // The file name becomes the first half of the pair, which is how a test tells belle-sip's
    // lines from the others. The lock is needed because logging may happen on another thread than
    // the one that reads.
    void write(const core::LogRecord& record) override
    {
        std::lock_guard lock(mutex);
        records.emplace_back(record.fileName(), record.message);
    }
    // Returns a copy made under the lock, so the caller can walk it while more lines arrive.
    std::vector<std::pair<QString, QString>> lines()
    {
        std::lock_guard lock(mutex);
        return records;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<QString, QString>> records;
};

// An endpoint with one TCP transport on 127.0.0.1.
std::unique_ptr<stack::Endpoint> tcpEndpoint()
{
    auto endpoint = std::make_unique<stack::Endpoint>();
    // EXPECT and not ASSERT, here and below: ASSERT returns without a value and does not compile
    // in a function that returns one. A failure is recorded and the endpoint is still handed back.
    EXPECT_EQ(endpoint->start(), stack::Status::Success);
    stack::TransportConfig local;
    local.boundAddress = QStringLiteral("127.0.0.1");
    EXPECT_EQ(endpoint->createTransport(stack::TransportType::Tcp, local), stack::Status::Success);
    return endpoint;
}

// GoogleTest builds a new fixture for each test, so each has its own registrar with the users
// alice and bob, and no bindings or trace lines carry over.
class StackRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        kamailio = std::make_unique<Kamailio>(QList<Kamailio::User>{{"alice", "secret"}, {"bob", "bobpass"}});
        QString error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // kamailio without checking it.
        ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
    }

    QStringList traceOf(const QString& method) { return kamailio->traceOf(method); }

    static QString field(const QString& line, const QString& name)
    {
        // Takes the text after name= up to the next white space, so "expires=0 auth=/" gives "0"
        // for expires. The word boundary keeps a search for tag from matching inside ftag. An
        // absent field and an empty one both give an empty string. The name goes into the pattern
        // unescaped, so it must hold no special characters.
        QRegularExpression re(QStringLiteral("\\b%1=(\\S*)").arg(name));
        return re.match(line).captured(1);
    }

    // The trace writes the lengths of Authorization and Proxy-Authorization, empty when absent.
    static bool hasAuth(const QString& line) { return field(line, QStringLiteral("auth")) != QLatin1String("/"); }

    std::unique_ptr<Kamailio> kamailio;
};

TEST_F(StackRegistration, RegistersThroughChallengeRefreshesAndUnregistersWithOneMarkedFromTag)
{
    stack::EndpointConfig config;
    config.registerTagMarkerVersion = 7;
    Recorder recorder;
    Outcomes outcomes;
    // Shared with the log, so the test can still read the lines after the sink has been removed.
    auto records = std::make_shared<RecordSink>();
    core::Log::addSink(records);
    // Whole messages, where the credentials would show, reach the log only at its top level.
    stack::setStackLogLevel(4);
    auto endpoint = makeEndpoint(config);
    endpoint->setListener(&recorder);
    // Shows that the hook can add and remove headers. X-Test goes in only while absent, so a
    // request that already has it does not get a second one. Both effects are checked later in the
    // trace, through xtest and ua.
    endpoint->setOutgoingRequestHook([](const QString& method, stack::HeaderList& headers) {
        if (method == QLatin1String("REGISTER") && stack::headerValue(headers, QStringLiteral("X-Test")).isEmpty())
            headers.append({QStringLiteral("X-Test"), QStringLiteral("device")});
        if (method == QLatin1String("MESSAGE"))
            headers.removeIf([](const auto& h) { return h.first == QLatin1String("User-Agent"); });
    });

    auto cfg = account("alice", "secret", kamailio->uri());
    cfg.registerFromTag = QStringLiteral("a1b2");
    // With an expiry of 3 s and a refresh 1 s before it, a refresh follows about 2 s after each
    // answer, which keeps the test short.
    cfg.regTimeoutSec = 3;
    cfg.regDelayBeforeRefreshSec = 1;
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(cfg, true, &index), stack::Status::Success);
    EXPECT_EQ(index, 0);
    // The second argument of addAccount made this the default account.
    EXPECT_EQ(endpoint->defaultAccount(), 0);
    // The configured tag a1b2 is followed by the marker and the version in two digits, so version
    // 7 ends in 07.
    EXPECT_EQ(endpoint->accountInfo(index).registerFromTag, QStringLiteral("a1b2ataga07"));
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);

    ASSERT_TRUE(recorder.waitRegistrations(200, 1, 20000)) << kamailio->output().toStdString();
    auto first = recorder.regs().front().second;
    EXPECT_EQ(first.statusCode, 200);
    EXPECT_FALSE(first.reason.isEmpty());
    EXPECT_GT(first.expires, 0);
    // The registrar may grant less than the 3 s asked for, but not more.
    EXPECT_LE(first.expires, 3);
    EXPECT_GE(first.contactCount, 1);
    EXPECT_FALSE(stack::headerValue(first.headers, QStringLiteral("Call-ID")).isEmpty());
    // The challenge is answered inside the layer: the engine sees no 401.
    EXPECT_EQ(recorder.regCount(401), 0);

    // Refreshed before it expires.
    ASSERT_TRUE(recorder.waitRegistrations(200, 2, 20000));

    // A request of another kind from the same account keeps its own tag.
    stack::PagerRequest message;
    message.to = kamailio->uri(QStringLiteral("alice"));
    message.body = "to myself";
    ASSERT_EQ(endpoint->sendRequest(message, outcomes.sink()), stack::Status::Success);
    // Any outcome will do, since the request is sent for the sake of its trace line. That line is
    // checked near the end of the test.
    ASSERT_TRUE(outcomes.waitCount(1, 20000));

    // Refreshes keep adding 200 answers while the message is under way, so the wait is for one
    // more than the count at this moment and not for a fixed number.
    const int before = recorder.regCount(200);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Unregister), stack::Status::Success);
    ASSERT_TRUE(recorder.waitRegistrations(200, before + 1, 20000));
    EXPECT_EQ(recorder.regs().back().second.expires, 0);
    EXPECT_FALSE(endpoint->accountInfo(index).hasRegistration);

    const QStringList registers = traceOf(QStringLiteral("REGISTER"));
    // Four at least: the first attempt without credentials, its retry with them, one refresh and
    // the unregistration.
    ASSERT_GE(registers.size(), 4) << kamailio->output().toStdString();
    EXPECT_FALSE(hasAuth(registers.first()));
    EXPECT_TRUE(hasAuth(registers.at(1)));
    for (const QString& line : registers) {
        EXPECT_EQ(field(line, QStringLiteral("ftag")), QStringLiteral("a1b2ataga07")) << line.toStdString();
        EXPECT_EQ(field(line, QStringLiteral("xtest")), QStringLiteral("device")) << line.toStdString();
    }
    EXPECT_EQ(field(registers.last(), QStringLiteral("expires")), QStringLiteral("0"));
    // A set keeps equal values once, so a size of 1 means that the retry, the refreshes and the
    // unregistration all used one Call-ID.
    QSet<QString> callIds;
    for (const QString& line : registers)
        callIds.insert(field(line, QStringLiteral("callid")));
    EXPECT_EQ(callIds.size(), 1);
    const QStringList messages = traceOf(QStringLiteral("MESSAGE"));
    // Without this the loop below would pass on an empty trace.
    ASSERT_FALSE(messages.isEmpty());
    for (const QString& line : messages) {
        EXPECT_FALSE(field(line, QStringLiteral("ftag")).contains(QStringLiteral("ataga"))) << line.toStdString();
        EXPECT_TRUE(field(line, QStringLiteral("ua")).isEmpty()) << line.toStdString();
    }
    endpoint->destroy();

    // belle-sip's own lines arrive with their source as sender; credentials never show.
    core::Log::flush();
    // Comes after the flush, so that lines logged up to here have been written to the sink before
    // it is taken away.
    core::Log::removeSink(records);
    // The level is not tied to this endpoint, so it is put back for the tests that run later in
    // the same process.
    stack::setStackLogLevel(3);
    auto lines = records->lines();
    EXPECT_TRUE(
        std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.first == QLatin1String("belle-sip"); }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const auto& l) { return l.second.contains(QLatin1String("Authorization: ***")); }));
    // The two checks above give this loop its meaning: belle-sip did log, and messages with an
    // Authorization header were among its lines. Neither the digest response nor the password may
    // appear in any line.
    for (const auto& line : lines) {
        EXPECT_FALSE(line.second.contains(QLatin1String("response=\""))) << line.second.toStdString();
        EXPECT_FALSE(line.second.contains(QLatin1String("secret"))) << line.second.toStdString();
    }
}

// When each answer came, on one clock.
class TimedRecorder : public Recorder {
public:
    TimedRecorder() { clock.start(); }
    void onRegistrationState(int account, const stack::RegistrationInfo& info) override
    {
        // The time goes in before the base class records the answer, so a test woken by the answer
        // finds its time already there. Entry i of times belongs to entry i of regs().
        times.push(clock.elapsed());
        Recorder::onRegistrationState(account, info);
    }
    QElapsedTimer clock;
    testing_support::EventLog<qint64> times;
};

// belle-sip's own refresh point (90 % of 12 s) comes before ours (1 s before the expiry): its
// "about to expire" report takes nothing down, and our refreshes keep the binding for as long as
// it runs, each before the last one expires, in one dialog with one From tag.
TEST_F(StackRegistration, StaysRegisteredAcrossRefreshesWhenTheStacksRefreshPointComesFirst)
{
    TimedRecorder recorder;
    auto endpoint = makeEndpoint();
    endpoint->setListener(&recorder);
    auto cfg = account("alice", "secret", kamailio->uri());
    // The stack's own point falls at 10.8 s and ours at 11 s, so the stack reports about 0.2 s
    // before the refresh is sent.
    cfg.regTimeoutSec = 12;
    cfg.regDelayBeforeRefreshSec = 1;
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(cfg, true, &index), stack::Status::Success);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    // The first registration and three refreshes, about 3 x 11 = 33 s, well inside the 60 s limit.
    ASSERT_TRUE(recorder.waitRegistrations(200, 4, 60000)) << kamailio->output().toStdString();
    EXPECT_TRUE(endpoint->accountInfo(index).hasRegistration);
    // Offline, so that no unregistration is sent: the checks below expect an expiry of 12 in every
    // answer and every REGISTER, and one with 0 would break them.
    endpoint->destroy(stack::DestroyMode::Offline);

    const auto answers = recorder.regs();
    const auto times = recorder.times.snapshot();
    ASSERT_EQ(answers.size(), times.size());
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].second.statusCode, 200) << i;
        EXPECT_EQ(answers[i].second.expires, 12) << i;
        if (i > 0) {
            // Each binding lasts 12 s from its answer, so a gap of 12000 ms or more would mean
            // that it had lapsed in between.
            EXPECT_LT(times[i] - times[i - 1], 12000) << i;
        }
    }
    const QStringList registers = traceOf(QStringLiteral("REGISTER"));
    // Four answered registrations and the first attempt, which was challenged and so is in the
    // trace but not among the answers.
    ASSERT_GE(registers.size(), 5) << kamailio->output().toStdString();
    for (const QString& line : registers) {
        EXPECT_EQ(field(line, QStringLiteral("expires")), QStringLiteral("12")) << line.toStdString();
        EXPECT_EQ(field(line, QStringLiteral("ftag")), field(registers.first(), QStringLiteral("ftag")));
        EXPECT_EQ(field(line, QStringLiteral("callid")), field(registers.first(), QStringLiteral("callid")));
    }
}

// A registrar knows a client by its Call-ID and CSeq: every REGISTER of a binding carries the first
// one's Call-ID and the CSeq after the last one, challenged re-sends included, across refreshes,
// a registration dropped and renewed (a network change), an unregistration and a new
// registration, a change the registrar must see, the account removed and added again, and a new
// endpoint (a restart of the stack).
// Only another identity or another registrar is another binding, with a Call-ID of its own, and
// the first comes back with its own when the account returns to it.
TEST_F(StackRegistration, BindingKeepsItsCallIdAndCountsItsCSeqAcrossRestarts)
{
    // Refreshed every 2 s at first, then with an expiry that needs no refresh while the test runs.
    auto quick = account("alice", "secret", kamailio->uri());
    quick.regTimeoutSec = 3;
    quick.regDelayBeforeRefreshSec = 1;
    auto alice = quick;
    alice.regTimeoutSec = 60;
    auto bob = account("bob", "bobpass", kamailio->uri());
    bob.regTimeoutSec = 60;
    auto aliceElsewhere = alice;
    // The same server under a different URI, which is enough to count as another registrar and so
    // as another binding.
    aliceElsewhere.registrarUri = kamailio->uri() + QStringLiteral(";transport=udp");

    Recorder recorder;
    auto endpoint = makeEndpoint();
    endpoint->setListener(&recorder);
    int index = registeredAccount(*endpoint, recorder, quick);
    // A failure inside the helper does not end this test, so it is looked for here before going
    // on.
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(recorder.waitRegistrations(200, 2, 20000)) << "no refresh\n" << kamailio->output().toStdString();

    // One change to the account and the answer that shows it is complete. An expires of -1 means
    // that the step has no answer to wait for.
    struct Step {
        const char* what;
        // The lambdas capture index by reference, because adding the account again may give it a
        // new one, which the later steps must use.
        std::function<stack::Status()> act;
        int expires; // of the answer that ends the step
    };
    // The order matters, since each step starts from the state the one before it left. The last
    // step returns to the first identity and registrar, to show that the first Call-ID comes back
    // after two other bindings.
    const std::vector<Step> steps{
        {"expiry changed", [&] { return endpoint->modifyAccount(index, alice); }, 60},
        {"dropped", [&] { return endpoint->dropRegistration(index); }, -1},
        {"renewed after the drop", [&] { return endpoint->setRegistration(index, stack::RegistrationAction::Renew); },
         60},
        {"unregistered", [&] { return endpoint->setRegistration(index, stack::RegistrationAction::Unregister); }, 0},
        {"registered again", [&] { return endpoint->setRegistration(index, stack::RegistrationAction::Renew); }, 60},
        {"removed and added again (its unregistration goes first)",
         [&] {
             // A failed removal is passed on as the result of the step, so the ASSERT in the loop
             // stops there and names it.
             if (const stack::Status removed = endpoint->removeAccount(index); removed != stack::Status::Success)
                 return removed;
             auto added = alice;
             // This step has no Renew of its own, so adding the account has to start the
             // registration.
             added.registerOnAdd = true;
             return endpoint->addAccount(added, true, &index);
         },
         60},
        {"another identity", [&] { return endpoint->modifyAccount(index, bob); }, 60},
        {"another registrar", [&] { return endpoint->modifyAccount(index, aliceElsewhere); }, 60},
        {"back to the first", [&] { return endpoint->modifyAccount(index, alice); }, 60},
    };
    for (const Step& step : steps) {
        // Taken before the step runs, because its answer may be recorded before act() returns. The
        // wait then looks past earlier answers, many of which are also a 200 with an expiry of 60.
        const size_t before = recorder.regs().size();
        ASSERT_EQ(step.act(), stack::Status::Success) << step.what;
        // Asking for the expiry as well as the code lets a step pass over the answer to its own
        // unregistration: after the removal a 200 with 0 may come first, and the wait goes on to
        // the one with 60.
        if (step.expires >= 0) {
            ASSERT_TRUE(recorder.waitAnswerAfter(before, 200, step.expires, 20000)) << step.what << "\n"
                                                                                    << kamailio->output().toStdString();
        }
    }
    // Waits for the unregistration, so it is in the trace before the restarted endpoint sends its
    // first REGISTER and the CSeq order stays checkable.
    endpoint->destroy(stack::DestroyMode::AwaitUnregistrations);

    // The stack restarted: a new endpoint with the same account.
    Recorder restarted;
    // The test hands nothing over from the first endpoint; the account settings are all the two
    // have in common.
    auto again = makeEndpoint();
    again->setListener(&restarted);
    registeredAccount(*again, restarted, alice);
    ASSERT_FALSE(HasFailure());
    again->destroy(stack::DestroyMode::AwaitUnregistrations);

    // The registrar refused none of them.
    for (const Recorder* events : {&recorder, &restarted})
        for (const auto& [account, info] : events->regs())
            EXPECT_EQ(info.statusCode, 200) << info.reason.toStdString();

    // Each binding's REGISTERs in the order they arrived, by Call-ID.
    const QStringList registers = traceOf(QStringLiteral("REGISTER"));
    // The list keeps the Call-IDs in the order they first appeared. The map sorts by key and would
    // lose it, and the checks by position below depend on it: alice, then bob, then the other
    // registrar.
    QStringList callIds;
    QMap<QString, QList<int>> cseqs;
    for (const QString& line : registers) {
        const QString callId = field(line, QStringLiteral("callid"));
        if (!callIds.contains(callId))
            callIds.append(callId);
        cseqs[callId].append(field(line, QStringLiteral("cseq")).toInt());
    }
    // One for each binding. A step that started a fresh Call-ID by mistake would make a fourth.
    ASSERT_EQ(callIds.size(), 3) << registers.join(QLatin1Char('\n')).toStdString();
    for (const QString& callId : callIds) {
        const QList<int>& seq = cseqs[callId];
        // Neighbours must differ by exactly one, so a repeated CSeq fails just like a skipped one.
        // Challenged attempts are in the trace too and count as members of the row.
        for (int i = 1; i < seq.size(); ++i)
            EXPECT_EQ(seq[i], seq[i - 1] + 1) << callId.toStdString() << " REGISTER " << i;
    }
    // The first binding: its refreshes, the steps on it, and the restarted stack's registration
    // and unregistration, challenges answered on the way.
    EXPECT_GE(cseqs[callIds.first()].size(), 14);
    // The restarted endpoint used alice's first settings, so its unregistration closes the trace
    // under the first Call-ID.
    EXPECT_EQ(field(registers.last(), QStringLiteral("callid")), callIds.first());
    EXPECT_EQ(field(registers.last(), QStringLiteral("expires")), QStringLiteral("0"));
    // bob's and the other registrar's: a registration and its unregistration each.
    EXPECT_GE(cseqs[callIds.at(1)].size(), 2);
    EXPECT_GE(cseqs[callIds.at(2)].size(), 2);
}

TEST_F(StackRegistration, WrongPasswordEndsFailedWithTheCode)
{
    Recorder recorder;
    auto endpoint = makeEndpoint();
    endpoint->setListener(&recorder);
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(account("alice", "wrong", kamailio->uri()), false, &index), stack::Status::Success);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    // Waits for an answer of any code, because a wait for 200 would run into its time limit here.
    ASSERT_TRUE(recorder.waitAnyRegistrations(1, 20000));
    auto info = recorder.regs().front().second;
    // A registrar may meet wrong credentials with a new challenge or with a refusal, so both codes
    // are accepted. What matters is that the attempt ends and the code is passed on.
    EXPECT_TRUE(info.statusCode == 401 || info.statusCode == 403) << info.statusCode;
    EXPECT_EQ(recorder.regCount(200), 0);
    auto state = endpoint->accountInfo(index);
    // The account's stored state must agree with what the listener was told.
    EXPECT_EQ(state.statusCode, info.statusCode);
    EXPECT_FALSE(state.hasRegistration);
}

TEST_F(StackRegistration, ChallengeOfAnotherRealmIsNotAnswered)
{
    Recorder recorder;
    auto endpoint = makeEndpoint();
    endpoint->setListener(&recorder);
    auto cfg = account("alice", "secret", kamailio->uri());
    // Replaces the wildcard realm that account() sets, so these credentials no longer fit the
    // challenge the registrar sends.
    cfg.credentials.first().realm = QStringLiteral("elsewhere.example");
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(cfg, false, &index), stack::Status::Success);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    ASSERT_TRUE(recorder.waitAnyRegistrations(1, 20000));
    // With nothing to answer the challenge with, the 401 itself is the final result and reaches
    // the listener, unlike in the tests where credentials fit.
    EXPECT_EQ(recorder.regs().front().second.statusCode, 401);
    // No REGISTER may carry credentials, so nothing derived from the password goes to a realm it
    // was not set for. The 401 above shows that at least one request arrived, so the loop has
    // lines to check.
    for (const QString& line : traceOf(QStringLiteral("REGISTER")))
        EXPECT_FALSE(hasAuth(line));
}

TEST_F(StackRegistration, MessageThroughKamailioIsDeliveredWithItsHeader)
{
    Outcomes outcomes; // outlives the endpoints, which report pending requests as they go
    Recorder aliceEvents, bobEvents;
    auto alice = makeEndpoint();
    auto bob = makeEndpoint();
    alice->setListener(&aliceEvents);
    bob->setListener(&bobEvents);
    const int a = registeredAccount(*alice, aliceEvents, account("alice", "secret", kamailio->uri()));
    // bob has to be registered before the message is sent, or Kamailio would have no contact to
    // pass it to.
    const int b = registeredAccount(*bob, bobEvents, account("bob", "bobpass", kamailio->uri()));
    ASSERT_FALSE(HasFailure());

    stack::PagerRequest message;
    message.to = kamailio->uri(QStringLiteral("bob"));
    message.body = "hello bob";
    message.headers = {{QStringLiteral("X-Test"), QStringLiteral("custom-42")}};
    // Through the proxy as the account's route.
    ASSERT_EQ(alice->modifyAccount(a,
                                   [&] {
                                       // modifyAccount takes a whole configuration, so the account
                                       // is built again in full and the route added to it.
                                       auto cfg = account("alice", "secret", kamailio->uri());
                                       // The lr parameter marks a loose router: the request passes
                                       // through Kamailio while its request URI still names bob.
                                       cfg.proxies = {kamailio->uri() + QStringLiteral(";lr")};
                                       return cfg;
                                   }()),
              stack::Status::Success);
    // Filled in by sendRequest. The same value must come back in the outcome and in the message
    // bob receives, which ties all three to one request.
    QString callId;
    ASSERT_EQ(alice->sendRequest(message, outcomes.sink(), &callId), stack::Status::Success);
    ASSERT_TRUE(outcomes.waitCount(1, 20000)) << kamailio->output().toStdString();
    EXPECT_EQ(outcomes.at(0).delivery, stack::Delivery::Delivered);
    EXPECT_EQ(outcomes.at(0).statusCode, 200);
    EXPECT_EQ(outcomes.at(0).callId, callId);

    ASSERT_TRUE(bobEvents.waitMessages(1, 20000));
    auto received = bobEvents.msgs().front();
    EXPECT_EQ(received.body, QByteArray("hello bob"));
    EXPECT_EQ(received.contentType, QStringLiteral("text/plain"));
    EXPECT_EQ(stack::headerValue(received.headers, QStringLiteral("X-Test")), QStringLiteral("custom-42"));
    EXPECT_EQ(received.callId, callId);
    // The message is matched to the account it was addressed to, by the index that bob's own
    // endpoint gave it.
    EXPECT_EQ(received.account, b);
    EXPECT_TRUE(received.from.contains(QStringLiteral("sip:alice@127.0.0.1")));
    EXPECT_TRUE(received.to.contains(QStringLiteral("sip:bob@127.0.0.1")));

    // Kamailio asked for credentials once: the retry carries them with CSeq + 1.
    const QStringList lines = traceOf(QStringLiteral("MESSAGE"));
    ASSERT_EQ(lines.size(), 2) << kamailio->output().toStdString();
    EXPECT_FALSE(hasAuth(lines.at(0)));
    EXPECT_TRUE(hasAuth(lines.at(1)));
    EXPECT_EQ(field(lines.at(1), QStringLiteral("cseq")).toInt(),
              field(lines.at(0), QStringLiteral("cseq")).toInt() + 1);
    EXPECT_EQ(field(lines.at(1), QStringLiteral("xtest")), QStringLiteral("custom-42"));
}

// Over TCP a transaction ends with its final answer, so what outlives the requests is only
// what the endpoint itself keeps.
TEST_F(StackRegistration, ChallengedMessagesLeaveNothingKeptOnceAnswered)
{
    Outcomes outcomes; // outlives the endpoint
    Recorder events;
    auto endpoint = tcpEndpoint();
    endpoint->setListener(&events);
    auto cfg = account("alice", "secret", kamailio->uri() + QStringLiteral(";transport=tcp"));
    // The route asks for TCP as well, since this endpoint has no UDP transport to send on.
    cfg.proxies = {kamailio->uri() + QStringLiteral(";transport=tcp;lr")};
    registeredAccount(*endpoint, events, cfg);
    ASSERT_FALSE(HasFailure());

    constexpr int kMessages = 300;
    size_t mostKept = 0;
    for (int i = 0; i < kMessages; ++i) {
        stack::PagerRequest message;
        message.to = kamailio->uri(QStringLiteral("alice")); // Kamailio brings it back to us
        message.body = QByteArray::number(i);
        ASSERT_EQ(endpoint->sendRequest(message, outcomes.sink()), stack::Status::Success);
        // One message at a time: the next is sent only when this one has its outcome. So outcome i
        // belongs to message i, and the trace lines can be paired by position below.
        ASSERT_TRUE(outcomes.waitCount(size_t(i) + 1, 20000)) << kamailio->output().toStdString();
        ASSERT_EQ(outcomes.at(size_t(i)).statusCode, 200) << i;
        // Sampled after every answer, so an entry that lingered for a while and was gone by the
        // end would still be noticed.
        mostKept = std::max(mostKept, endpoint->keptState().challengedCallIds);
    }
    EXPECT_EQ(mostKept, 0u);
    const stack::Endpoint::KeptState kept = endpoint->keptState();
    EXPECT_GT(kept.challengedCallIdLimit, 0u);
    // At most the last request, whose transaction may still be ending.
    EXPECT_LE(kept.pagers, 1u);
    // Two for that one request: the challenged attempt and its retry.
    EXPECT_LE(kept.pagerTransactions, 2u);
    ASSERT_TRUE(events.waitMessages(kMessages, 20000));
    // Each was challenged once and sent again with credentials and the next CSeq.
    const QStringList lines = kamailio->traceOf(QStringLiteral("MESSAGE"));
    // 300 messages give 600 lines, a first attempt and a retry each.
    ASSERT_EQ(lines.size(), 2 * kMessages);
    for (int i = 0; i < kMessages; ++i) {
        const QString& first = lines.at(2 * i);
        const QString& retry = lines.at(2 * i + 1);
        EXPECT_FALSE(hasAuth(first)) << first.toStdString();
        EXPECT_TRUE(hasAuth(retry)) << retry.toStdString();
        EXPECT_EQ(field(retry, QStringLiteral("callid")), field(first, QStringLiteral("callid")));
        EXPECT_EQ(field(retry, QStringLiteral("cseq")).toInt(), field(first, QStringLiteral("cseq")).toInt() + 1);
    }
    endpoint->destroy();
}

TEST_F(StackRegistration, DestroyWhileRegisteredAndMessagePendingEndsCleanly)
{
    Recorder recorder;
    auto endpoint = makeEndpoint();
    endpoint->setListener(&recorder);
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(account("alice", "secret", kamailio->uri()), true, &index), stack::Status::Success);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    ASSERT_TRUE(recorder.waitRegistrations(200, 1, 20000));
    Outcomes outcomes;
    QUdpSocket silent; // takes the request and never answers
    // Port 0 lets the system pick a free port, which localPort() gives once the socket is bound.
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    stack::PagerRequest message;
    message.to = QStringLiteral("sip:nobody@127.0.0.1:%1").arg(silent.localPort());
    message.body = "lost";
    // Much longer than the test needs to get to destroy, so the request is still pending then and
    // does not end by its own time-out.
    message.timeoutMs = 30000;
    ASSERT_EQ(endpoint->sendRequest(message, outcomes.sink()), stack::Status::Success);
    endpoint->destroy(stack::DestroyMode::AwaitUnregistrations);
    // Checked without waiting: destroy must have reported the pending request by the time it
    // returns, and just once.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.at(0).delivery, stack::Delivery::NotDelivered);
    EXPECT_FALSE(endpoint->isStarted());
    // A call on a destroyed endpoint must come back with an error status.
    EXPECT_NE(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    // The unregistration reached the registrar.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The trace is read afresh at each poll, because the line may turn up in it a little
            // after destroy has returned.
            for (const QString& line : traceOf(QStringLiteral("REGISTER")))
                if (field(line, QStringLiteral("expires")) == QLatin1String("0"))
                    return true;
            return false;
        },
        20000));
}

} // namespace

namespace {

// The endpoint has a TCP transport and no other, so a registration that succeeds must have gone
// over TCP. The registrar URI has to ask for it with its transport parameter.
TEST_F(StackRegistration, RegistersOverTcp)
{
    Recorder recorder;
    auto endpoint = tcpEndpoint();
    endpoint->setListener(&recorder);
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(account("bob", "bobpass", kamailio->uri() + QStringLiteral(";transport=tcp")), true,
                                   &index),
              stack::Status::Success);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    ASSERT_TRUE(recorder.waitRegistrations(200, 1, 20000)) << kamailio->output().toStdString();
    EXPECT_TRUE(recorder.regs().front().second.expires > 0);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Unregister), stack::Status::Success);
    ASSERT_TRUE(recorder.waitRegistrations(200, 2, 20000)) << kamailio->output().toStdString();
    // Both answers are a 200; the expiry is what tells the unregistration from the registration
    // before it.
    EXPECT_EQ(recorder.regs().back().second.expires, 0);
    endpoint->destroy();
}

} // namespace
