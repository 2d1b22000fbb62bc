// The incoming request handler: which delegate gets an out-of-dialog request, what it is shown,
// and what goes on to the stack and the engine.
#include "sip/OwnSipPacketHandler.h"
#include "EngineOnLoopback.h"
#include "core/ProgrammingError.h"
#include "core/WaitFor.h"
#include "support/QtPrinters.h"

#include <mutex>

namespace {

using namespace sip;
using namespace sip_test;
using testing_support::Sipp;

// Stands in for an application's delegate, with both answers fixed at construction, and notes each
// call in order. The lock lets the test read the notes even if the handler calls in from another
// thread.
class Delegate : public OwnSipPacketHandlerDelegateProto {
public:
    Delegate(bool wants, bool takes)
        : wants(wants)
        , takes(takes)
    {
    }
    bool checkIfCanProcess(const QString& method, const QByteArray&, int pjsipAccId, const QVariantMap&) override
    {
        std::lock_guard guard(lock);
        calls << QStringLiteral("check %1 %2").arg(method).arg(pjsipAccId);
        return wants;
    }
    bool packetArrived(const QByteArray&, const QString& packetType, int, const QVariantMap& packet) override
    {
        std::lock_guard guard(lock);
        calls << QStringLiteral("arrived ") + packetType;
        // Kept before the answer is given, so a refused packet can be looked at as well.
        dictionary = packet;
        return takes;
    }
    QStringList seen() const
    {
        std::lock_guard guard(lock);
        return calls;
    }
    QVariantMap packet() const
    {
        std::lock_guard guard(lock);
        return dictionary;
    }

private:
    const bool wants, takes;
    mutable std::mutex lock;
    QStringList calls;
    QVariantMap dictionary;
};

TEST(OwnSipPacketHandlerDictionary, SplitsHeaderAndBodyAndDropsBlankBodyLines)
{
    // The request line is dropped and the header ends at the first blank line. The body's blank
    // lines go, and so does its last line break: 47 characters become 41. The stated
    // Content-Length of 40 does not cut it.
    const QVariantMap packet = OwnSipPacketHandler::packetDictionary(
        "NOTIFY sip:alice@127.0.0.1 SIP/2.0\r\nEvent: message-summary\r\nContent-Length: 40\r\n\r\n"
        "Messages-Waiting: yes\r\n\r\n\r\nVoice-Message: 1/2\r\n");
    EXPECT_EQ(packet.value("header").toString(), "Event: message-summary\r\nContent-Length: 40");
    EXPECT_EQ(packet.value("body").toString(), "Messages-Waiting: yes\r\nVoice-Message: 1/2");
    // An empty packet must be accepted too; it yields no body text.
    EXPECT_EQ(OwnSipPacketHandler::packetDictionary({}).value("body").toString(), "");
}

TEST(OwnSipPacketHandlerDelegates, NullDelegateIsAProgrammingError)
{
    EXPECT_THROW(OwnSipPacketHandler::instance().addDelegate(nullptr), core::ProgrammingError);
}

class OwnSipPacketHandlerTest : public EngineOnLoopback {
protected:
    void TearDown() override
    {
        // The handler is one object for the whole process, so a delegate left in it would be asked
        // about the requests of later tests. They are taken out before the engine is shut down.
        for (const auto& d : delegates)
            OwnSipPacketHandler::instance().removeDelegate(d);
        EngineOnLoopback::TearDown();
    }
    std::shared_ptr<Delegate> add(bool wants, bool takes)
    {
        // The fixture keeps its own reference, so that TearDown can remove the same object and the
        // test can still read its notes.
        delegates.push_back(std::make_shared<Delegate>(wants, takes));
        OwnSipPacketHandler::instance().addDelegate(delegates.back());
        return delegates.back();
    }
    // Alice's account, its requests through an outbound proxy on 127.0.0.1 at proxyPort: what
    // comes from there is from her server.
    void addAlice()
    {
        proxyPort = proxy.port();
        stack::AccountConfig cfg;
        cfg.id = QStringLiteral("sip:alice@127.0.0.1");
        cfg.proxies = {QStringLiteral("sip:127.0.0.1:%1;lr").arg(proxyPort)};
        addAccount(cfg, QStringLiteral("127.0.0.1"));
    }
    std::vector<std::shared_ptr<Delegate>> delegates;
    testing_support::HeldPort proxy;
    int proxyPort = 0;
};

TEST_F(OwnSipPacketHandlerTest, FirstDelegateThatTakesItGetsItElseTheStackGoesOn)
{
    // One request and its expected outcome. The lists in calls stand in the order of delegates;
    // at() throws if a case gives fewer lists than delegates. By default the request goes to alice
    // and comes from the proxy's port.
    struct Case {
        const char* name;
        std::vector<std::pair<bool, bool>> delegates; // wants, takes
        const char* fromHost;
        const char* answer;
        std::vector<QStringList> calls; // per delegate
        const char* toUser = "alice";
        bool fromProxy = true;
    };
    // A delegate that wants the request is asked first and then handed it. The 0 is the index of
    // Alice's account, the only one added.
    const QStringList took{"check NOTIFY 0", "arrived NOTIFY"};
    // A delegate's refusal at either step passes the request to the next one, and with none left
    // the stack answers 481. In the cases with a foreign host, another port or an unknown user the
    // delegate is not even asked, though it would take the request.
    const Case cases[] = {
        {"taken", {{true, true}}, "127.0.0.1", "SIP/2.0 200", {took}},
        {"refused in packetArrived, next takes",
         {{true, false}, {true, true}},
         "127.0.0.1",
         "SIP/2.0 200",
         {took, took}},
        {"not wanted, next refuses",
         {{false, true}, {true, false}},
         "127.0.0.1",
         "SIP/2.0 481",
         {{"check NOTIFY 0"}, took}},
        {"no delegates", {}, "127.0.0.1", "SIP/2.0 481", {}},
        {"foreign host asserted by the proxy", {{true, true}}, "evil.example", "SIP/2.0 481", {{}}},
        {"the server's From and identity from another port",
         {{true, true}},
         "127.0.0.1",
         "SIP/2.0 481",
         {{}},
         "alice",
         false},
        {"no account of ours", {{true, true}}, "127.0.0.1", "SIP/2.0 481", {{}}, "nobody"},
    };
    startEngine();
    addAlice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Delegates stay registered from case to case, so the previous ones must go before this
        // case adds its own in order.
        for (const auto& d : delegates)
            OwnSipPacketHandler::instance().removeDelegate(d);
        delegates.clear();
        for (const auto& [wants, takes] : c.delegates)
            add(wants, takes);
        // The recorded states pile up over the cases, so each case compares with its own starting
        // count: from 2, a request answered 481 must bring it to 3, a taken one must leave it at
        // 2.
        const int tracedBefore = int(rawStates->states().count("RawSIP_on_mwi_info"));
        const QString trace = sendSummary(QString::fromLatin1(c.fromHost), QStringLiteral("Voice-Message: 3/10 (1/2)"),
                                          QString::fromLatin1(c.toUser), c.fromProxy ? proxyPort : 0);
        EXPECT_TRUE(trace.contains(QString::fromLatin1(c.answer))) << trace.toStdString();
        for (size_t i = 0; i < delegates.size(); ++i)
            EXPECT_EQ(delegates[i]->seen(), c.calls.at(i)) << i;
        // Only a request nobody took reaches the engine's own NOTIFY handling.
        const bool taken = QString::fromLatin1(c.answer).endsWith("200");
        ASSERT_TRUE(core_tests::waitFor(
            [&] { return int(rawStates->states().count("RawSIP_on_mwi_info")) == tracedBefore + (taken ? 0 : 1); },
            5000));
    }
    // None of these requests, taken or not, may end as a message-waiting state.
    EXPECT_EQ(mwiStates->size(), 0u);
}

TEST_F(OwnSipPacketHandlerTest, EachStartAddsTheHandlerToTheNewStack)
{
    startEngine();
    auto delegate = add(true, true);
    // The delegate was added before this stop and is not added again, so it must outlast the
    // restart.
    engine().stop();
    ASSERT_TRUE(engine().start());
    // The account is added only now, so that it belongs to the new stack.
    addAlice();
    const QString trace = sendSummary(QStringLiteral("127.0.0.1"), QStringLiteral("Voice-Message: 1/1"),
                                      QStringLiteral("alice"), proxyPort);
    EXPECT_TRUE(trace.contains("SIP/2.0 200")) << trace.toStdString();
    // One check and one arrival: had the handler been asked twice for the one request, there would
    // be more.
    EXPECT_EQ(delegate->seen().size(), 2);
    core::Log::flush();
    EXPECT_EQ(log.count("OwnSipPacketHandler registered."), 2);
}

TEST_F(OwnSipPacketHandlerTest, DelegateSeesTheHeaderWithoutTheRequestLineAndTheBodyWithoutBlankLines)
{
    startEngine();
    addAlice();
    auto delegate = add(true, true);
    sendSummary(QStringLiteral("127.0.0.1"), QStringLiteral("Voice-Message: 3/10 (1/2)"), QStringLiteral("alice"),
                proxyPort);
    const QVariantMap packet = delegate->packet();
    EXPECT_EQ(packet.value("body").toString(), "Messages-Waiting: yes\r\nVoice-Message: 3/10 (1/2)");
    const QString header = packet.value("header").toString();
    EXPECT_TRUE(header.contains("Event: message-summary")) << header.toStdString();
    EXPECT_FALSE(header.contains("NOTIFY sip:")) << header.toStdString();
    // The blank line that ends the header must not be left in it.
    EXPECT_FALSE(header.contains("\r\n\r\n"));
}

} // namespace
