// An attachment from alice to bob through Kamailio: the picture goes up to the operator's file API
// in pieces, its reference travels in a SIP MESSAGE, and bob's side stores it and fetches its
// preview from the file API with bob's account.
#include "KamailioFixture.h"

#include "AttachmentFixture.h"
#include "core/AutoSerializer.h"
#include "messaging/AttachmentHelper.h"
#include "messaging/AttachmentUtils.h"

#include <QBuffer>
#include <QRandomGenerator>

namespace {

using namespace messaging;
using messaging_test::party;
using testing_support::CannedAnswer;
using testing_support::RecordedRequest;

class AttachmentKamailioTest : public messaging_test::KamailioMessagingFixture {
protected:
    void SetUp() override
    {
        KamailioMessagingFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(server.start());
        attachments = messaging_test::bootAttachments({alice, bob}, server);
    }
    void TearDown() override
    {
        attachments.reset();
        KamailioMessagingFixture::TearDown();
    }

    testing_support::OperatorHttpServer server;
    std::unique_ptr<AttachmentsModule> attachments;
    std::shared_ptr<messaging_test::Observer> observer = std::make_shared<messaging_test::Observer>();
    QTemporaryDir folder;
};

TEST_F(AttachmentKamailioTest, APictureGoesUpIsReferencedAndArrivesWithItsPreview)
{
    // Noise does not compress: the upload goes in many pieces.
    QImage noise(900, 700, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate());
    const QString path = folder.filePath("noise.png");
    ASSERT_TRUE(noise.save(path, "PNG"));
    const QByteArray previewBytes = messaging_test::jpeg(64, 64, Qt::green);
    server.setAnswer("/upload", CannedAnswer::text("5001"));
    server.setAnswer("/download", CannedAnswer::text(previewBytes));

    const QVariantList sent = AttachmentHelper::sendAttachment(QUrl::fromLocalFile(path), party("Bob", address("bob")),
                                                               core::ref(alice), attPicture, observer);
    ASSERT_EQ(sent.size(), 3);
    const auto sms = core::as<SipSimpleSms>(sent[0]);
    ASSERT_TRUE(sms);
    EXPECT_EQ(sms->text(), AttachmentUtils::encodeAttachmentForPK(sent[2].toLongLong()));

    // Bob's message: a placeholder of his own record, whose preview came from the file API.
    SmsRef arrived;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto in = core::AutoSerializer::loadData<SipSimpleSms>({{"type", int(ssstIncomingSMS)}});
            if (in.isEmpty())
                return false;
            arrived = in.front();
            const auto record = AttachmentHelper::itemFor(arrived->text());
            return !server.requests("/download").isEmpty() && record && !record->linkedConnection()
                && record->state() == attDone && AttachmentHelper::hasThumbnail(arrived->text());
        },
        30000))
        << kamailio->output().toStdString();
    const auto item = AttachmentHelper::itemFor(arrived->text());
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->outcoming());
    EXPECT_EQ(item->extra("RID"), "5001");
    EXPECT_EQ(item->extra("ext"), "png");
    EXPECT_EQ(item->type(), attPicture);
    EXPECT_EQ(AttachmentHelper::thumbnail(arrived->text()).size(), QSize(64, 64));
    EXPECT_EQ(messaging::FromToTransformer::sipUrlOf(arrived->fromWho()), address("alice"));
    const auto download = messaging_test::parts(server.requests("/download").front());
    EXPECT_EQ(download.value("l").second, "bob");
    EXPECT_EQ(download.value("id").second, "5001");
    EXPECT_EQ(download.value("w").second, "64");

    // Alice's side: uploaded in pieces, then the reference went out in place of the placeholder.
    ASSERT_GT(observer->progress.size(), 1u);
    EXPECT_TRUE(std::is_sorted(observer->progress.begin(), observer->progress.end()));
    EXPECT_FLOAT_EQ(observer->progress.back(), 1.f);
    ASSERT_TRUE(waitFor([&] { return stored(sms->primKey())->transportState() == ssstrSent; }, 15000));
    EXPECT_EQ(stored(sms->primKey())->text(), sms->text()) << "the stored text stays the placeholder";
    EXPECT_EQ(server.requests("/upload").front().header("Authorization"),
              "Basic " + QByteArray("files:filepass").toBase64());
}

} // namespace
