// The contact card's call button over the real engine: the SIP row of a contact places a call
// through the call maker to the engine (account alice), through Kamailio to a second account
// on a stack phone, which sees it arrive; the phone row of the same digits keeps its own number.
#include "sip/EngineOnLoopback.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "calling/CallThroughCallMaker.h"
#include "calling/WifiGate.h"
#include "common/AudioProbe.h"
#include "contacts/ui/ContactDetailsDataSource.h"
#include "contacts/ui/ContactViewController.h"
#include "core/Askable.h"
#include "media/CallEvents.h"
#include "sip/Keys.h"
#include "sip/SipAccount.h"
#include "sip/SipUrlTransformer.h"
#include "stack/MediaEngine.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>

using stack_test::Phone;
using testing_support::Kamailio;

namespace {

constexpr int kWait = 15000;

// Waits while processing Qt events on the calling thread; without that, work queued to the main
// thread would not run and the condition might never come true.
bool waitMain(const std::function<bool()>& done, int timeoutMs = kWait)
{
    return stack_test::waitUntil(done, timeoutMs, [] { QCoreApplication::processEvents(); });
}

} // namespace

// Sets up both ends of a call: alice on the engine and 1002 on a separate phone, both through a
// local Kamailio. The media engine is shared by the suite, and the phone made for each test refers
// to it, so it is deleted only after the last test.
class CallFromTheCard : public sip_test::EngineOnLoopback {
protected:
    static void SetUpTestSuite() { media = new stack::MediaEngine(); }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }

    void SetUp() override
    {
        widgets::Environment::setAnimationsEnabled(false);
        kamailio = std::make_unique<Kamailio>(QList<Kamailio::User>{{"alice", "secret"}, {"1002", "bobpass"}});
        QString error;
        ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
        startEngine();
        sip::SipUrlTransformer::registerAsTransformer();
        stack::CodecSpec pcmu;
        ASSERT_TRUE(stack::findDefaultCodec("PCMU", &pcmu));
        // Leaving one codec narrows the audio offer to PCMU.
        engine().endpoint()->setAudioCodecs({pcmu});
        const QString mic = dir.path() + "/alice-mic.wav";
        ASSERT_TRUE(stack_test::writeToneWav(mic, 8000, 440, 1.0));
        engine().setCallSoundDevice(stack::SoundDevice::wavPair(mic, dir.path() + "/alice-speaker.wav"));

        stack::AccountConfig cfg = stack_test::account("alice", "secret", kamailio->uri());
        // The lr parameter asks for loose routing, so the request keeps its real target while it
        // travels through the proxy.
        cfg.proxies = {kamailio->uri() + ";lr"};
        const QVariantMap sets{{"server", "127.0.0.1"}, {"port", kamailio->port()}, {"transportType", "udp"}};
        auto entry = std::make_shared<sip::SipAccount>(7, 0, sets);
        entry->setConfig(cfg);
        // The same configuration goes in twice: into the engine's account table and, just below,
        // into the endpoint that does the registering.
        engine().accountTable()->add(entry);
        int index = -1;
        ASSERT_EQ(engine().endpoint()->addAccount(cfg, true, &index), stack::Status::Success);
        ASSERT_EQ(engine().endpoint()->setRegistration(index, stack::RegistrationAction::Renew),
                  stack::Status::Success);
        // A status of 200 means the registrar accepted alice. The call must not be tried before
        // that.
        ASSERT_TRUE(stack_test::waitUntil([&] { return engine().accountInfo(0).statusCode == 200; }, kWait));

        // Id 7 matches the SipAccount made above, so the member and the engine's account carry the
        // same id.
        account = accounts::Member::create(7, "alice", "secret", "127.0.0.1");
        core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
        calling::CallThroughCallMaker::registerToAskable();
        core::Askable::registerConstValue(boot->sipManager(), sip::kSipManagerInstance.text());
        // Wraps the gate that was current and takes its place, so placed numbers are recorded in
        // gate->placed.
        gate = std::make_shared<WifiGate>(calling::SipGate::current());
        calling::SipGate::setCurrent(gate);
        stack::AccountConfig bobCfg = stack_test::account("1002", "bobpass", kamailio->uri());
        bobCfg.proxies = {kamailio->uri() + ";lr"};
        bob = std::make_unique<Phone>(*media, dir.path(), 1000, stack_test::makeEndpoint(), bobCfg);
    }
    void TearDown() override
    {
        // Runs work on the SIP core thread and waits for its result. The local result can be
        // captured by reference because the call blocks until the work is done. It must not be
        // called from the core thread itself, where a blocking queued call would deadlock.
        const auto onCore = [&](const std::function<bool()>& work) {
            bool result = false;
            QMetaObject::invokeMethod(
                engine().sipCoreThread()->context(), [&] { result = work(); }, Qt::BlockingQueuedConnection);
            return result;
        };
        // The comma operator drops what hangupall gives and returns true, as onCore needs a bool.
        onCore([&] { return engine().hangupall(), true; });
        // Hanging up takes time, so the list of calls is polled until it is empty before the phone
        // and the engine are taken down.
        EXPECT_TRUE(waitMain([&] { return onCore([&] { return engine().enumCalls().empty(); }); }));
        stack_test::runFor(100, [] { QCoreApplication::processEvents(); });
        bob.reset();
        calling::SipGate::setCurrent(nullptr);
        calling::CallThroughCallMaker::unregisterFromAskable();
        core::Askable::unregisterKey(accounts::kAccountsAccountsDef);
        core::Askable::unregisterKey(sip::kSipManagerInstance);
        EngineOnLoopback::TearDown();
        widgets::Environment::reset();
    }

    static inline stack::MediaEngine* media = nullptr;
    std::unique_ptr<Kamailio> kamailio;
    QTemporaryDir dir;
    std::shared_ptr<accounts::Member> account;
    std::shared_ptr<WifiGate> gate;
    std::unique_ptr<Phone> bob;
};

TEST_F(CallFromTheCard, TheSipRowsCallButtonRingsTheSecondAccount)
{
    auto contact = contacts::ContactV2::create();
    contact->setFirstName(QStringLiteral("Bob"));
    // Both numbers have the same digits, so only the scheme tells them apart. A mix-up between the
    // phone row and the SIP row would show in the LID.
    for (const char* item : {"gsm:1002", "sip:1002"}) {
        auto sub = std::make_shared<contacts::ContactV2Subaccount>();
        sub->setCallItem(QString::fromLatin1(item));
        contact->addSubaccount(sub);
    }
    contacts_ui::ContactViewController card;
    card.setContact(contact);
    const auto model = card.contactDataSourceProtocolDelegate();
    const auto rows = model->tableStructure()[1];
    int sipRow = -1;
    for (int r = 0; r < rows.size(); ++r)
        if (rows[r].marker == contacts_ui::markers::sipCall)
            sipRow = r;
    ASSERT_GE(sipRow, 0);
    const int lid = model->lidForRow(1, sipRow);
    // LIDs here follow the order of adding: gsm:1002 came first, so sip:1002 has 1.
    EXPECT_EQ(lid, 1) << "the SIP number keeps its own LID beside the phone number of the same digits";

    // Selecting the row outside its buttons places nothing.
    model->didSelectRow(1, sipRow);
    EXPECT_TRUE(gate->placed.isEmpty());

    // The cell is held by the test, so it is destroyed with the button inside it when the test
    // ends.
    std::unique_ptr<QWidget> cell(model->cellForRow(1, sipRow));
    QPushButton* call = cell->findChild<QPushButton*>(QStringLiteral("phone_icon_grey"));
    ASSERT_TRUE(call);
    call->click();
    // The gate receives the bare number, without the "sip:" scheme.
    EXPECT_EQ(gate->placed, QStringList{QStringLiteral("1002")});
    // Proves that the call left the engine and reached the second account, not just that the
    // button reported a number.
    ASSERT_TRUE(waitMain([&] { return bob->events.incomingCount() > 0; }));
}
