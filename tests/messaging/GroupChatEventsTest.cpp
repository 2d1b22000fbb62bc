// Group events arriving in SIP MESSAGE bodies, through a message layer as the engine's: taken
// from the group chat service, plain text from anyone else.
#include "GroupChatFixture.h"

#include "core/AutoSerializer.h"
#include "core/IOLayerImpl.h"
#include "core/Utils.h"
#include "messaging/GroupChatIOInModule.h"
#include "sip/SipInMessageParser.h"

namespace {

using namespace messaging;
using messaging_test::GroupChatFixture;

// Puts a message store and the group chat module on one layer and feeds it SIP messages through
// receive(). A test then reads the database to see whether a body became a group row or a plain
// text.
class GroupChatEventsTest : public GroupChatFixture {
protected:
    void SetUp() override
    {
        // Must come first, as it creates the module whose manager is used two lines below.
        GroupChatFixture::SetUp();
        core::Utils::setObjectFromUserDefaultsForPath("groupChat.serviceAddress", "sip:gc@chat.example.test");
        // Takes away the web API the base fixture has set, so rows and groups in these tests come
        // from incoming messages alone and not from answers of the service.
        manager()->setWebApi(std::shared_ptr<webapi::WebAPIProtocol>());
        store = newStore();
        store->registerInAskable();
        layer->setInputParser(std::make_shared<sip::SipInMessageParser>());
        store->initializeIoLayer(layer.get());
        layer->addInModule(std::make_shared<GroupChatIOInModule>());
    }
    void TearDown() override
    {
        // The store is released while the surroundings it was built on still exist; the base class
        // takes those down next.
        store.reset();
        GroupChatFixture::TearDown();
    }
    // Each arrival is a request of its own: the same Call-ID and CSeq would be a retransmission.
    int arrivals = 0;
    // The sender goes in under both "from" and "fromUri", and the body both as argument and as
    // "msgTxt". The counter gives Call-IDs c1, c2 and so on within one test.
    void receive(const QString& from, const QString& body)
    {
        QVariantMap context{{"from", from},
                            {"to", "sip:alice@127.0.0.1"},
                            {"displayNumber", "Chat"},
                            {"pj_accId", 0},
                            {"msgTxt", body},
                            {"CallID", QStringLiteral("c%1").arg(++arrivals)},
                            {"fromUri", from},
                            {"toUri", "sip:alice@127.0.0.1"}};
        layer->processInMessage(body, context);
    }
    // Sorted by primary key, so back() is the row of the latest arrival, which the tests below
    // rely on.
    static QList<GroupChatMessageRef> groupRows()
    {
        return core::AutoSerializer::loadData<GroupChatMessage>({}, {"primKey"});
    }
    static QList<SmsRef> texts() { return core::AutoSerializer::loadData<SipSimpleSms>({}, {"primKey"}); }

    std::shared_ptr<core::IOLayerImpl> layer = std::make_shared<core::IOLayerImpl>();
    std::shared_ptr<SipSimpleMsgManager> store;
};

TEST_F(GroupChatEventsTest, AMessageFromTheServiceBecomesOneGroupRow)
{
    receive("sip:gc@chat.example.test", "~[GC GID:12 MID:345 MB:'bob' M:'MG']Hello all");
    const auto rows = groupRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->type(), gcmtMessage);
    EXPECT_EQ(rows[0]->chatId(), 12);
    EXPECT_EQ(rows[0]->messageId(), 345);
    EXPECT_EQ(rows[0]->memberLogin(), "bob");
    EXPECT_EQ(rows[0]->text(), "Hello all");
    EXPECT_EQ(rows[0]->state(), gcmsReceived);
    EXPECT_EQ(rows[0]->fromWho(), "sip:gc@chat.example.test");
    EXPECT_TRUE(texts().isEmpty());
    // Nothing created group 12 beforehand: the message itself brings it into being, already
    // active.
    const auto group = manager()->findOwner(12);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->state(), gcsActive);
    EXPECT_EQ(manager()->countOfUnreadMessages(), 1);
    EXPECT_EQ(provider->notified, 1);
    // The whole log is compared, so the group must be announced before its row and no update may
    // follow. The numbers are the type and state of the row.
    EXPECT_EQ(listener->events.snapshot(), (std::vector<QString>{"new group 12", "new row 2 state 3"}));
}

// One incoming item with the kind and text expected of its row and the state expected of its group
// afterwards.
struct EventCase {
    const char* item;
    int kind;
    const char* text;
    int groupState;
};

TEST_F(GroupChatEventsTest, EventsSetKindTextAndGroupState)
{
    // Sets the user's own login, against which the removed members are compared; without it the
    // cases naming alice could not close a group.
    platform::UserDefaults::standard().setObject("authname", "alice");
    // Each case has its own group number, so no state carries over. Removing 'alice' alone gives a
    // row of kind gcmtClose, while a list containing her keeps gcmtDeleteMember, yet the group
    // closes in both. The unknown code 'ZZ' falls back to gcmtCreate.
    const std::vector<EventCase> cases = {
        {"~[GC GID:20 MID:1 MB:'dave' M:'JG']", gcmtJoin, "group_chat_Chat_has_joined", gcsActive},
        {"~[GC GID:21 MID:1 MB:'dave' M:'NG']", gcmtWait, "group_chat_you_have_received_invitation", gcsInvited},
        {"~[GC GID:22 MID:1 MB:'alice' M:'DM']", gcmtClose, "group_chat_member_has_been_deleted", gcsClosed},
        // Whole logins: removing "alic" or a list that names "alice2" closes nothing.
        {"~[GC GID:23 MID:1 MB:'alic' M:'DM']", gcmtDeleteMember, "group_chat_member_has_been_deleted", gcsActive},
        {"~[GC GID:24 MID:1 MB:['alice2','bob'] M:'DM']", gcmtDeleteMember, "group_chat_members_have_been_deleted",
         gcsActive},
        {"~[GC GID:25 MID:1 MB:['alice','bob'] M:'DM']", gcmtDeleteMember, "group_chat_members_have_been_deleted",
         gcsClosed},
        {"~[GC GID:26 MID:1 MB:'x' M:'ZZ']", gcmtCreate, "group_chat_new_group_has_been_created", gcsActive},
        {"~[GC GID:27 MID:1 MB:'x' M:'DG']", gcmtClose, "group_chat_group_has_been_closed", gcsClosed},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.item);
        // The display name, the capitals in the host, the port and the transport parameter all
        // differ from the configured address, and the sender must still be recognised.
        receive("Chat <sip:gc@CHAT.example.test:5060;transport=tcp>", c.item);
        const auto row = groupRows().back();
        EXPECT_EQ(row->type(), c.kind);
        EXPECT_EQ(row->text(), c.text);
        // Fatal, because the next line dereferences the group.
        ASSERT_TRUE(manager()->findOwner(row->chatId()));
        EXPECT_EQ(manager()->findOwner(row->chatId())->state(), c.groupState);
    }
    // An item without "M:" followed by a text keeps kind "none" and gets the text, once.
    receive("sip:gc@chat.example.test", "~[GC GID:30 MID:2 MB:'x']free text");
    EXPECT_EQ(groupRows().back()->type(), gcmtNone);
    EXPECT_EQ(groupRows().back()->text(), "free text");
    EXPECT_EQ(core::AutoSerializer::loadData<GroupChatMessage>({{"chatId", 30}}).size(), 1);
}

TEST_F(GroupChatEventsTest, AnEventFromAnotherSenderIsShownAsText)
{
    // Right host with the wrong user, then the right user with the wrong host: both parts have to
    // match.
    receive("sip:mallory@chat.example.test", "~[GC GID:12 MID:1 MB:'alice' M:'DG']");
    receive("sip:gc@evil.example.test", "~[GC GID:12 MID:2 MB:'bob' M:'MG']hi");
    EXPECT_TRUE(groupRows().isEmpty());
    EXPECT_FALSE(manager()->findOwner(12));
    QStringList shown;
    for (const SmsRef& sms : texts())
        shown << sms->text();
    // The second body arrives as two texts, the item and the "hi" behind it, so three rows come
    // from two messages.
    EXPECT_EQ(shown, (QStringList{"~[GC GID:12 MID:1 MB:'alice' M:'DG']", "~[GC GID:12 MID:2 MB:'bob' M:'MG']", "hi"}));
    EXPECT_TRUE(log.contains("Group chat event from sip:mallory@chat.example.test, which is not the group chat "
                             "service: shown as text"));

    // Without a configured service nobody speaks for a group.
    core::Utils::removeObjectFromUserDefaultsForPath("groupChat.serviceAddress");
    receive("sip:gc@chat.example.test", "~[GC GID:13 MID:1 MB:'bob' M:'MG']hello");
    EXPECT_TRUE(groupRows().isEmpty());
}

TEST_F(GroupChatEventsTest, APlainMessageIsNotAGroupMessage)
{
    receive("sip:gc@chat.example.test", "just text");
    // The sender alone does not make a group message: without a group item, even the service's
    // words go to the ordinary texts.
    EXPECT_TRUE(groupRows().isEmpty());
    ASSERT_EQ(texts().size(), 1);
    // A location of a group is kept as it came.
    receive("sip:gc@chat.example.test", "~[GC GID:40 MID:3 MB:'bob' M:'MG']~[LOC 1.0,2.0]");
    ASSERT_EQ(groupRows().size(), 1);
    EXPECT_EQ(groupRows().back()->text(), "~[LOC 1.0,2.0]");
}

} // namespace
