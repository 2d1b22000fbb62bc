// Attachment references arriving in SIP MESSAGE bodies, through a message layer as the engine's:
// operator references and RCS documents, one-to-one and in a group.
#include "AttachmentFixture.h"
#include "GroupChatFixture.h"

#include "core/AutoSerializer.h"
#include "core/IOLayerImpl.h"
#include "core/Utils.h"
#include "messaging/AttachmentHelper.h"
#include "messaging/AttachmentUtils.h"
#include "messaging/AttachmentsIOInModule.h"
#include "messaging/GroupChatIOInModule.h"
#include "messaging/Keys.h"
#include "messaging/SmsLIDMapper.h"
#include "sip/SipInMessageParser.h"

#include <QBuffer>

namespace {

using namespace messaging;
using testing_support::CannedAnswer;

// The open screens as the attachment modules ask for them: by the party of the message.
struct Hub : QObject, SmsVisualizationHubProtocol {
    // Stands in for the open screens: it notes which party was asked for and hands out the same
    // observer whatever the party, so a test can check both who was looked up and that the
    // transfer was reported.
    std::shared_ptr<AttachmentDelegate> changesListenerFor(const QString& fromWho, const QString&) override
    {
        asked << fromWho;
        return observer;
    }
    QStringList asked;
    std::shared_ptr<messaging_test::Observer> observer = std::make_shared<messaging_test::Observer>();
};

// Runs message bodies through an input layer with the group chat, operator attachment and RCS
// modules in it. A test calls receive, then reads what was stored with texts or from the group
// rows, and waits with fetched for the download that follows.
class AttachmentReferencesTest : public messaging_test::GroupChatFixture {
protected:
    void SetUp() override
    {
        GroupChatFixture::SetUp();
        // Group messages in these tests come from this address, so it has to match the sender
        // given to receive.
        core::Utils::setObjectFromUserDefaultsForPath("groupChat.serviceAddress", "sip:gc@127.0.0.1");
        manager()->setWebApi(std::shared_ptr<webapi::WebAPIProtocol>());
        alice->setValueForKey(QVariantMap{{"serverType", "0"},
                                          {"apiUploadURL", server.url("/upload")},
                                          {"apiDownloadURL", server.url("/download")},
                                          {"apiUser", "files"},
                                          {"apiPass", "filepass"}},
                              "attachment");
        // Each download is answered with a real JPEG, since fetched asks for a stored thumbnail
        // and not just for a finished transfer.
        server.setAnswer("/download", CannedAnswer::text(messaging_test::jpeg(64, 64)));
        store = newStore();
        store->registerInAskable();
        AttachmentsModule::prepareStorage();
        attachments = std::make_shared<AttachmentsMgr>();
        // The manager found under this key is the same object the two attachment modules below are
        // given.
        core::Askable::registerConstValue(attachments, messaging::kAttachmentsMgrInstance.text());
        layer->setInputParser(std::make_shared<sip::SipInMessageParser>());
        store->initializeIoLayer(layer.get());
        layer->addInModule(std::make_shared<GroupChatIOInModule>());
        // The modules get the store's own id mapper, so the tests can ask that mapper which
        // message or group row an attachment belongs to.
        layer->addInModule(std::make_shared<AttachmentsIOInModule>(attachments, store->lidMapper()));
        layer->addInModule(std::make_shared<RcsHttpFileShareIOInModule>(attachments, store->lidMapper()));
    }
    void TearDown() override
    {
        // The key goes first, so a lookup no longer finds the manager while the fixture lets go of
        // it and the store.
        core::Askable::unregisterKey(messaging::kAttachmentsMgrInstance);
        attachments.reset();
        store.reset();
        GroupChatFixture::TearDown();
    }
    // Each arrival is a request of its own: the same Call-ID and CSeq would be a retransmission.
    int arrivals = 0;
    // Feeds a body straight into the input layer as a message to alice, without any network. The
    // counter gives the Call-IDs c1, c2 and so on.
    void receive(const QString& from, const QString& body)
    {
        QVariantMap context{{"from", from},
                            {"to", "sip:alice@127.0.0.1"},
                            {"displayNumber", "Peer"},
                            {"pj_accId", -1},
                            {"msgTxt", body},
                            {"CallID", QStringLiteral("c%1").arg(++arrivals)}};
        layer->processInMessage(body, context);
    }
    // Loads the one-to-one messages afresh from storage, ordered by primary key so that the index
    // follows the order of arrival. Group messages are rows of another type and do not show up
    // here.
    static QList<SmsRef> texts() { return core::AutoSerializer::loadData<SipSimpleSms>({}, {"primKey"}); }
    // True once the attachment named by the text has a record with no connection left, in the done
    // state and with a thumbnail. The download runs on after receive returns, so tests poll this
    // instead of checking it once.
    bool fetched(const QString& text)
    {
        const auto record = AttachmentHelper::itemFor(text);
        return record && !record->linkedConnection() && record->state() == attDone
            && AttachmentHelper::hasThumbnail(text);
    }

    std::shared_ptr<core::IOLayerImpl> layer = std::make_shared<core::IOLayerImpl>();
    std::shared_ptr<SipSimpleMsgManager> store;
    std::shared_ptr<AttachmentsMgr> attachments;
};

TEST_F(AttachmentReferencesTest, OperatorReferencesBecomePlaceholderMessages)
{
    // Resource id 999 is not kept while 1000 further down is, so the two bodies pin the limit. The
    // next body has a pk but no RID at all, and a local key from a peer must not become a message
    // either.
    receive("sip:bob@127.0.0.1", "~[ATT RID:'999' type:'0' ext:'png']");
    receive("sip:bob@127.0.0.1", "~[ATT pk:'1']");
    EXPECT_TRUE(texts().isEmpty()) << "no resource id, nothing to keep";

    // Type 1 is stored as a movie. It arrives before the picture, so by the time the picture has
    // been fetched, the single download request shows that the movie was left alone.
    receive("sip:bob@127.0.0.1", "~[ATT RID:'1000' type:'1' ext:'mov']");
    receive("sip:bob@127.0.0.1", "~[ATT RID:'1001' type:'0' ext:'png']");
    const auto messages = texts();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(AttachmentHelper::attachmentType(messages[0]->text()), attMovie);
    ASSERT_TRUE(waitFor([&] { return fetched(messages[1]->text()); }));
    ASSERT_EQ(server.requests("/download").size(), 1) << "the movie waits for the user";
    // The stored text holds a local key in place of the peer's resource id. The mapper must lead
    // from that key back to the very message that contains it.
    const auto mapped = store->lidMapper()->smsForLID(AttachmentUtils::primKeyFromDescr(messages[1]->text()));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->primKey(), messages[1]->primKey());
}

TEST_F(AttachmentReferencesTest, AGroupPictureCompletesItsGroupRowAndIsFetched)
{
    const auto hub = std::make_shared<Hub>();
    core::Askable::registerConstValue(hub, messaging::kMessageCenterVisualizationHub.text());
    // The sender is the group service, and the body is a group header followed by the attachment
    // reference. GID 12 is the chat id the row is looked up by below.
    receive("sip:gc@127.0.0.1", "~[GC GID:12 MID:7 MB:'bob' M:'MG']~[ATT RID:'5001' type:'0' ext:'png']");
    // The message belongs to the group, so no one-to-one message may be stored beside the group
    // row.
    EXPECT_TRUE(texts().isEmpty());
    const auto rows = core::AutoSerializer::loadData<GroupChatMessage>({{"chatId", 12}});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(AttachmentHelper::isThisAttachment(rows[0]->text()));
    // The reference was replaced by a placeholder with a local key; a text without one would give
    // a negative number.
    EXPECT_GE(AttachmentUtils::primKeyFromDescr(rows[0]->text()), 0);
    ASSERT_TRUE(waitFor([&] { return fetched(rows[0]->text()); }));
    // Group rows have a lookup of their own in the mapper, apart from the one for one-to-one
    // messages.
    const auto row = store->lidMapper()->groupMessageForLID(AttachmentUtils::primKeyFromDescr(rows[0]->text()));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state(), gcmsReceived);
    // Events arrive over time, so the test waits for three of them before it compares the latest.
    ASSERT_TRUE(waitFor([&] { return listener->events.size() >= 3; }));
    EXPECT_EQ(listener->events.snapshot().back(), "row 2 state 3");
    // The open group screen hears the download, not a screen of the member or the service.
    EXPECT_EQ(hub->asked, QStringList{GroupChatContact::partyForChatId(12)});
    // The observer the hub handed out must also be told about the transfer, not only be looked up.
    EXPECT_TRUE(waitFor([&] { return hub->observer->events.size() >= 1; }));
    core::Askable::unregisterKey(messaging::kMessageCenterVisualizationHub);
}

TEST_F(AttachmentReferencesTest, RcsDocumentsArePreviewedOnlyFromTheOwnServer)
{
    // Builds an RCS file-transfer document. The thumbnail part is there only when a URL is given,
    // while the file itself is always on a foreign host, so just the preview's address differs
    // between the cases.
    const auto document = [](const QString& thumb) {
        QString text = "<file>";
        if (!thumb.isEmpty())
            text += "<file-info type=\"thumbnail\"><file-size>10</file-size><data url=\"" + thumb
                + "\" until=\"2030\"/></file-info>";
        return text
            + "<file-info type=\"file\"><file-size>99</file-size><data url=\"https://x.example.test/f\" "
              "until=\"2030\"/></file-info></file>";
    };
    // Switches the account from the file API to RCS, with the test server as its file server.
    alice->setValueForKeyPath("1", "attachment.serverType");
    alice->setValueForKeyPath(server.url("/ft"), "attachment.apiUploadURL");
    // The four bodies have no preview, a preview on a foreign host, a preview on the account's own
    // server, and no file URL at all. The indexes below follow this order.
    receive("sip:bob@127.0.0.1", document({}));
    receive("sip:bob@127.0.0.1", document("https://tracker.example.test/pixel.jpg"));
    receive("sip:bob@127.0.0.1", document(server.url("/download")));
    receive("sip:bob@127.0.0.1", "<file><file-info type=\"file\"><data/></file-info></file>");
    const auto messages = texts();
    // The document without a file URL is kept as well, so four messages are stored and not three.
    ASSERT_EQ(messages.size(), 4);
    EXPECT_TRUE(AttachmentHelper::isThisAttachment(messages[0]->text()));
    EXPECT_EQ(AttachmentHelper::itemFor(messages[0]->text())->extra("rcsFileURL"), "https://x.example.test/f");
    EXPECT_EQ(messages[3]->text(), "<file><file-info type=\"file\"><data/></file-info></file>")
        << "a document without a file is plain text";
    // The preview on the own server came in after the foreign one. Once it has been fetched, the
    // foreign one would have had its turn, and it must still lack a thumbnail.
    ASSERT_TRUE(waitFor([&] { return fetched(messages[2]->text()); }));
    EXPECT_FALSE(AttachmentHelper::hasThumbnail(messages[1]->text()));
    EXPECT_TRUE(log.contains(QStringLiteral("Preview of attachment %1 is not on the account's file server: not "
                                            "fetched automatically")
                                 .arg(AttachmentUtils::primKeyFromDescr(messages[1]->text()))));
}

} // namespace
