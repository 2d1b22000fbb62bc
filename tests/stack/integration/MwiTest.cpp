// The message-summary subscription an account with mwiEnabled keeps with a SIPp voicemail server.
#include "common/StackFixture.h"
#include "support/QtPrinters.h"

using namespace stack_test;
using testing_support::Sipp;

namespace {

// One onMwiInfo call adds to both lists in a single record step, so the number of "info" entries
// in events equals the size of infos.
struct MwiSeen {
    // In arrival order: "reg:<code>", "state:<n>", "info".
    QStringList events;
    // The account index the callback was given, with the NotifyInfo itself; front() is the first
    // notification of the run.
    std::vector<std::pair<int, stack::NotifyInfo>> infos;
};

// The callbacks only append, and nothing clears the record, so the waits below also count what
// arrived before they were called.
class MwiRecorder : public stack::EndpointListener, public testing_support::EventRecorder<MwiSeen> {
public:
    void onRegistrationState(int, const stack::RegistrationInfo& info) override
    {
        record([&](MwiSeen& s) { s.events << QStringLiteral("reg:%1").arg(info.statusCode); });
    }
    // The state is kept as the number of its enum value. waitTerminated builds its text with the
    // same cast, so the two must change together.
    void onMwiState(int, stack::SubscriptionState state) override
    {
        record([&](MwiSeen& s) { s.events << QStringLiteral("state:%1").arg(int(state)); });
    }
    void onMwiInfo(int account, const stack::NotifyInfo& info) override
    {
        record([&](MwiSeen& s) {
            s.events << QStringLiteral("info");
            s.infos.emplace_back(account, info);
        });
    }
    bool waitInfo(int timeoutMs) const
    {
        return waitFor([](const MwiSeen& s) { return !s.infos.empty(); }, timeoutMs);
    }
    // Searches the whole history, not just what comes next: once a Terminated has been recorded, a
    // later call returns at once.
    bool waitTerminated(int timeoutMs) const
    {
        const QString terminated = QStringLiteral("state:%1").arg(int(stack::SubscriptionState::Terminated));
        return waitFor([&](const MwiSeen& s) { return s.events.contains(terminated); }, timeoutMs);
    }
};

// SIPp's -key takes a name and a value, and a scenario inserts the value where it writes [body1]
// or [body2]. An empty line2 still passes an empty value, which keeps the argument pairs aligned.
QStringList bodyKeys(const QString& line1, const QString& line2)
{
    return {QStringLiteral("-key"), QStringLiteral("body1"), line1,
            QStringLiteral("-key"), QStringLiteral("body2"), line2};
}

// A SIPp voicemail server and an endpoint with one MWI account of the peer's address.
struct MwiRun {
    // The peer runs before the account is added, because adding it may already send the first
    // request. ASSERT macros cannot be used in a constructor, so a failed start is kept in started
    // for the test to assert on.
    MwiRun(const QStringList& sippArgs, bool withRegistrar, bool mwi = true)
        : peer(QStringLiteral("mwi_uas.xml"), sippArgs)
    {
        QString error;
        started = peer.start(&error);
        EXPECT_TRUE(started) << error.toStdString();
        endpoint = makeEndpoint();
        // Set before addAccount so that the first registration or subscription event is recorded
        // too.
        endpoint->setListener(&recorder);
        cfg.id = peer.uri(QStringLiteral("alice"));
        // The same SIPp process then takes the REGISTER as well, on the port where it takes the
        // SUBSCRIBE.
        if (withRegistrar) {
            cfg.registrarUri = QStringLiteral("sip:127.0.0.1:%1").arg(peer.port());
            cfg.registerOnAdd = true;
        }
        cfg.mwiEnabled = mwi;
        EXPECT_EQ(endpoint->addAccount(cfg, true, &index), stack::Status::Success);
    }
    // Runs before any member is destroyed, so the recorder is still there for callbacks made while
    // the endpoint shuts down. A test left early by a failed ASSERT comes through here too.
    ~MwiRun() { endpoint->destroy(); }

    Sipp peer;
    MwiRecorder recorder;
    std::unique_ptr<stack::Endpoint> endpoint;
    // Kept after the add because modifyAccount takes a whole configuration: a test changes one
    // field here and passes all of it again.
    stack::AccountConfig cfg;
    int index = -1;
    bool started = false;
};

TEST(StackMwi, AccountWithoutRegistrarSubscribesAtAddAndUnsubscribesWhenRemoved)
{
    MwiRun run(bodyKeys(QStringLiteral("Messages-Waiting: yes"), QStringLiteral("Voice-Message: 3/10 (1/2)")), false);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.recorder.waitInfo(10000)) << run.peer.output().toStdString();
    // The lambda returns a copy of the pair, so the checks below don't depend on later
    // notifications.
    const auto [account, info] = run.recorder.read([](const MwiSeen& s) { return s.infos.front(); });
    EXPECT_EQ(account, run.index);
    EXPECT_EQ(info.contentType, QStringLiteral("application/simple-message-summary"));
    EXPECT_TRUE(info.body.contains("Voice-Message: 3/10 (1/2)")) << info.body.toStdString();
    EXPECT_EQ(info.subscriptionState, QStringLiteral("active"));

    // The run stays alive after the removal, so the recorder can still receive the Terminated
    // state that the unsubscription brings.
    ASSERT_EQ(run.endpoint->removeAccount(run.index), stack::Status::Success);
    EXPECT_TRUE(run.recorder.waitTerminated(5000));
    // SIPp checks the SUBSCRIBE with Expires 0.
    EXPECT_EQ(run.peer.waitFinished(15000), 0) << run.peer.output().toStdString();
}

TEST(StackMwi, TurningItOnInPlaceSubscribes)
{
    // No registrar and MWI off: the account is added without a subscription, and the modifyAccount
    // below is what starts it.
    MwiRun run(bodyKeys(QStringLiteral("Messages-Waiting: yes"), QStringLiteral("Voice-Message: 1/1 (0/0)")), false,
               false);
    ASSERT_TRUE(run.started);
    run.cfg.mwiEnabled = true;
    ASSERT_EQ(run.endpoint->modifyAccount(run.index, run.cfg), stack::Status::Success);
    ASSERT_TRUE(run.recorder.waitInfo(10000)) << run.peer.output().toStdString();
    ASSERT_EQ(run.endpoint->removeAccount(run.index), stack::Status::Success);
    EXPECT_EQ(run.peer.waitFinished(15000), 0) << run.peer.output().toStdString();
}

TEST(StackMwi, TheSubscriptionGoesToTheMailboxTheAccountNames)
{
    MwiRun run(bodyKeys(QStringLiteral("Messages-Waiting: yes"), QStringLiteral("Voice-Message: 2/5")), false, false);
    ASSERT_TRUE(run.started);
    // The account's own address leads nowhere: only the mailbox answers.
    run.cfg.id = QStringLiteral("sip:alice@127.0.0.1:9");
    // Same SIPp peer, but the user part is voicemail instead of alice.
    run.cfg.mwiUri = run.peer.uri(QStringLiteral("voicemail"));
    run.cfg.mwiEnabled = true;
    ASSERT_EQ(run.endpoint->modifyAccount(run.index, run.cfg), stack::Status::Success);
    ASSERT_TRUE(run.recorder.waitInfo(10000)) << run.peer.output().toStdString();
    // Looks for the request line in SIPp's output, which shows that the SUBSCRIBE was addressed to
    // mwiUri and not merely delivered to the right port.
    EXPECT_TRUE(run.peer.output().contains(QStringLiteral("SUBSCRIBE %1").arg(run.cfg.mwiUri)))
        << run.peer.output().toStdString();
    ASSERT_EQ(run.endpoint->removeAccount(run.index), stack::Status::Success);
    EXPECT_EQ(run.peer.waitFinished(15000), 0) << run.peer.output().toStdString();
}

// Each way of ending the subscription of a registered account sends the unsubscription.
TEST(StackMwi, RegisteredAccountSubscribesAfterItsRegistrationAndEndsItWhenAsked)
{
    enum class End { Remove, Unregister, TurnOff };
    const std::pair<End, const char*> cases[]
        = {{End::Remove, "removed"}, {End::Unregister, "unregistered"}, {End::TurnOff, "mwiEnabled off"}};
    for (const auto& [how, name] : cases) {
        SCOPED_TRACE(name);
        // With -m 2 SIPp exits after two calls rather than one, as the registration has a Call-ID
        // of its own beside the subscription's. Each case builds a new run, so no state passes
        // from one to the next.
        MwiRun run(bodyKeys(QStringLiteral("Messages-Waiting: no"), QString()) + QStringList{"-m", "2"}, true);
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.recorder.waitInfo(10000)) << run.peer.output().toStdString();
        const QStringList before = run.recorder.read([](const MwiSeen& s) { return s.events; });
        ASSERT_FALSE(before.isEmpty());
        // The successful registration must come before any subscription state or notification:
        // "reg:200" first, "info" somewhere after it.
        EXPECT_EQ(before.front(), QStringLiteral("reg:200")) << before.join(' ').toStdString();

        switch (how) {
        // Nothing to do yet: the removeAccount shared by all cases is the action under test here.
        case End::Remove: break;
        case End::Unregister:
            ASSERT_EQ(run.endpoint->setRegistration(run.index, stack::RegistrationAction::Unregister),
                      stack::Status::Success);
            break;
        case End::TurnOff:
            run.cfg.mwiEnabled = false;
            ASSERT_EQ(run.endpoint->modifyAccount(run.index, run.cfg), stack::Status::Success);
            break;
        }
        // For the other two the subscription must end while the account still exists, which shows
        // that the unregistration or the switch ended it, not the removal.
        if (how != End::Remove) {
            EXPECT_TRUE(run.recorder.waitTerminated(5000));
        }
        ASSERT_EQ(run.endpoint->removeAccount(run.index), stack::Status::Success);
        // This is the real wait for the removed case; the other two have already recorded their
        // Terminated above.
        EXPECT_TRUE(run.recorder.waitTerminated(5000));
        EXPECT_EQ(run.peer.waitFinished(15000), 0) << run.peer.output().toStdString();
    }
}

} // namespace
