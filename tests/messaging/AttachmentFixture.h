#pragma once
// Attachments against the test HTTP server standing in for the operator's file API and an RCS
// file-transfer server: the manager as its module makes it and an account configured for them.
#include "MessagingFixture.h"

#include "messaging/AttachmentsMgr.h"
#include "messaging/AttachmentsModule.h"
#include "messaging/Keys.h"
#include "sip/SipAccountIdTransformer.h"
#include "support/EventRecorder.h"
#include "support/OperatorHttpServer.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

namespace messaging_test {

struct Observer : messaging::AttachmentDelegate {
    testing_support::EventLog<QString> events;
    std::vector<float> progress;
    void attachmentTransferDone(qint64 id) override { events.push(QStringLiteral("done %1").arg(id)); }
    void attachmentTransferFailed(qint64 id) override { events.push(QStringLiteral("failed %1").arg(id)); }
    void attachmentTransfer(qint64, float fraction) override { progress.push_back(fraction); }
};

// The parts of a multipart body by name: headers and content.
// A picture of that size as JPEG bytes.
inline QByteArray jpeg(int width, int height, Qt::GlobalColor color = Qt::blue)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

inline QMap<QString, QPair<QByteArray, QByteArray>> parts(const testing_support::RecordedRequest& request)
{
    QMap<QString, QPair<QByteArray, QByteArray>> out;
    const QByteArray type = request.header("Content-Type");
    const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9).replace("\"", "");
    qsizetype at = request.body.indexOf(boundary);
    while (at >= 0) {
        const qsizetype start = at + boundary.size() + 2;
        const qsizetype next = request.body.indexOf(boundary, start);
        if (next < 0)
            break;
        const QByteArray chunk = request.body.mid(start, next - start - 2);
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        const QByteArray headers = chunk.left(split);
        const qsizetype nameAt = headers.indexOf("name=\"") + 6;
        const QString name = QString::fromUtf8(headers.mid(nameAt, headers.indexOf('"', nameAt) - nameAt));
        out.insert(name, {headers, chunk.mid(split + 4)});
        at = next;
    }
    return out;
}

// The account sends and fetches its files through the operator's file API at that server.
inline void useFileApi(accounts::Member& account, const testing_support::OperatorHttpServer& server)
{
    account.setValueForKey(QVariantMap{{"serverType", "0"},
                                       {"apiUploadURL", server.url("/upload")},
                                       {"apiDownloadURL", server.url("/download")},
                                       {"apiUser", "files"},
                                       {"apiPass", "filepass"}},
                           "attachment");
}

// The accounts send and fetch files through the server, and the attachments module is booted as
// the application boots it.
inline std::unique_ptr<messaging::AttachmentsModule>
bootAttachments(std::initializer_list<std::shared_ptr<accounts::Member>> accounts,
                const testing_support::OperatorHttpServer& server)
{
    sip::SipAccountIdTransformer::registerAsTransformer();
    for (const auto& account : accounts)
        useFileApi(*account, server);
    auto module = std::make_unique<messaging::AttachmentsModule>();
    module->bootSetup({});
    module->bootBind({});
    module->bootFinalize({});
    return module;
}

class AttachmentFixture : public MessagingFixture {
protected:
    void SetUp() override
    {
        MessagingFixture::SetUp();
        ASSERT_TRUE(server.start());
        messaging::AttachmentsModule::prepareStorage();
        manager = std::make_shared<messaging::AttachmentsMgr>();
        core::Askable::registerConstValue(manager, messaging::kAttachmentsMgrInstance.text());
        useFileApi(*alice);
    }
    void TearDown() override
    {
        core::Askable::unregisterKey(messaging::kAttachmentsMgrInstance);
        manager.reset();
        MessagingFixture::TearDown();
    }

    void useFileApi(accounts::Member& account) { messaging_test::useFileApi(account, server); }
    void useRcs(accounts::Member& account)
    {
        account.setValueForKey(QVariantMap{{"serverType", "1"},
                                           {"apiUploadURL", server.url("/ft")},
                                           {"apiUser", "rcs"},
                                           {"apiPass", "rcspass"},
                                           {"apiTokenName", "tk"},
                                           {"apiToken", "t0k"}},
                               "attachment");
    }

    // A picture file of that size and extension in the test's folder.
    QString picture(int width, int height, const QString& name = "photo.PNG")
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    testing_support::OperatorHttpServer server;
    std::shared_ptr<messaging::AttachmentsMgr> manager;
    std::shared_ptr<Observer> observer = std::make_shared<Observer>();
    QTemporaryDir folder;
};

} // namespace messaging_test
