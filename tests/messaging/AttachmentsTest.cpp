// Attachment records, texts and pictures, and transfers against the test HTTP server standing in
// for the operator's file API and an RCS file-transfer server.
#include "AttachmentFixture.h"

#include "core/AutoSerializer.h"
#include "messaging/AttachmentHelper.h"
#include "messaging/AttachmentMediaHelper.h"
#include "messaging/AttachmentUtils.h"
#include "messaging/AttachmentsIOInModule.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>

namespace {

using namespace messaging;
using messaging_test::AttachmentFixture;
using messaging_test::jpeg;
using messaging_test::parts;
using testing_support::CannedAnswer;
using testing_support::RecordedRequest;

// Loads through the serializer by primary key, so the checks see what was persisted and not the
// object a test or a running transfer already holds.
AttachmentItemRef storedItem(qint64 key)
{
    return core::AutoSerializer::loadSingleData<AttachmentItem>({{"primKey", key}});
}

// Builds the record a receiver would have before any download and stores it, so that its primary
// key can be used in texts and lookups. The state is attDone from the start, so a later attDone
// alone does not prove that a download ran; tests also look at requests, files or events.
AttachmentItemRef received(const QVariantMap& extra, int type = attPicture)
{
    auto item = std::make_shared<AttachmentItem>();
    item->setType(type);
    item->setState(attDone);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        item->setExtra(it.key(), it.value().toString());
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(core::AutoSerializer::storeData(item.get()));
    return item;
}

class AttachmentsTest : public AttachmentFixture {
protected:
    // Searches the whole event log for the exact text, so id 7 matches "done 7" but not "done 70".
    // Success and failure both count, so the outcome has to be checked separately. Once true for
    // an id it stays true, which makes it useless for waiting on a second transfer of the same
    // record.
    bool ended(qint64 id) const
    {
        return observer->events.read([&](const std::vector<QString>& events) {
            return std::find_if(events.begin(), events.end(),
                                [&](const QString& e) {
                                    return e == QStringLiteral("done %1").arg(id)
                                        || e == QStringLiteral("failed %1").arg(id);
                                })
                != events.end();
        });
    }
};

TEST_F(AttachmentsTest, TextsThatStandForAnAttachment)
{
    EXPECT_EQ(AttachmentUtils::encodeAttachmentForPK(42), "~[ATT pk:'42']");
    EXPECT_EQ(AttachmentUtils::primKeyFromDescr("~[ATT pk:'42']"), 42);
    // Without the closing quote there is no key, and a text that carries RID instead of pk gives
    // the same -1, so callers need only one test for "names no stored record".
    EXPECT_EQ(AttachmentUtils::primKeyFromDescr("~[ATT pk:'42"), -1);
    EXPECT_EQ(AttachmentUtils::primKeyFromDescr("~[ATT RID:'1234' type:'0' ext:'png']"), -1);
    EXPECT_EQ(AttachmentUtils::simpleFieldValue("RID:", "~[ATT RID:'1234' type:'0' ext:'png']"), "1234");
    // A field value must stand in quotes: RID:1234 gives nullopt and not "1234".
    EXPECT_EQ(AttachmentUtils::simpleFieldValue("RID:", "~[ATT RID:1234 type:'0']"), std::nullopt);
    EXPECT_TRUE(log.contains("Malformed message", core::LogWarning));

    AttachmentItem reference;
    // Each field lands in the extra values under its own name, and type '1' additionally sets the
    // record's kind, here attMovie.
    AttachmentsIOInModule::decomposite("~[ATT RID:'5001' type:'1' ext:'mov' size:'9']", reference);
    EXPECT_EQ(reference.extraInfo(), (QVariantMap{{"RID", "5001"}, {"type", "1"}, {"ext", "mov"}, {"size", "9"}}));
    EXPECT_EQ(reference.type(), attMovie);

    // The two validity values keep their crossed places both ways.
    AttachmentItem rcs;
    rcs.setExtra("rcsFileURL", "https://ft.example.test/f/1");
    rcs.setExtra("rcsFileSize", "2048");
    // This value comes out as the "until" of the file element, although its name speaks of the
    // thumbnail. Straightening only the composer or only the decomposer would break the round trip
    // below.
    rcs.setExtra("rcsThumbVD", "2030-01-01T00:00:00Z");
    // Only the file values are set, so the document holds a single file-info and no thumbnail
    // entry. The comparison is on the exact text, attribute order included.
    const QString document = AttachmentUtils::rcs_composeXML(rcs);
    EXPECT_EQ(document,
              R"(<file><file-info type="file"><file-size>2048</file-size><data )"
              R"(url="https://ft.example.test/f/1" until="2030-01-01T00:00:00Z"/></file-info></file>)");
    AttachmentItem back;
    ASSERT_TRUE(AttachmentUtils::rcs_XMLDecompose(document, back));
    EXPECT_EQ(back.extraInfo(), rcs.extraInfo());
    // A document with a DTD is not read.
    AttachmentItem refused;
    // The only content is an external entity naming a local file. Refusal has two parts: the call
    // returns false, and the record keeps empty extra values and no half-read ones.
    EXPECT_FALSE(AttachmentUtils::rcs_XMLDecompose(
        R"(<?xml version="1.0"?><!DOCTYPE file [<!ENTITY x SYSTEM "file:///etc/passwd">]><file>&x;</file>)", refused));
    EXPECT_TRUE(refused.extraInfo().isEmpty());

    // Stored and loaded again: the extra values come back, the transfer's own fields do not.
    ASSERT_TRUE(core::AutoSerializer::storeData(&rcs));
    const auto loaded = storedItem(rcs.primKey());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->extraInfo(), rcs.extraInfo());
    EXPECT_FALSE(loaded->delegate());
    EXPECT_EQ(loaded->bytesTransfered(), 0);

    // Both inputs reduce to the same file name, since the directories of the first are dropped.
    // The two paths must still differ, so whatever makes them unique sits between the attachments
    // folder and "holiday.jpg"; otherwise a second attachment of that name would overwrite the
    // first.
    const QString a = AttachmentUtils::requestFilePath("/x/y/holiday.jpg");
    const QString b = AttachmentUtils::requestFilePath("holiday.jpg");
    EXPECT_NE(a, b);
    for (const QString& path : {a, b}) {
        EXPECT_TRUE(path.startsWith(AttachmentUtils::attachmentsFolder()));
        EXPECT_TRUE(path.endsWith("holiday.jpg"));
    }
}

TEST_F(AttachmentsTest, ThumbnailsAreLetterBoxedAndPicturesReduced)
{
    QImage thumb;
    const QString out = folder.filePath("t.jpg");
    EXPECT_EQ(AttachmentMediaHelper::makeThumbnail(picture(640, 480), out, &thumb), out);
    // 640x480 scaled into 64x64 becomes 64x48, which leaves 16 rows, 8 above and 8 below. Rows 3
    // and 60 therefore fall in the black bars and row 32 in the red picture.
    EXPECT_EQ(thumb.size(), QSize(64, 64));
    EXPECT_EQ(thumb.pixelColor(32, 3), QColor(Qt::black));
    EXPECT_EQ(thumb.pixelColor(32, 60), QColor(Qt::black));
    EXPECT_EQ(thumb.pixelColor(32, 32), QColor(Qt::red));
    // JPEG is lossy, so the written file is checked for its size only; the exact colours are read
    // from the image handed back in memory.
    EXPECT_TRUE(QImage(out).size() == QSize(64, 64));
    // The upright picture becomes 48x64 and the bars move to the sides, so column 3 is black. With
    // an empty output path the image is still filled in.
    AttachmentMediaHelper::makeThumbnail(picture(480, 640, "tall.png"), {}, &thumb);
    EXPECT_EQ(thumb.pixelColor(3, 32), QColor(Qt::black));
    EXPECT_EQ(thumb.pixelColor(32, 32), QColor(Qt::red));
    // An empty path reports failure even though the output file exists from the first call.
    EXPECT_TRUE(AttachmentMediaHelper::makeThumbnail(folder.filePath("missing.png"), out, &thumb).isEmpty());

    // The limit is a box of 800x600 with the proportions kept. For 1000x2000 the height decides:
    // 600 / 2000 = 0.3, which gives 300x600. 700x700 is narrow enough but too high, so it becomes
    // 600x600. A picture that fits is left alone, neither reduced nor enlarged.
    const struct {
        QSize from, to;
    } cases[] = {{{1600, 1200}, {800, 600}},
                 {{1000, 2000}, {300, 600}},
                 {{700, 700}, {600, 600}},
                 {{800, 600}, {800, 600}},
                 {{640, 480}, {640, 480}}};
    for (const auto& c : cases) {
        QImage image(c.from, QImage::Format_RGB32);
        EXPECT_EQ(AttachmentMediaHelper::resizeImageToAllowedSize(image).size(), c.to);
    }
}

TEST_F(AttachmentsTest, TheFileApiTakesAnUploadAndGivesPreviewAndFile)
{
    // The server's answer ends in a line break, which must be gone from the stored RID checked
    // below; otherwise later requests would send it along as part of the id.
    server.setAnswer("/upload", CannedAnswer::text("1234\r\n"));
    const qint64 id = manager->uploadImage(QUrl::fromLocalFile(picture(400, 300)), "bob", observer, {});
    // Stops the test if an error code came back, which the lookups below would otherwise take for
    // a primary key.
    ASSERT_GE(id, 0);
    ASSERT_TRUE(waitFor([&] { return ended(id); }));
    EXPECT_EQ(observer->events.snapshot().front(), QStringLiteral("done %1").arg(id));
    const auto uploaded = storedItem(id);
    EXPECT_EQ(uploaded->state(), attDone);
    EXPECT_EQ(uploaded->extra("RID"), "1234");
    EXPECT_TRUE(AttachmentUtils::hasThumbnail(*uploaded));
    ASSERT_FALSE(observer->progress.empty());
    EXPECT_FLOAT_EQ(observer->progress.back(), 1.f);

    const RecordedRequest upload = server.requests("/upload").front();
    EXPECT_EQ(upload.header("Authorization"), "Basic " + QByteArray("files:filepass").toBase64());
    const auto fields = parts(upload);
    EXPECT_EQ(fields.value("l").second, "alice");
    EXPECT_EQ(fields.value("r").second, "bob");
    EXPECT_TRUE(fields.value("datafile").first.contains("filename=\"file.jpg\""));
    EXPECT_TRUE(fields.value("datafile").first.contains("image/png"));
    // Draws the same picture again and compares byte for byte: the file has to go out unaltered,
    // although its part is called file.jpg while being typed image/png.
    QFile original(picture(400, 300));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(fields.value("datafile").second, original.readAll());

    // A received picture: its preview first, then the file, named by a kind's own extension.
    server.setResponder("/download", [](const RecordedRequest& request) {
        CannedAnswer answer = CannedAnswer::text(jpeg(64, 64));
        if (!request.body.contains("name=\"w\""))
            answer.body = jpeg(300, 200);
        return answer;
    });
    // The extension comes from the sender and contains a path. It must not reach the file name:
    // further down the saved file ends in .jpg, taken from the picture kind, and lies in the
    // attachments folder.
    const auto incoming = received({{"RID", "5001"}, {"type", "0"}, {"ext", "../../sh"}});
    const QString text = AttachmentUtils::encodeAttachmentItem(*incoming);
    EXPECT_EQ(manager->download(text, observer), incoming->primKey());
    EXPECT_EQ(manager->download(text, observer), incoming->primKey()) << "a running transfer is not started twice";
    // The thumbnail alone is not enough to wait for. While the connection is still linked, the
    // next download call would count as the running transfer and start nothing, so the wait also
    // needs the link to be gone.
    ASSERT_TRUE(waitFor([&] {
        return AttachmentHelper::hasThumbnail(text)
            && !manager->requestAttachmentItemForPK(incoming->primKey())->linkedConnection();
    }));
    // Two calls were made above, yet only one request may have arrived.
    ASSERT_EQ(server.requests("/download").size(), 1);
    const auto preview = parts(server.requests("/download").front());
    EXPECT_EQ(preview.value("id").second, "5001");
    EXPECT_EQ(preview.value("w").second, "64");
    EXPECT_EQ(preview.value("h").second, "64");
    EXPECT_TRUE(QFileInfo(AttachmentHelper::thumbPath(text, false).toString()).fileName().startsWith("thumb_5001_"));
    EXPECT_EQ(AttachmentHelper::thumbnail(text).size(), QSize(64, 64));

    // The same call with the same text now goes one step further: with the preview present, it
    // fetches the file itself.
    EXPECT_EQ(manager->download(text, observer), incoming->primKey());
    // The request is recorded before its answer has been saved, so the count of 2 is combined with
    // the released connection. ended() could not be used, as it does not tell the first transfer's
    // event from the second's.
    ASSERT_TRUE(waitFor([&] {
        return server.requests("/download").size() == 2
            && !manager->requestAttachmentItemForPK(incoming->primKey())->linkedConnection();
    }));
    EXPECT_FALSE(parts(server.requests("/download").back()).contains("w"));
    const QString file = AttachmentHelper::filePath(text, false).toString();
    EXPECT_TRUE(file.endsWith(".jpg")) << file.toStdString();
    EXPECT_TRUE(file.startsWith(AttachmentUtils::attachmentsFolder()));
    EXPECT_EQ(QImage(file).size(), QSize(300, 200));
    // Starts at a value that is no state, so the check below fails if describe() leaves it
    // untouched. Outputs that are not wanted are passed as null.
    int state = -1;
    float progress = 0;
    AttachmentHelper::describe(text, &state, nullptr, nullptr, &progress);
    EXPECT_EQ(state, attDone);
    EXPECT_FLOAT_EQ(progress, 1.f);

    // A refused download fails its record and leaves no file behind.
    server.setAnswer("/download", CannedAnswer::text("404", 404));
    const auto missing = received({{"RID", "6001"}, {"type", "1"}, {"ext", "mov"}}, attMovie);
    const QString missingText = AttachmentUtils::encodeAttachmentItem(*missing);
    EXPECT_EQ(manager->download(missingText, observer), missing->primKey());
    ASSERT_TRUE(waitFor([&] { return ended(missing->primKey()); }));
    EXPECT_EQ(storedItem(missing->primKey())->state(), attFailed);
    EXPECT_FALSE(QFileInfo::exists(storedItem(missing->primKey())->filePath()));
    // A record with neither a RID nor a URL and a key without any record give the same code,
    // immediately and without a transfer to wait for.
    EXPECT_EQ(manager->download(AttachmentUtils::encodeAttachmentItem(*received({}, attMovie)), observer),
              attNothingToFetch);
    EXPECT_EQ(manager->download("~[ATT pk:'999999']", observer), attNothingToFetch);
}

// A download that meets a full disk fails and leaves no half file, neither under the attachment's
// name nor as its partial file; with room again the same download completes.
TEST_F(AttachmentsTest, ADownloadThatMeetsAFullDiskFailsAndLeavesNoHalfFile)
{
    // Three times the file size limit set below, so the write fails in the middle of the download,
    // when a partial file already exists.
    const QByteArray body(3 * 1024 * 1024, 'x');
    server.setAnswer("/download", CannedAnswer::text(body));
    const auto incoming = received({{"RID", "7001"}, {"type", "1"}, {"ext", "mov"}}, attMovie);
    const QString text = AttachmentUtils::encodeAttachmentItem(*incoming);
    const auto partialFiles
        = [] { return QDir(AttachmentUtils::attachmentsFolder()).entryList({"*.part"}, QDir::Files); };
    // (transfers of earlier tests that were still running when their test ended may have left some)
    const QStringList before = partialFiles();
    const auto leftovers = [&] {
        QStringList added = partialFiles();
        for (const QString& name : before)
            added.removeAll(name);
        return added;
    };
    {
        // Files of this process may not grow past 1 MB: writes beyond fail as on a full disk.
        rlimit saved{};
        // The limit holds for the whole process, not just for the download, so it is kept for as
        // short a time as possible and is lifted before anything is asserted about the outcome.
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process. When it is ignored, the write beyond the limit
        // returns an error instead, which is what the download code has to cope with.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered. An unprivileged process cannot raise a hard limit again,
        // so lowering that one would leave the later tests restricted.
        small.rlim_cur = 1024 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        EXPECT_EQ(manager->download(text, observer), incoming->primKey());
        // The result is kept in a variable because a failing ASSERT returns at once and would skip
        // the two restoring calls below. The local name hides the member function, hence this->.
        const bool ended = waitFor([&] { return this->ended(incoming->primKey()); });
        // The limit goes first and the handler second. The other way round, a write in between
        // could meet the limit with the default action back in force.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        ASSERT_TRUE(ended);
    }
    EXPECT_TRUE(observer->events.snapshot().back() == QStringLiteral("failed %1").arg(incoming->primKey()));
    const auto failed = storedItem(incoming->primKey());
    EXPECT_EQ(failed->state(), attFailed);
    EXPECT_FALSE(QFileInfo::exists(failed->filePath())) << failed->filePath().toStdString();
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    const QString doneEvent = QStringLiteral("done %1").arg(incoming->primKey());
    EXPECT_EQ(manager->download(text, observer), incoming->primKey());
    // ended() is already true from the failure above, so the wait is for the newest event to be
    // "done".
    ASSERT_TRUE(waitFor([&] { return observer->events.snapshot().back() == doneEvent; }));
    const auto done = storedItem(incoming->primKey());
    EXPECT_EQ(done->state(), attDone);
    // The full 3 MB must be there, which shows that the second attempt did not stop at or build
    // wrongly on what the first one had written.
    EXPECT_EQ(QFileInfo(done->filePath()).size(), body.size());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(AttachmentsTest, AnRcsServerTakesFileAndThumbnailAndItsDocumentLeadsTheDownload)
{
    useRcs(*alice);
    // Serves twice: as the server's answer to the upload and, further down, as the document the
    // receiver gets. The two dates differ by a day so that the crossed validity values can be told
    // apart.
    const QByteArray document = R"(<?xml version="1.0" encoding="UTF-8"?><file>)"
                                R"(<file-info type="thumbnail"><file-size>900</file-size><data url=")"
        + server.url("/files/t1").toUtf8()
        + R"(" until="2030-01-02"/></file-info><file-info type="file"><file-size>5000</file-size>)"
          R"(<data url=")"
        + server.url("/files/f1").toUtf8() + R"(" until="2030-01-01"/></file-info></file>)";
    server.setAnswer("/ft", CannedAnswer::text(document));
    const qint64 id = manager->uploadImage(QUrl::fromLocalFile(picture(200, 100)), "bob", observer, {});
    ASSERT_GE(id, 0);
    ASSERT_TRUE(waitFor([&] { return ended(id); }));
    const auto uploaded = storedItem(id);
    EXPECT_EQ(uploaded->state(), attDone);
    EXPECT_EQ(uploaded->serverType(), attServerRcs);
    EXPECT_EQ(uploaded->extra("rcsFileURL"), server.url("/files/f1"));
    // 2030-01-01 is the date of the file entry, not of the thumbnail entry, which has 2030-01-02.
    EXPECT_EQ(uploaded->extra("rcsThumbVD"), "2030-01-01");
    EXPECT_EQ(uploaded->extra("rcsUR"), "1");
    const RecordedRequest upload = server.requests("/ft").front();
    const auto fields = parts(upload);
    // Compares the complete list of part names, so an additional or a missing part fails as well.
    EXPECT_EQ(fields.keys(), (QStringList{"File", "Thumbnail", "tk"}));
    EXPECT_EQ(fields.value("tk").second, "t0k");
    EXPECT_TRUE(fields.value("Thumbnail").first.contains("filename=\"thumb.jpg\""));
    EXPECT_EQ(QImage::fromData(fields.value("Thumbnail").second).size(), QSize(64, 64));
    // The RCS upload names the part after the picture's real format, whereas the file API upload
    // above sends a PNG as file.jpg.
    EXPECT_TRUE(fields.value("File").first.contains("filename=\"file.png\""));
    EXPECT_EQ(upload.header("Accept-Encoding"), "identity");

    // The receiver: its preview from its own server with its credential, then the file, whose
    // name the sender chose and which stays in the attachments folder.
    server.setAnswer("/files/t1", CannedAnswer::text(jpeg(64, 64)));
    // The body is a JPEG while the header says image/png, so the extension of the saved name shows
    // which of them was followed.
    CannedAnswer file = CannedAnswer::text(jpeg(120, 80));
    file.headers
        = {{"Content-Type", "image/png"}, {"Content-Disposition", "attachment; filename=\"../../../evil.sh\""}};
    server.setAnswer("/files/f1", file);
    const auto incoming = received({}, attPicture);
    ASSERT_TRUE(AttachmentUtils::rcs_XMLDecompose(QString::fromUtf8(document), *incoming));
    // received() stored the record before the document was read into it, so the URLs have to be
    // written back before the manager is given the text.
    ASSERT_TRUE(core::AutoSerializer::updateData(incoming.get()));
    const QString text = AttachmentUtils::encodeAttachmentItem(*incoming);
    EXPECT_EQ(manager->download(text, observer), incoming->primKey());
    ASSERT_TRUE(waitFor([&] { return ended(incoming->primKey()); }));
    EXPECT_EQ(server.requests("/files/t1").front().header("Authorization"),
              "Basic " + QByteArray("rcs:rcspass").toBase64());
    EXPECT_TRUE(AttachmentHelper::hasThumbnail(text));
    EXPECT_EQ(manager->download(text, observer), incoming->primKey());
    // The first download fetched only the preview and already left an event for this record. The
    // wait therefore looks for the file request and for the stored path taking on the sender's
    // name.
    ASSERT_TRUE(waitFor([&] {
        return server.requests("/files/f1").size() == 1 && storedItem(incoming->primKey())->filePath().contains("evil");
    }));
    const QString saved = storedItem(incoming->primKey())->filePath();
    // Compares the exact directory, so a subfolder of the attachments folder would fail too.
    EXPECT_EQ(QFileInfo(saved).absolutePath() + "/", QDir(AttachmentUtils::attachmentsFolder()).absolutePath() + "/");
    // "../../../evil.sh" is first cut to evil.sh, then its extension gives way to the one for
    // image/png, leaving evil.png.
    EXPECT_TRUE(saved.endsWith("evil.png")) << saved.toStdString();
    EXPECT_EQ(storedItem(incoming->primKey())->type(), attPicture);
    EXPECT_TRUE(log.contains("Attachment file name ../../../evil.sh reduced to evil.sh", core::LogWarning));
    // Looks at the place where the name would have ended up had it been joined to the folder as
    // sent.
    EXPECT_FALSE(QFileInfo::exists(QDir(AttachmentUtils::attachmentsFolder()).absoluteFilePath("../../../evil.sh")));
}

TEST_F(AttachmentsTest, FetchesStayWithinSchemesHostsAndLimits)
{
    useRcs(*alice);
    // A second server that the account is not set up for. It answers normally, so the recorded
    // request shows exactly what is sent to a foreign address.
    testing_support::OperatorHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.start());
    elsewhere.setAnswer("/f", CannedAnswer::text("x"));
    const auto foreign = received({{"rcsFileURL", elsewhere.url("/f")}}, attSound);
    const qint64 id = manager->download(AttachmentUtils::encodeAttachmentItem(*foreign), observer);
    ASSERT_TRUE(waitFor([&] { return ended(id); }));
    ASSERT_EQ(elsewhere.requests().size(), 1);
    EXPECT_TRUE(elsewhere.requests().front().header("Authorization").isEmpty()) << "no credential to another host";

    const auto local = received({{"rcsFileURL", "file:///etc/passwd"}}, attOther);
    // A file: URL is turned down within the call itself, so the failed state can be read straight
    // away without waiting.
    EXPECT_EQ(manager->download(AttachmentUtils::encodeAttachmentItem(*local), observer), attCannotOpen);
    EXPECT_EQ(storedItem(local->primKey())->state(), attFailed);

    // Too large: failed, nothing kept.
    alice->setValueForKeyPath("1000", "attachment.maxDownloadBytes");
    server.setAnswer("/big", CannedAnswer::text(QByteArray(5000, 'x')));
    const auto big = received({{"rcsFileURL", server.url("/big")}}, attSound);
    const qint64 bigId = manager->download(AttachmentUtils::encodeAttachmentItem(*big), observer);
    ASSERT_TRUE(waitFor([&] { return ended(bigId); }));
    EXPECT_EQ(storedItem(bigId)->state(), attFailed);
    EXPECT_FALSE(QFileInfo::exists(storedItem(bigId)->filePath()));

    // Certificate checks stay on whatever the account says.
    alice->setValueForKeyPath("NO", "attachment.validateSSL");
    // Downloads the foreign record again only to make the manager read the setting; the warning is
    // what counts. The transfer is cancelled at the end so that it does not run on past the test.
    EXPECT_EQ(manager->download(AttachmentUtils::encodeAttachmentItem(*foreign), observer), foreign->primKey());
    EXPECT_TRUE(log.contains("attachment.validateSSL is off for this account: certificates are checked all the same; "
                             "name the server's authority in attachment.caCertificates instead",
                             core::LogWarning));
    manager->cancelTransfer(AttachmentUtils::encodeAttachmentItem(*foreign));
}

TEST_F(AttachmentsTest, AccountsKindsAndCancelling)
{
    // An unknown server type is treated like a missing account and also logged.
    alice->setValueForKeyPath("2", "attachment.serverType");
    EXPECT_EQ(manager->uploadImage(QUrl::fromLocalFile(picture(10, 10)), "bob", observer), attNoAccount);
    EXPECT_TRUE(log.contains("Illegal mode for attachment: 2!"));
    useRcs(*alice);
    // RCS settings with an empty token are refused in the same way.
    alice->setValueForKeyPath("", "attachment.apiToken");
    EXPECT_EQ(manager->uploadImage(QUrl::fromLocalFile(picture(10, 10)), "bob", observer), attNoAccount);
    // The map holds just an upload URL, with no server type and no token. The upload is accepted
    // all the same, and afterwards the account reads server type 1.
    alice->setValueForKey(QVariantMap{{"apiUploadURL", server.url("/ft")}}, "attachment");
    // The bytes are those of a picture under a sound's name. An id still comes back, so the
    // content does not stop the upload from starting.
    const qint64 sound = manager->uploadSound(QUrl::fromLocalFile(picture(10, 10, "a.wav")), "bob", observer);
    ASSERT_GE(sound, 0);
    // No answer was set for /ft in this test, and either outcome will do here.
    ASSERT_TRUE(waitFor([&] { return ended(sound); }));
    EXPECT_EQ(alice->valueForKeyPath("attachment.serverType").toString(), "1");

    useFileApi(*alice);
    const qint64 wrongKind = manager->uploadMovie(QUrl::fromLocalFile(picture(10, 10, "clip.avi")), "bob", observer);
    EXPECT_EQ(wrongKind, attUnsupported);
    // The helper returns a list, and a refusal is its single entry rather than an empty list.
    EXPECT_EQ(AttachmentHelper::sendAttachment(QUrl::fromLocalFile(picture(10, 10)), "x", {}, 5, observer),
              QVariantList{qint64(attUnsupported)});

    // A cancelled upload fails its record.
    CannedAnswer slow = CannedAnswer::text("77");
    // Five seconds keep the connection open long enough for the cancel to meet a running transfer.
    slow.delayMs = 5000;
    server.setAnswer("/upload", slow);
    const qint64 id = manager->uploadImage(QUrl::fromLocalFile(picture(10, 10)), "bob", observer);
    ASSERT_GE(id, 0);
    // Waits until the request has reached the server; cancelling earlier would test a transfer
    // that had not yet been sent.
    ASSERT_TRUE(waitFor([&] { return !server.requests("/upload").isEmpty(); }));
    manager->cancelTransfer(AttachmentUtils::encodeAttachmentForPK(id));
    // There is no waiting after the cancel: the stored state, the event and the released
    // connection must all be in place when cancelTransfer returns.
    EXPECT_EQ(storedItem(id)->state(), attFailed);
    EXPECT_TRUE(ended(id));
    EXPECT_FALSE(manager->requestAttachmentItemForPK(id)->linkedConnection());
}

} // namespace
