// Groups against the test HTTP server standing in for the group chat service: the requests the
// user's actions send, and what their replies do to rows, groups and listeners.
#include "GroupChatFixture.h"

#include "AttachmentFixture.h"
#include "messaging/AttachmentHelper.h"
#include "messaging/AttachmentUtils.h"
#include "messaging/GroupChatContact.h"

#include "core/AutoSerializer.h"
#include "core/ProgrammingError.h"
#include "messaging/GroupChatMessageSender.h"
#include "messaging/Keys.h"
#include "support/LoopWaits.h"

namespace {

using namespace messaging;
using messaging_test::GroupChatFixture;
using testing_support::CannedAnswer;
using testing_support::RecordedRequest;

// The reply to getGroup. Its members come as carol, alice, Bob, while the first test expects Bob,
// carol, alice, so the order checked there is made by the code and not copied from the reply. Here
// gm is the list of members; in a request's form the field of the same name holds the method.
const QByteArray kInfo = R"({"gs":"Team","go":"alice","gm":[{"l":"carol","dn":"carol"},{"l":"alice","dn":"Alice"},)"
                         R"({"l":"Bob","dn":"bob"}],"ts":"2024-06-01T12:00:00","extra":1})";

class GroupChatTest : public GroupChatFixture {
protected:
    void SetUp() override
    {
        GroupChatFixture::SetUp();
        platform::UserDefaults::standard().setObject("authname", "alice");
        // One address serves all methods, told apart by the form field gm. The ids differ on
        // purpose of the checks: 77 becomes the group's chat id, 42 the id of a sent message, and
        // 5 answers the remaining methods, so a number found in a row shows which reply put it
        // there.
        server.setResponder("/gc/gch.ashx", [](const RecordedRequest& request) {
            const QString method = request.form().queryItemValue("gm", QUrl::FullyDecoded);
            if (method == "addGroup")
                return CannedAnswer::text(R"({"id":77})");
            if (method == "getGroup")
                return CannedAnswer::text(kInfo);
            if (method == "sendMessage")
                return CannedAnswer::text(R"({"mid":42})");
            return CannedAnswer::text(R"({"mid":5})");
        });
    }
    // Reads the table anew on each call, so the tests see what was stored and not just what the
    // manager holds in memory.
    static QList<GroupChatMessageRef> rows(qint64 chatId, int type)
    {
        return core::AutoSerializer::loadData<GroupChatMessage>({{"chatId", chatId}, {"type", type}});
    }
};

// Takes one group through its life. The steps build on each other: the row counts and the number
// of getGroup calls add up from the creation on, so a step put in between changes the numbers
// expected after it.
TEST_F(GroupChatTest, AGroupIsCreatedJoinedMessagedAndLeft)
{
    // The name is left empty, so "Team" can come only from the getGroup reply. Waiting for it
    // means that both replies were handled: addGroup gave the id 77 that findOwner looks up, and
    // getGroup the name.
    manager()->createGroupChatWithName("", true, {QVariantMap{{"l", "bob"}, {"dn", "Bob"}}});
    ASSERT_TRUE(waitFor([&] {
        const auto group = manager()->findOwner(77);
        return group && group->chatName() == "Team";
    }));
    const RecordedRequest create = server.requests("/gc/gch.ashx").front();
    // %7B is an encoded opening brace: pm carries the parameters as one JSON object, escaped to
    // fit in a form field.
    EXPECT_TRUE(create.body.startsWith("gm=addGroup&pm=%7B")) << create.body.toStdString();
    EXPECT_EQ(create.header("Authorization"), "Basic " + QByteArray("alice:secret").toBase64());
    const QVariantMap parameters = calls("addGroup").front();
    EXPECT_EQ(parameters.value("gs"), "");
    // The creation was asked for with true as its second argument; with false, as in the test of
    // failed requests, the parameters have no dn at all.
    EXPECT_EQ(parameters.value("dn"), "Alice A");
    EXPECT_EQ(parameters.value("gm").toList(), (QVariantList{QVariantMap{{"l", "bob"}, {"dn", "Bob"}}}));

    const GroupChatContactRef group = manager()->findOwner(77);
    EXPECT_EQ(group->state(), gcsActive);
    EXPECT_EQ(group->ownerLogin(), "alice");
    // The owner first, the user last, the rest by name without case.
    QStringList order;
    for (const QVariant& member : group->participantsArray())
        order << member.toMap().value("l").toString();
    // alice is the owner as well as the user. The user's place wins, so she comes last and nobody
    // takes the owner's place at the front.
    EXPECT_EQ(order, (QStringList{"Bob", "carol", "alice"}));
    ASSERT_EQ(rows(77, gcmtCreate).size(), 1);
    // The text has no name in it because the group was created with an empty one; "Trip" in the
    // test of failed requests does show up in its text.
    EXPECT_EQ(rows(77, gcmtCreate).front()->text(), "group_chat_new_group_has_been_created");
    EXPECT_EQ(rows(77, gcmtCreate).front()->state(), gcmsSent);
    EXPECT_EQ(rows(77, gcmtInfo).size(), 1);
    EXPECT_EQ(listener->events.snapshot().front(), "new group 77");

    manager()->joinGroupChat(77);
    ASSERT_TRUE(waitFor([&] { return calls("joinGroup").size() == 1; }));
    EXPECT_EQ(calls("joinGroup").front(), (QVariantMap{{"id", 77}, {"dn", "Alice A"}}));
    // Joining adds a second row of type gcmtCreate, hence the count of two; the row of the join is
    // the last one loaded.
    ASSERT_TRUE(waitFor([&] { return rows(77, gcmtCreate).size() == 2; }));
    EXPECT_EQ(rows(77, gcmtCreate).back()->text(), "group_chat_you_have_joined");
    // The join asks for the info again; the info row is replaced in place.
    // (Two asks came with the creation: from the new group and from its first load.)
    ASSERT_TRUE(waitFor([&] { return calls("getGroup").size() == 3; }));
    // The wait above ends once the server has seen the request, which may be before its reply is
    // handled. Draining the events lets the reply do its work before the info rows are counted.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(rows(77, gcmtInfo).size(), 1);

    auto message = std::make_shared<GroupChatMessage>();
    message->setChatId(77);
    // The text holds & and =, which separate the fields and values of a form. Unescaped, it would
    // be cut at the &.
    message->setText("cheese & wine=yes");
    manager()->sendGroupChatMessage(message);
    // The state changes on the very object passed in, so the test can wait on it; the row is then
    // loaded separately to check that the same outcome was stored.
    ASSERT_TRUE(waitFor([&] { return message->state() == gcmsSent; }));
    EXPECT_EQ(calls("sendMessage").front().value("mb"), "cheese & wine=yes");
    const auto stored = core::AutoSerializer::loadSingleData<GroupChatMessage>({{"primKey", message->primKey()}});
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->messageId(), 42);
    EXPECT_EQ(stored->state(), gcmsSent);
    EXPECT_TRUE(stored->confirmed());
    // Compares pointers: the group holds the object that was sent, not a copy loaded from the
    // table.
    EXPECT_EQ(group->latestMessage(), message);

    manager()->leaveGroupChat(77);
    ASSERT_TRUE(waitFor([&] { return group->state() == gcsClosed; }));
    ASSERT_EQ(rows(77, gcmtClose).size(), 1);
    EXPECT_EQ(rows(77, gcmtClose).front()->text(), "group_chat_you_have_left");
    // An event of a row gives its type and then its state, in the form the next test builds from
    // the constants.
    EXPECT_EQ(listener->events.snapshot().back(), "new row 6 state 1");

    // A new run loads the group from its rows: closed, with its info.
    module.reset();
    // The old module has to be gone by now: make_unique runs before the assignment destroys the
    // previous object, so without the reset two modules would exist at once over the same table.
    module = std::make_unique<GroupChatModule>();
    module->bootSetup({});
    module->bootFinalize({});
    const auto loaded = manager()->conversations();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.front()->chatId(), 77);
    EXPECT_EQ(loaded.front()->state(), gcsClosed);
    EXPECT_EQ(loaded.front()->chatName(), "Team");
}

TEST_F(GroupChatTest, ACreationsTokenNamesItsGroupBeforeItsCreatedRowIsTold)
{
    QList<std::pair<qint64, qint64>> created;
    // Starts with a text that no event has, so the comparison further down cannot pass on a value
    // the handler never set.
    std::vector<QString> heardBefore{"nothing yet"};
    // The group itself is announced as it joins the list, its created row only after the token.
    QObject::connect(manager(), &GroupChatManager::groupChatCreated, [&](qint64 token, qint64 chatId) {
        created << std::make_pair(token, chatId);
        // Copied inside the handler, as events that come later would hide what the listener knew
        // at this moment.
        heardBefore = listener->events.snapshot();
    });
    const qint64 token = manager()->createGroupChat("", true, {QVariantMap{{"l", "bob"}, {"dn", "Bob"}}});
    // The token is handed back before the service has answered. It is negative, while the id in
    // the reply is positive, so the two cannot be taken for each other.
    EXPECT_LT(token, 0);
    ASSERT_TRUE(waitFor([&] { return !created.isEmpty(); }));
    EXPECT_EQ(created, (QList<std::pair<qint64, qint64>>{{token, 77}}));
    EXPECT_EQ(heardBefore, std::vector<QString>{"new group 77"});
    // Three events are awaited because the created row is checked as the third, at index 2; what
    // came second is left unchecked.
    ASSERT_TRUE(waitFor([&] { return listener->events.size() >= 3; }));
    EXPECT_EQ(listener->events.snapshot().at(2), QString("new row %1 state %2").arg(gcmtCreate).arg(gcmsSent));
    EXPECT_EQ(manager()->findOwner(77)->state(), gcsActive);
}

TEST_F(GroupChatTest, FailedRequestsAreReportedAndStored)
{
    // Takes the place of the answers from SetUp. The two failures differ in kind: addGroup fails
    // with status 500, while sendMessage is given no error status and has just "404" as its body.
    // Both have to count as failed and leave their text in debugError.
    server.setResponder("/gc/gch.ashx", [](const RecordedRequest& request) {
        const QString method = request.form().queryItemValue("gm", QUrl::FullyDecoded);
        if (method == "addGroup")
            return CannedAnswer::text("500", 500);
        if (method == "sendMessage")
            return CannedAnswer::text("404");
        return CannedAnswer::text(R"({"mid":5})");
    });
    manager()->createGroupChatWithName("Trip", false, {QVariantMap{{"l", "bob"}, {"dn", "Bob"}}});
    ASSERT_TRUE(waitFor([&] { return !manager()->conversations().isEmpty(); }));
    // Not created: the group stays, provisional and failed, with the service's answer.
    const GroupChatContactRef failed = manager()->conversations().front();
    // No id came from the service, so the group keeps a negative one of its own, and its created
    // row is stored under that same -1.
    EXPECT_EQ(failed->chatId(), -1);
    EXPECT_EQ(failed->state(), gcsNotCreated);
    EXPECT_EQ(failed->debugError(), "500");
    EXPECT_FALSE(calls("addGroup").front().contains("dn"));
    ASSERT_EQ(rows(-1, gcmtCreate).size(), 1);
    EXPECT_EQ(rows(-1, gcmtCreate).front()->state(), gcmsFailed);
    EXPECT_EQ(rows(-1, gcmtCreate).front()->text(), "group_chat_new_group_Trip_has_been_created");
    // A second creation gets an id of its own.
    manager()->createGroupChatWithName("Again", false, {});
    ASSERT_TRUE(waitFor([&] { return manager()->conversations().size() == 2; }));
    // The newer group stands at the front, and the failed one still holds -1, so this one gets -2.
    EXPECT_EQ(manager()->conversations().front()->chatId(), -2);

    auto message = std::make_shared<GroupChatMessage>();
    message->setChatId(5);
    message->setText("lost");
    manager()->sendGroupChatMessage(message);
    ASSERT_TRUE(waitFor([&] { return message->state() == gcmsFailed; }));
    const auto stored = core::AutoSerializer::loadSingleData<GroupChatMessage>({{"primKey", message->primKey()}});
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->state(), gcmsFailed);
    // No group 5 was created in this test; sending a message to that chat is enough for the
    // manager to have a group for it, which then carries the error.
    EXPECT_EQ(manager()->findOwner(5)->debugError(), "404");
    EXPECT_TRUE(log.contains("WEBAPI CODE 8 ERROR:404 JSON:"));
}

TEST_F(GroupChatTest, WithoutAWebApiClientNothingIsSentAndLeftoversFailAtTheNextStart)
{
    manager()->setWebApi(std::shared_ptr<webapi::WebAPIProtocol>());
    auto message = std::make_shared<GroupChatMessage>();
    message->setChatId(9);
    message->setText("queued");
    manager()->sendGroupChatMessage(message);
    // Gives a request the chance to go out before the test claims that there was none.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(message->state(), gcmsSending);
    // Run again on the same module, this stands for the next start: a row still marked as sending
    // has no request behind it any more and is turned to failed. The check reads the row, not the
    // message object.
    module->bootFinalize({});
    EXPECT_EQ(core::AutoSerializer::loadSingleData<GroupChatMessage>({{"primKey", message->primKey()}})->state(),
              gcmsFailed);
    EXPECT_THROW(manager()->setGroupSubject(9, QString()), core::ProgrammingError);
}

TEST_F(GroupChatTest, UnreadRowsAreReceivedMessagesAndInvitations)
{
    // Stores rows straight into the table, with no message sent or received, so that each mix of
    // type, state and confirmation can be made at will.
    const auto add = [&](int type, int state, bool confirmed) {
        auto row = std::make_shared<GroupChatMessage>();
        row->setChatId(3);
        row->setType(type);
        row->setState(state);
        row->setConfirmed(confirmed);
        row->setTime(100);
        EXPECT_TRUE(core::AutoSerializer::storeData(row.get()));
    };
    add(gcmtWait, gcmsReceived, false);
    add(gcmtMessage, gcmsReceived, false);
    add(gcmtMessage, gcmsReceived, true);
    add(gcmtMessage, gcmsFailed, false);
    add(gcmtJoin, gcmsReceived, false);
    // Two of the five rows count: the unconfirmed gcmtWait and the first gcmtMessage. The others
    // drop out because one is confirmed, one is failed and one has the type gcmtJoin.
    EXPECT_EQ(manager()->countOfUnreadMessages(), 2);
    const GroupChatContactRef group = manager()->conversations().front();
    EXPECT_EQ(group->state(), gcsInvited);
    group->removeAllMessages();
    // Removing the messages takes the count from 2 to 1: the invitation stays and is still unread
    // until the group is marked as read.
    EXPECT_EQ(group->countOfUnreadMessages(), 1);
    group->markAllMessagesAsRead();
    EXPECT_EQ(manager()->countOfUnreadMessages(), 0);
}

TEST_F(GroupChatTest, AGroupAttachmentGoesOutAsItsReferenceOnceUploaded)
{
    AttachmentsModule::prepareStorage();
    const auto store = newStore();
    store->registerInAskable();
    auto attachments = std::make_shared<AttachmentsMgr>();
    // The registration outlives the objects of this test, so the key is taken out again at the
    // end.
    core::Askable::registerConstValue(attachments, messaging::kAttachmentsMgrInstance.text());
    // Upload and download point at the test server, so the upload and the message after it are
    // both answered there.
    alice->setValueForKey(QVariantMap{{"serverType", "0"},
                                      {"apiUploadURL", server.url("/upload")},
                                      {"apiDownloadURL", server.url("/download")},
                                      {"apiUser", "files"},
                                      {"apiPass", "filepass"}},
                          "attachment");
    server.setAnswer("/upload", CannedAnswer::text("1234"));
    QTemporaryDir folder;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder.filePath("p.png")));

    const QVariantList sent = AttachmentHelper::sendAttachment(
        QUrl::fromLocalFile(folder.filePath("p.png")), GroupChatContact::partyForChatId(77), {}, attPicture, nullptr);
    // Of the three values returned, the first is the message row and the third the key of the
    // attachment; the second is not looked at.
    ASSERT_EQ(sent.size(), 3);
    const auto row = core::as<GroupChatMessage>(sent[0]);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->chatId(), 77);
    // Before the upload is done the text is a placeholder made from the attachment's key, as no id
    // from the server is known yet.
    EXPECT_EQ(row->text(), AttachmentUtils::encodeAttachmentForPK(sent[2].toLongLong()));
    ASSERT_TRUE(waitFor([&] { return row->state() == gcmsSent; }));
    // The message goes out only with the upload's answer in hand: the body "1234" becomes the RID,
    // and png is the extension of the file. The row reaches gcmsSent after both requests.
    EXPECT_EQ(calls("sendMessage").front().value("mb"), "~[ATT RID:'1234' type:'0' ext:'png']");
    EXPECT_EQ(row->text(), AttachmentUtils::encodeAttachmentForPK(sent[2].toLongLong()))
        << "the row keeps its placeholder";
    EXPECT_EQ(row->messageId(), 42);
    core::Askable::unregisterKey(messaging::kAttachmentsMgrInstance);
}

} // namespace
