// The message store over its table, and the in-band id modules on a message layer of their own.
#include "MessagingFixture.h"

#include "core/IOLayerImpl.h"
#include "core/NotificationCenter.h"
#include "messaging/HistoryMode.h"
#include "messaging/InBandIds.h"
#include "messaging/SmsLIDMapper.h"
#include "sip/Keys.h"
#include "sip/SipInMessageParser.h"
#include "sip/SipSmsSender.h"
#include "support/EventRecorder.h"
#include "support/QtPrinters.h"

namespace {

using namespace messaging;
using messaging_test::MessagingFixture;
using messaging_test::party;

const QString kBob = party("Bob", "sip:bob@127.0.0.1");
const QString kCarol = party("Carol", "sip:carol@127.0.0.1");

// Writes down each call as its kind and the message's text, so a test can compare both the number
// and the order of what was told.
struct Listener : SipSimpleMsgListenerProtocol {
    testing_support::EventLog<QString> events;
    void onNewSipSimpleSms(const SmsRef& sms) override { events.push("new " + sms->text()); }
    void onUpdateSipSimpleSms(const SmsRef& sms) override { events.push("update " + sms->text()); }
};

// Keeps what a layer would send, together with its context, and reports no outcome. A message sent
// through it therefore stays in the sending state until a test posts the delivery itself.
struct RecordingSender : core::IOSender {
    testing_support::EventLog<std::pair<QString, QVariantMap>> sent;
    void ioSend(const QVariant& message, const QVariantMap& context) override
    {
        sent.push({message.toString(), context});
    }
};

// The history service as the store's sender sees it: not using SIP now, its channel only records.
struct FakeHistory : QObject, HistoryServiceProtocol {
    std::shared_ptr<core::IOLayerImpl> layer = std::make_shared<core::IOLayerImpl>();
    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
    FakeHistory() { layer->setSender(sender); }
    bool useNowSip() const override { return false; }
    std::shared_ptr<core::IOLayer> sipMessagesIOLayer() const override { return layer; }
    bool gettingOlderMesages() const override { return false; }
    void markAsRead(const QVariantList&) override {}
};

class MessageStoreTest : public MessagingFixture {
protected:
    // The store is registered so that other code can find it, and observes deliveries so that the
    // notifications posted by deliver() reach it.
    void SetUp() override
    {
        MessagingFixture::SetUp();
        store = newStore();
        store->registerInAskable();
        store->observeDeliveries();
    }
    // The type is not set here and so stays incoming, the default of a new record. Tests that pass
    // the message to sendSMS leave it so, while those that call addSMS set ssstOutcomingSMS
    // themselves first.
    static SmsRef outgoing(const QString& to, const QString& text, int dialect = sssdNone)
    {
        auto sms = std::make_shared<SipSimpleSms>();
        sms->setToWho(to);
        sms->setText(text);
        sms->setDialect(dialect);
        sms->setTemporaryObject(true);
        return sms;
    }
    // The layer with the in-message parser and the store's modules; what it sends is recorded.
    std::shared_ptr<RecordingSender> wireRecordingLayer(core::IOLayerImpl& layer)
    {
        auto sender = std::make_shared<RecordingSender>();
        layer.setSender(sender);
        layer.setInputParser(std::make_shared<sip::SipInMessageParser>());
        store->initializeIoLayer(&layer);
        return sender;
    }
    // Stands in for the engine's report on a message. The store finds the message by the Call-ID,
    // so it has to be the one that went out in the context when the message was sent.
    static void deliver(const QString& name, const QString& callId)
    {
        core::NotificationCenter::defaultCenter().postNotificationName(name, {}, {{"Call-ID", callId}});
    }

    std::shared_ptr<SipSimpleMsgManager> store;
};

// The same address comes with the names Bob and Robert and with none, and all three messages
// belong in one thread: the address decides, not the whole party text.
TEST_F(MessageStoreTest, AConversationKeepsItsPeerWhateverNameItComesWith)
{
    store->ioAddMessage(core::ref(incoming(kBob, "one", 100)));
    store->ioAddMessage(core::ref(incoming(party("Robert", "sip:bob@127.0.0.1"), "two", 200)));
    auto reply = outgoing(party("", "sip:bob@127.0.0.1"), "three");
    reply->setType(ssstOutcomingSMS);
    reply->setTime(300);
    store->addSMS(reply);
    store->ioAddMessage(core::ref(incoming(kCarol, "other", 400)));
    ASSERT_EQ(store->allConversations().size(), 2);
    // Bob's thread is at index 1 because threads are listed newest first, and Carol's message at
    // 400 is later than his last at 300.
    EXPECT_EQ(store->allConversations()[1]->messages()->count(), 3);

    // Also when the threads are rebuilt from the table.
    auto again = newStore();
    // A second store over the same table has nothing in memory, so its threads must come from the
    // rows.
    const auto threads = again->allConversations();
    ASSERT_EQ(threads.size(), 2);
    EXPECT_EQ(threads[0]->address(), "sip:carol@127.0.0.1");
    EXPECT_EQ(threads[1]->address(), "sip:bob@127.0.0.1");
    EXPECT_EQ(threads[1]->messages()->count(), 3);
    // "one" and "two" are unread; the user's own reply is in the thread but does not count.
    EXPECT_EQ(threads[1]->countOfUnreadMessages(), 2);
    EXPECT_EQ(threads[1]->latestMessage()->text(), "three");
}

TEST_F(MessageStoreTest, ThreadsRebuiltFromTheTableListEachPersonOnceNewestFirst)
{
    // Each person's newest message and place in the list, in the order the messages arrive:
    // their addresses sort apart from their times, and the newest message is not always the last
    // one stored.
    const struct {
        const char* user;
        double time;
    } arrivals[] = {{"dave", 500}, {"amy", 100},  {"zoe", 300}, {"amy", 700}, {"bob", 600},
                    {"zoe", 200},  {"carl", 650}, {"dave", 50}, {"bob", 50}};
    // Four persons write twice. amy moves up from 100 to 700, while dave's 50 after 500, bob's 50
    // after 600 and zoe's 200 after 300 must not replace the newer message. This gives amy 700,
    // carl 650, bob 600, dave 500, zoe 300.
    for (const auto& arrival : arrivals)
        store->ioAddMessage(
            core::ref(incoming(party(arrival.user, QStringLiteral("sip:%1@127.0.0.1").arg(arrival.user)),
                               QStringLiteral("at %1").arg(arrival.time), arrival.time)));
    QStringList shown;
    for (const ContactRef& thread : newStore()->allConversations())
        shown << thread->address() + " " + thread->latestMessage()->text();
    EXPECT_EQ(shown,
              QStringList({"sip:amy@127.0.0.1 at 700", "sip:carl@127.0.0.1 at 650", "sip:bob@127.0.0.1 at 600",
                           "sip:dave@127.0.0.1 at 500", "sip:zoe@127.0.0.1 at 300"}));
}

TEST_F(MessageStoreTest, ARestartKeepsConversationsUnreadCountsAndDeliveryStates)
{
    store->ioAddMessage(core::ref(incoming(kBob, "hi", 100)));
    store->ioAddMessage(core::ref(incoming(kCarol, "hey", 200)));
    store->ioAddMessage(core::ref(incoming(kCarol, "there", 300)));
    // No engine runs here: the sender reports the message not delivered at once.
    const SmsRef failed = outgoing(kBob, "lost");
    store->sendSMS(failed);
    EXPECT_EQ(failed->transportState(), ssstrFailed);
    // Three messages came in unread; reading Bob's thread leaves the two from Carol, and the new
    // store must count the same two.
    store->requestConversationFor(kBob)->markAllMessagesAsRead();
    EXPECT_EQ(store->countOfUnreadMessages(), 2);

    // Left sending by a run that ended: failed at the next start.
    auto pending = outgoing(kCarol, "pending");
    // Put into the table by addSMS without being sent, this row stays in the sending state, as if
    // the program had ended before an outcome came.
    pending->setType(ssstOutcomingSMS);
    store->addSMS(pending);
    auto sent = outgoing(kCarol, "sent");
    sent->setType(ssstOutcomingSMS);
    // Already sent and confirmed, this one shows that the clean-up at the start touches only
    // messages still being sent.
    sent->setTransportState(ssstrSent);
    sent->setConfirmed(true);
    store->addSMS(sent);

    auto again = newStore();
    EXPECT_EQ(again->countOfUnreadMessages(), 2);
    const auto threads = again->allConversations();
    ASSERT_EQ(threads.size(), 2);
    EXPECT_EQ(threads[0]->address(), "sip:carol@127.0.0.1");
    EXPECT_EQ(threads[0]->countOfUnreadMessages(), 2);
    EXPECT_EQ(threads[1]->countOfUnreadMessages(), 0);
    // Finds the key in the table by the text, then asks the new store for its own object under
    // that key, so what is compared is the store's view after the restart.
    const auto states = [&](const QString& text) {
        const auto sms
            = again->smsByPrimKey(core::AutoSerializer::loadSingleData<SipSimpleSms>({{"text", text}})->primKey());
        return std::make_pair(sms->transportState(), sms->confirmed());
    };
    EXPECT_EQ(states("lost"), std::make_pair(int(ssstrFailed), false));
    EXPECT_EQ(states("pending"), std::make_pair(int(ssstrFailed), false));
    EXPECT_EQ(states("sent"), std::make_pair(int(ssstrSent), true));
}

TEST_F(MessageStoreTest, DeliveryOutcomesFollowTheCallId)
{
    auto listener = std::make_shared<Listener>();
    store->addListener(listener);
    // The same listener is added twice on purpose: the single event after the first send shows
    // that it is still told only once.
    store->addListener(listener);
    const SmsRef first = outgoing(kBob, "first");
    store->sendSMS(first);
    EXPECT_EQ(listener->events.snapshot(), (std::vector<QString>{"update first"}));
    // A resend of a stored message: one row, its state sending until the outcome comes.
    store->sendSMS(first);
    EXPECT_EQ(core::AutoSerializer::loadData<SipSimpleSms>({}).size(), 1);
    EXPECT_EQ(first->transportState(), ssstrFailed);
    EXPECT_EQ(listener->events.size(), 2u);

    // Allowed because the message has failed; it fails again at once, which makes the third event.
    store->resendSMS(first);
    // A Call-ID that belongs to no message changes nothing and tells nobody, so the count stays at
    // three.
    store->onMessageSent("unknown call");
    EXPECT_EQ(listener->events.size(), 3u);
    // Set by hand to get a message that is not failed: resendSMS then refuses it and leaves a line
    // in the log.
    first->setTransportState(ssstrSent);
    store->resendSMS(first);
    EXPECT_TRUE(log.contains("Wanted to resend SMS which is not failed to send: " + first->description()));
    store->removeListener(listener);
}

TEST_F(MessageStoreTest, ADeliveredMessageIsMarkedDeliveredInHistoryMode)
{
    auto history = std::make_shared<FakeHistory>();
    // Three things send the message this way: the service is registered, the setting is on, and
    // the service says that SIP is not in use now. The fake's sender then holds the message and no
    // engine is needed.
    core::Askable::registerConstValue(history, sip::kOfflineHistoryMgrInstance.text());
    platform::UserDefaults::standard().setObject("offlineHistory", QVariantMap{{"messages", true}});
    // Puts the store's modules on the history layer as well; they write the in-band id in front of
    // the text.
    store->initializeIoLayer(history->layer.get());
    const SmsRef sms = outgoing(kBob, "via history", sssdQN);
    store->sendSMS(sms);
    ASSERT_EQ(history->sender->sent.size(), 1u);
    const auto [body, context] = history->sender->sent.snapshot().front();
    // The id is the prefix k3 followed by the row's key in base 36, so a receipt can be traced
    // back to the row.
    EXPECT_EQ(body, "~[ID:k3" + base36(sms->primKey()) + "]via history");
    EXPECT_EQ(sms->transportState(), ssstrSending);
    // Nothing but this notification ends the sending state. Its Call-ID is taken from the context
    // that went out with the message, and the new state must reach both the object and the row.
    deliver(sip::kMessageDelivered, context.value("call_idStr").toString());
    EXPECT_EQ(sms->transportState(), ssstrSent);
    EXPECT_EQ(core::AutoSerializer::loadSingleData<SipSimpleSms>({{"primKey", sms->primKey()}})->transportState(),
              ssstrSent);
    core::Askable::unregisterKey(sip::kOfflineHistoryMgrInstance);
}

TEST_F(MessageStoreTest, AReplacementTextIsSentAndTheStoredTextStays)
{
    auto history = std::make_shared<FakeHistory>();
    core::Askable::registerConstValue(history, sip::kOfflineHistoryMgrInstance.text());
    platform::UserDefaults::standard().setObject("offlineHistory", QVariantMap{{"messages", true}});
    const SmsRef sms = outgoing(kBob, "~[ATT pk:'4']");
    // The value of msgCntRep is sent as the body in place of the text and is taken out of the
    // context, as it is meant for the store and not for the layer. The stored text keeps its own
    // form.
    store->sendSMS(sms, {{"msgCntRep", "https://files.example/4"}, {"useSubAccount", false}});
    ASSERT_EQ(history->sender->sent.size(), 1u);
    const auto [body, context] = history->sender->sent.snapshot().front();
    EXPECT_EQ(body, "https://files.example/4");
    EXPECT_FALSE(context.contains("msgCntRep"));
    // This message was made without a dialect, so no id chain is asked for and the body goes out
    // with no id in front.
    EXPECT_FALSE(context.contains("chID"));
    EXPECT_EQ(core::AutoSerializer::loadSingleData<SipSimpleSms>({{"primKey", sms->primKey()}})->text(),
              "~[ATT pk:'4']");
    core::Askable::unregisterKey(sip::kOfflineHistoryMgrInstance);
}

TEST_F(MessageStoreTest, TheInBandModulesOnALayer)
{
    auto layer = std::make_shared<core::IOLayerImpl>();
    const auto sender = wireRecordingLayer(*layer);

    // chID selects what is done to the text. The first chain doubles the tilde and adds the id, so
    // "a~b" with key 35 becomes "~[ID:k3z]a~~b". The second adds just the id and leaves the
    // attachment mark readable; a key of 0 is written as "0".
    QVariantMap context{{"chID", kChainEscapeAndId}, {"pk", 35}};
    layer->sendMessage(QString("a~b"), context);
    QVariantMap plain{{"chID", kChainId}, {"pk", 0}};
    layer->sendMessage(QString("~[ATT pk:'1']"), plain);
    ASSERT_EQ(sender->sent.size(), 2u);
    EXPECT_EQ(sender->sent.snapshot()[0].first, "~[ID:k3z]a~~b");
    EXPECT_EQ(sender->sent.snapshot()[1].first, "~[ID:k30]~[ATT pk:'1']");

    // A null answer means that no receipt may be sent, a null stored that no row may be made, and
    // a null warning that the log is not checked.
    struct Case {
        const char* body;
        const char* answer;
        const char* stored;
        const char* warning;
    };
    // The doubled tilde is undone only in a text that came with a valid id: "a~~b" turns into
    // "a~b", but "plain ~~ text" stays as it came. A message with an empty id loses the mark and
    // is stored, yet gets no receipt. A confirmation is never stored as a message.
    const Case cases[] = {
        {"~[ID:k3z]Hello", "~[CONF:k3z]", "Hello", nullptr},
        {"~[ID:k3y]a~~b", "~[CONF:k3y]", "a~b", nullptr},
        {"~[ID:]Hi", nullptr, "Hi", "SMS has ID prefix, but it is mallformed, will be not confirmed"},
        {"~[CONF:]", nullptr, nullptr, "Confirmation malformed[2]: ~[CONF:]"},
        {"plain ~~ text", nullptr, "plain ~~ text", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The sender keeps what it recorded in earlier cases, so each case is measured against the
        // count before it. The conversations are removed for the same reason: only this case's row
        // may be in the table.
        const size_t before = sender->sent.size();
        store->removeAllConversations();
        QVariantMap in{{"from", "sip:bob@127.0.0.1"},
                       {"to", "sip:alice@127.0.0.1"},
                       {"displayNumber", "Bob"},
                       {"pj_accId", 1},
                       {"msgTxt", c.body}};
        layer->processInMessage(c.body, in);
        if (c.answer) {
            ASSERT_EQ(sender->sent.size(), before + 1);
            EXPECT_EQ(sender->sent.snapshot().back().first, c.answer);
            // The receipt goes back to the sender, and from the account the message came in on:
            // pj_accId of the input returns as pj_accId_Str.
            EXPECT_EQ(sender->sent.snapshot().back().second,
                      (QVariantMap{{"des", "sip:bob@127.0.0.1"}, {"pj_accId_Str", 1}}));
        } else {
            EXPECT_EQ(sender->sent.size(), before);
        }
        const auto rows = core::AutoSerializer::loadData<SipSimpleSms>({});
        ASSERT_EQ(rows.size(), c.stored ? 1 : 0);
        if (c.stored) {
            EXPECT_EQ(rows[0]->text(), c.stored);
            EXPECT_EQ(rows[0]->fromWho(), kBob);
            // The context has a single display name, and it is put on both parties, so alice's
            // address carries the name Bob here.
            EXPECT_EQ(rows[0]->toWho(), party("Bob", "sip:alice@127.0.0.1"));
            EXPECT_TRUE(rows[0]->temporaryObject());
        }
        if (c.warning) {
            EXPECT_TRUE(log.contains(c.warning));
        }
    }
}

TEST_F(MessageStoreTest, AMessageThatArrivesAgainIsStoredOnce)
{
    auto layer = std::make_shared<core::IOLayerImpl>();
    const auto sender = wireRecordingLayer(*layer);
    auto listener = std::make_shared<Listener>();
    store->addListener(listener);

    struct Arrival {
        const char* what;
        const char* from;
        const char* callId;
        int cseq;
        const char* body;
        int rows; // stored afterwards
    };
    // Without an in-band id a message is known by its Call-ID together with its CSeq: c1 with 1
    // twice is one message, c1 with 2 is another. With an id, the id and the sender decide, so k1
    // from bob under c4 is the message of c3, while k1 from carol is new.
    const Arrival arrivals[] = {
        {"first", "sip:bob@127.0.0.1", "c1", 1, "hello", 1},
        {"retransmitted", "sip:bob@127.0.0.1", "c1", 1, "hello", 1},
        {"the next request of the Call-ID", "sip:bob@127.0.0.1", "c1", 2, "hello", 2},
        {"another Call-ID", "sip:bob@127.0.0.1", "c2", 1, "hello", 3},
        {"with an in-band id", "sip:bob@127.0.0.1", "c3", 1, "~[ID:k1]sent again", 4},
        {"re-sent with a new Call-ID", "sip:bob@127.0.0.1", "c4", 1, "~[ID:k1]sent again", 4},
        {"the same id from another sender", "sip:carol@127.0.0.1", "c5", 1, "~[ID:k1]sent again", 5},
    };
    auto arrive = [&](const Arrival& a) {
        QVariantMap in{{"from", a.from},   {"to", "sip:alice@127.0.0.1"}, {"displayNumber", ""}, {"pj_accId", 1},
                       {"msgTxt", a.body}, {"CallID", a.callId},          {"CSeq", a.cseq}};
        layer->processInMessage(a.body, in);
    };
    for (const Arrival& a : arrivals) {
        SCOPED_TRACE(a.what);
        arrive(a);
        EXPECT_EQ(core::AutoSerializer::loadData<SipSimpleSms>({}).size(), a.rows);
    }
    // Five events for seven arrivals: the two repeated ones make no row and are not told.
    EXPECT_EQ(listener->events.size(), 5u);
    // Each copy of a message with an id is confirmed again: its sender stops re-sending it.
    EXPECT_EQ(sender->sent.size(), 3u);

    // All of them again in one batch, and a new one twice in it: one row more, told after the commit.
    const Arrival fresh{"new in the batch", "sip:bob@127.0.0.1", "c6", 1, "batch", 6};
    // Seven known arrivals and one new message that comes twice go through one commit. Repeats
    // must be noticed within the batch too, although its rows are not committed yet, and the
    // listener hears nothing until the commit has succeeded.
    const bool committed = store->inOneCommit([&] {
        for (const Arrival& a : arrivals)
            arrive(a);
        arrive(fresh);
        arrive(fresh);
        EXPECT_EQ(listener->events.size(), 5u) << "told before the commit";
    });
    EXPECT_TRUE(committed);
    EXPECT_EQ(core::AutoSerializer::loadData<SipSimpleSms>({}).size(), 6);
    ASSERT_EQ(listener->events.size(), 6u);
    EXPECT_EQ(listener->events.snapshot().back(), "new batch");
    // Counts the messages held in the threads as well: a repeat might be kept out of the table and
    // still be shown twice.
    qsizetype shown = 0;
    for (const ContactRef& contact : store->allConversations())
        shown += contact->messages()->count();
    EXPECT_EQ(shown, 6);
}

TEST_F(MessageStoreTest, AReceiptConfirmsOnlyItsOwnPeersMessageWithAValidCode)
{
    auto sms = outgoing(kBob, "to bob");
    sms->setType(ssstOutcomingSMS);
    store->addSMS(sms);
    const QString id = "k3" + base36(sms->primKey());
    ConfReciever receiver;
    // The receiver gets at the messages through this store, so what it confirms can be read back
    // from the table.
    receiver.setProvider(store);
    struct Case {
        QString code;
        QString from;
        bool confirms;
    };
    // Refused in turn are the right code from another peer, a foreign prefix, a character that is
    // no digit, a prefix without digits, and the key 2176782335 (zzzzzz), which no row has. The
    // valid code comes last because a confirmed message stays confirmed and would spoil the checks
    // after it.
    const Case cases[] = {
        {id, "sip:carol@127.0.0.1", false},
        {"zz" + base36(sms->primKey()), "sip:bob@127.0.0.1", false},
        {"k3" + base36(sms->primKey()) + "!", "sip:bob@127.0.0.1", false},
        {"k3", "sip:bob@127.0.0.1", false},
        {"k3zzzzzz", "sip:bob@127.0.0.1", false},
        {id, "sip:bob@127.0.0.1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString() + " from " + c.from.toStdString());
        receiver.processCode(c.code, c.from);
        // Loaded again for each case, since the stored flag is what counts.
        const auto row = core::AutoSerializer::loadSingleData<SipSimpleSms>({{"primKey", sms->primKey()}});
        EXPECT_EQ(row->confirmed(), c.confirms);
    }
    EXPECT_TRUE(log.contains("Request of confirmation for non existing messge id: "
                             + QString::number(fromBase36("zzzzzz").value()) + ", ignored"));
}

TEST_F(MessageStoreTest, RemovingConversationsAndProvisionalMessages)
{
    // Each peer gets one provisional message, and below Bob gets a lasting one too, so that the
    // clean-up leaves one thread with a message and one without.
    for (const auto& [peer, text] : {std::pair{kBob, "b1"}, std::pair{kCarol, "c1"}}) {
        auto live = incoming(peer, text);
        live->setTemporaryObject(true);
        store->ioAddMessage(core::ref(live));
    }
    auto kept = incoming(kBob, "b2");
    store->ioAddMessage(core::ref(kept));
    // Ties the number 5 to the message that stays, to see later that the link goes away together
    // with its conversation.
    store->lidMapper()->mapLID(5, kept);
    store->deleteTemporarySMSObjects();
    // Carol's thread remains although its only message was provisional: the clean-up removes
    // messages, not conversations.
    ASSERT_EQ(store->allConversations().size(), 2);
    EXPECT_EQ(store->requestConversationFor(kBob)->messages()->count(), 1);
    EXPECT_EQ(store->requestConversationFor(kCarol)->messages()->count(), 0);
    EXPECT_EQ(core::AutoSerializer::loadData<SipSimpleSms>({}).size(), 1);

    // Takes along the thread, its row in the table and the entry in the mapper; left behind, that
    // entry would lead to a removed message. Carol's empty thread is not touched.
    store->removeConversation(store->requestConversationFor(kBob));
    EXPECT_EQ(store->lidMapper()->smsForLID(5), nullptr);
    EXPECT_EQ(store->allConversations().size(), 1);
    EXPECT_TRUE(core::AutoSerializer::loadData<SipSimpleSms>({}).isEmpty());
}

} // namespace
