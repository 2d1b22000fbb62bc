/*
 * Sends and fetches attachments over HTTP for two services that share one base worker. An upload
 * builds an item, has the service's class form the request, queues the item with the master and
 * starts; a download picks thumbnail or full file and streams it into a partial file. Callbacks
 * from the transfer find their item by looking up the request in the master's queue, so an item
 * has to be queued before its request starts. At the end the partial file is renamed, the
 * service's class takes the reply or the final name, and the item's state is set, stored and
 * reported.
 */
#include "messaging/AttachmentWorkers.h"

#include "accounts/MemberProtocol.h"
#include "core/AccountValues.h"
#include "core/AutoSerializer.h"
#include "core/FileHelper.h"
#include "core/Log.h"
#include "messaging/AttachmentMediaHelper.h"
#include "messaging/AttachmentUtils.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace messaging {

namespace {

// Ten minutes, in milliseconds; both services set it on uploads only.
constexpr int kUploadIdleMs = 600 * 1000;
// Replaces the account's file limit when only a thumbnail is fetched.
constexpr qint64 kMaxThumbnailBytes = 1024 * 1024;
// Applies when the account sets no positive limit of its own.
constexpr qint64 kDefaultMaxFileBytes = 50LL * 1024 * 1024;

// Requires a host besides the scheme, so a relative or half-typed address does not count as
// configured.
bool isHttpUrl(const QString& text)
{
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Scheme, host and port must all agree. A missing port is filled in from the scheme, so https
// without a port matches https with 443 but not http with 80.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
        == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// A failure is only logged: the transfer goes on with the item in memory.
void store(const AttachmentItemRef& item)
{
    if (!core::AutoSerializer::storeOrUpdateData(item.get()))
        LOGE("Attachment record could not be stored: %@", item->description());
}

// Closes but does not delete, unlike discardDownload(); an item without a handle is accepted.
void closeOutput(const AttachmentItemRef& item)
{
    if (const auto file = item->fHandle())
        file->close();
    item->setFHandle(nullptr);
}

// Taken from partialPathOf() with an empty path, so the suffix is not spelled out a second time
// here.
const QString kPartialSuffix = HttpAttachmentWorker::partialPathOf({});
// Name of a dynamic property on the output QFile. The mark travels with the handle from the data
// callback to putDownloadInPlace().
const char* const kWriteFailed = "attachmentWriteFailed";

// Flushes a finished download to the disk and puts it under its name; false (logged, the partial
// file gone) when a write failed on the way or the file cannot be completed.
bool putDownloadInPlace(const AttachmentItemRef& item)
{
    const auto file = item->fHandle();
    // A file without the partial suffix is already under its name: it is only closed and counts as
    // done. Having no file at all is a failure.
    if (!file || !file->fileName().endsWith(kPartialSuffix)) {
        closeOutput(item);
        return file != nullptr;
    }
    const QString partial = file->fileName();
    const QString target = partial.chopped(kPartialSuffix.size());
    QString failure;
    // An earlier write error settles it. Otherwise Qt's buffer goes to the system first and fsync
    // then sends it to the disk, so the final name is not given to data that a power cut could
    // still lose.
    if (file->property(kWriteFailed).toBool())
        failure = QStringLiteral("a write failed");
    else if (!file->flush() || ::fsync(file->handle()) != 0)
        failure = file->errorString();
    // The item lets go of the file here, while `file` keeps it alive for the close and for the
    // clean-up below.
    item->setFHandle(nullptr);
    file->close();
    // The rename comes after closing and only without an earlier failure. On POSIX it replaces an
    // existing target in one step, so half a file is not seen under the final name.
    if (failure.isEmpty()
        && std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
        failure = QString::fromLocal8Bit(std::strerror(errno));
    if (failure.isEmpty())
        return true;
    LOGE("Attachment download not kept, %@: %@", failure, target);
    QFile::remove(partial);
    return false;
}

} // namespace

// Reads one account value as text from a protocol object, a nested map or whatever
// core::accountValue() accepts. In a map, attachment.apiUser is followed one key at a time; a
// missing key gives an invalid value, whose map is empty, so the walk ends in an empty string.
// Callers thus cannot tell a missing setting from an empty one.
QString HttpAttachmentWorker::setting(const QVariant& account, const QString& path)
{
    if (const auto member = core::as<accounts::MemberProtocol>(account))
        return member->valueForKeyPath(path).toString();
    if (account.typeId() == QMetaType::QVariantMap) {
        QVariant value = account;
        for (const QString& key : path.split(QLatin1Char('.')))
            value = value.toMap().value(key);
        return value.toString();
    }
    return core::accountValue(account, path).toString();
}

// The starting point for requests of both services: callers add address, credentials and parts,
// and may replace the reply limit.
HttpTransfer::Options HttpAttachmentWorker::baseOptions(const QVariant& account)
{
    HttpTransfer::Options options;
    const QString validate = setting(account, QStringLiteral("attachment.validateSSL"));
    if (!validate.isEmpty()
        && (validate == QLatin1String("0") || validate.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0
            || validate.compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0))
        LOGW("attachment.validateSSL is off for this account: certificates are checked all the same; name the "
             "server's authority in attachment.caCertificates instead");
    options.caFile = setting(account, QStringLiteral("attachment.caCertificates"));
    // Missing or non-numeric text becomes 0, which like a negative number selects the default.
    const qint64 limit = setting(account, QStringLiteral("attachment.maxDownloadBytes")).toLongLong();
    options.maxReplyBytes = limit > 0 ? limit : kDefaultMaxFileBytes;
    return options;
}

std::shared_ptr<HttpAttachmentWorker> HttpAttachmentWorker::self() { return weakSelf.lock(); }

AttachmentItemRef HttpAttachmentWorker::emptyAttItemForFile(const QString& path,
                                                            const std::shared_ptr<AttachmentDelegate>& d) const
{
    auto item = std::make_shared<AttachmentItem>();
    item->setFilePath(path);
    // The callbacks tell an upload from a download by this flag alone.
    item->setOutcoming(true);
    item->setDelegate(d);
    item->setServerType(serverType);
    return item;
}

qint64 HttpAttachmentWorker::uploadImage(const QUrl& file, const QString& forUser,
                                         const std::shared_ptr<AttachmentDelegate>& d, const QVariant& account)
{
    return upload(attPicture, file, forUser, d, account);
}

qint64 HttpAttachmentWorker::uploadMovie(const QUrl& file, const QString& forUser,
                                         const std::shared_ptr<AttachmentDelegate>& d, const QVariant& account)
{
    return upload(attMovie, file, forUser, d, account);
}

qint64 HttpAttachmentWorker::uploadSound(const QUrl& file, const QString& forUser,
                                         const std::shared_ptr<AttachmentDelegate>& d, const QVariant& account)
{
    return upload(attSound, file, forUser, d, account);
}

// For items that are not queued yet, so nothing is taken out of a queue. The state is set first,
// so that both the stored record and the delegate see the failure.
void HttpAttachmentWorker::fail(const AttachmentItemRef& item)
{
    item->setState(attFailed);
    store(item);
    if (master_)
        master_->onFailDelegation(item);
}

// Common path of the three upload methods. Returns the item's primary key once the transfer has
// started, else attUnsupported or attCannotOpen; on each of those exits fail() has already stored
// the item and told the delegate.
qint64 HttpAttachmentWorker::upload(int type, const QUrl& url, const QString& forUser,
                                    const std::shared_ptr<AttachmentDelegate>& d, const QVariant& account)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    const QString extension = QFileInfo(url.path()).suffix().toLower();
    const AttachmentItemRef item = emptyAttItemForFile(path, d);
    item->setType(type);
    item->setState(attUploading);
    const QString contentType = AttachmentUtils::contentTypeFor(type, extension);
    // The kind's table decides before the file is touched: a png offered as a sound ends here.
    if (contentType.isEmpty()) {
        fail(item);
        return attUnsupported;
    }
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        LOGE("Attachment file %@ cannot be read: %@", path, input.errorString());
        fail(item);
        return attCannotOpen;
    }
    // The whole file is held in memory, because the request takes it as a single part.
    const QByteArray bytes = input.readAll();
    QImage thumbnail;
    // `thumbnail` stays null for movies, sounds and pictures that cannot be read, and the request
    // is then built without one.
    if (type == attPicture) {
        const QString thumbPath = AttachmentUtils::requestThumbPath(path);
        AttachmentMediaHelper::makeThumbnail(path, thumbPath, &thumbnail);
        item->setThumbnailPath(thumbPath);
    }
    // Records the uploading state before the transfer exists, so its end can only overwrite it
    // with a later state.
    store(item);
    const auto request = uploadRequest(item, bytes, extension, contentType, thumbnail.isNull() ? nullptr : &thumbnail,
                                       forUser, account);
    // No request is made when, for one, the account lacks a credential that the service needs.
    if (!request) {
        LOGE("Can't open download connection.");
        fail(item);
        return attCannotOpen;
    }
    // Link and queue entry must be in place before start(), since callbacks look the item up by
    // its request.
    item->setLinkedConnection(request);
    if (master_)
        master_->addToTransferQueues(item);
    request->start();
    return item->primKey();
}

// Last step of both download() methods. Returns 0 once started, which they turn into the primary
// key. On failure the item has already been stored and reported through fail(), and they pass the
// code on.
qint64 HttpAttachmentWorker::startDownload(const AttachmentItemRef& item, const std::shared_ptr<HttpTransfer>& request,
                                           const QString& target)
{
    auto output = std::make_shared<QFile>(partialPathOf(target));
    // The empty target is tested first, so no file named by the bare suffix is created.
    if (target.isEmpty() || !output->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LOGE("Can't create file to download, error: %@",
             target.isEmpty() ? QStringLiteral("no file name") : output->errorString());
        fail(item);
        return attCannotOpen;
    }
    // By now the partial file exists, so it is closed and deleted before the failure is reported.
    if (!request) {
        LOGE("Can't open download connection.");
        output->close();
        core::FileHelper::deleteFile(output->fileName());
        fail(item);
        return attCannotOpen;
    }
    // The item shares ownership of the file, which has to outlive this call for the data
    // callbacks. As with uploads, everything is attached before start().
    item->setFHandle(output);
    item->setLinkedConnection(request);
    if (master_)
        master_->addToTransferQueues(item);
    request->start();
    return 0;
}

// Drops an unfinished download. Only a file with the partial suffix is deleted; the handle is
// cleared first, so a second call does nothing.
void HttpAttachmentWorker::discardDownload(const AttachmentItemRef& item)
{
    const auto file = item->fHandle();
    item->setFHandle(nullptr);
    if (!file)
        return;
    file->close();
    if (file->fileName().endsWith(kPartialSuffix))
        QFile::remove(file->fileName());
}

void HttpAttachmentWorker::cancelTransfer(const AttachmentItemRef& item)
{
    if (!item)
        return;
    // The request is stopped before its file is taken away.
    if (const auto request = item->linkedConnection())
        request->cancel();
    item->setLinkedConnection(nullptr);
    // An upload has no partial download to delete, so its handle is just closed.
    if (item->outcoming())
        closeOutput(item);
    else
        discardDownload(item);
    item->setState(attFailed);
    // Once the item is out of the queue, a late callback of the request finds nothing and returns.
    if (master_)
        master_->removeFromTransferQueues(item);
    store(item);
    // The message waits for this transfer: it hears the end too.
    if (master_)
        master_->onFailDelegation(item);
}

void HttpAttachmentWorker::requestFinished(HttpTransfer& request)
{
    const AttachmentItemRef item = master_ ? master_->itemFromTransferQueue(&request) : nullptr;
    if (!item) {
        LOGW("Warning: No AttachmentItem found, this is strange!");
        return;
    }
    LOGI("Attachment transfer finished\nthumbPath=%@\nlocalPath=%@", item->thumbnailPath(), item->filePath());
    // Only 200 is success. With any other status the body received by a download is not the file
    // and is thrown away below.
    bool ok = request.status() == 200;
    if (item->outcoming()) {
        closeOutput(item);
        // An upload's result is in the reply body, which the service's class reads for the id or
        // URLs of the stored file.
        takeUploadReply(item, request.responseData());
    } else if (ok && putDownloadInPlace(item)) {
        // Runs while the state still says thumbnail or file, which RcsHttpWorker needs to choose
        // the name; the state moves on only afterwards. The file already has its target name here.
        finalizeDownload(item, request);
    } else {
        discardDownload(item);
        ok = false;
    }
    item->setState(ok ? attDone : attFailed);
    // Stored before the delegate is told, so whoever reads the record in response finds the final
    // state.
    store(item);
    if (ok)
        master_->onDoneDelegation(item);
    else
        master_->onFailDelegation(item);
    // The item stays queued while the delegate runs; `item` keeps it alive through the removal.
    master_->removeFromTransferQueues(item);
    LOGV("data:%@", QStringLiteral("(%1 bytes)").arg(request.responseData().size()));
}

// Ends like an unsuccessful requestFinished(), but without a reply to read. A partial download is
// deleted, not kept for resuming.
void HttpAttachmentWorker::requestFailed(HttpTransfer& request, const QString& error)
{
    LOGE("Attachment transfer error:%@", error);
    const AttachmentItemRef item = master_ ? master_->itemFromTransferQueue(&request) : nullptr;
    if (!item) {
        LOGW("Warning: No AttachmentItem found, this is strange!");
        return;
    }
    if (item->outcoming())
        closeOutput(item);
    else
        discardDownload(item);
    item->setState(attFailed);
    store(item);
    master_->onFailDelegation(item);
    master_->removeFromTransferQueues(item);
}

void HttpAttachmentWorker::requestDidReceiveData(HttpTransfer& request, const QByteArray& data)
{
    const AttachmentItemRef item = master_ ? master_->itemFromTransferQueue(&request) : nullptr;
    if (!item) {
        LOGE("No attachment item in transfer queue!");
        return;
    }
    // An upload's reply is read whole when it ends.
    if (item->outcoming())
        return;
    // Called for every chunk, before its bytes are written and with the reply's headers at hand,
    // so an override has to bear repeated calls.
    beforeAppending(item, request);
    // After a failed write the file has a hole: the rest is not written, and the download fails.
    if (const auto file = item->fHandle(); file && !file->property(kWriteFailed).toBool())
        if (file->write(data) != data.size()) {
            // write() reports trouble as -1 or a short count, and both count as failure.
            // putDownloadInPlace() reads the mark and then discards the file.
            LOGE("Attachment download could not be written: %@", file->errorString());
            file->setProperty(kWriteFailed, true);
        }
}

// Gives the delegate a fraction: 250000 of 1000000 bytes is 0.25. While the size is unknown it is
// 0, which also avoids a division by zero.
void HttpAttachmentWorker::reportProgress(const AttachmentItemRef& item)
{
    const qint64 size = item->fileSize();
    if (master_)
        master_->onProgressDelegation(item, size > 0 ? float(double(item->bytesTransfered()) / double(size)) : 0.f);
}

// `bytes` is what was added since the last call, not a total. Received bytes of downloads are
// passed on to this method too.
void HttpAttachmentWorker::requestDidSendBytes(HttpTransfer& request, qint64 bytes)
{
    if (const AttachmentItemRef item = master_ ? master_->itemFromTransferQueue(&request) : nullptr) {
        item->setBytesTransfered(item->bytesTransfered() + bytes);
        reportProgress(item);
    }
}

void HttpAttachmentWorker::requestDidReceiveBytes(HttpTransfer& request, qint64 bytes)
{
    // An upload's progress is its file's, not its short reply's.
    if (const AttachmentItemRef item = master_ ? master_->itemFromTransferQueue(&request) : nullptr)
        if (!item->outcoming())
            requestDidSendBytes(request, bytes);
}

// Sizes also arrive as increments and are added to what the item holds. Downloads come through
// here as well, by way of the next method.
void HttpAttachmentWorker::requestIncrementUploadSizeBy(HttpTransfer& request, qint64 bytes)
{
    if (const AttachmentItemRef item = master_ ? master_->itemFromTransferQueue(&request) : nullptr) {
        item->setFileSize(item->fileSize() + bytes);
        reportProgress(item);
    }
}

void HttpAttachmentWorker::requestIncrementDownloadSizeBy(HttpTransfer& request, qint64 bytes)
{
    // The size of an upload's reply must not be added to that of the file, or the progress would
    // fall back near the end.
    if (const AttachmentItemRef item = master_ ? master_->itemFromTransferQueue(&request) : nullptr)
        if (!item->outcoming())
            requestIncrementUploadSizeBy(request, bytes);
}

// ---- operator file API

std::shared_ptr<QuendelHttpWorker> QuendelHttpWorker::create()
{
    // The worker keeps only a weak reference to itself, to hand to its transfers; a strong one
    // would keep it alive for ever.
    std::shared_ptr<QuendelHttpWorker> worker(new QuendelHttpWorker);
    worker->weakSelf = worker;
    return worker;
}

namespace {

// Prefers authname and falls back to username, the opposite of downloadLogin(). With both set,
// uploads and downloads send different logins.
QString uploadLogin(const QVariant& account)
{
    const QString authname = HttpAttachmentWorker::setting(account, QStringLiteral("authname"));
    return authname.isEmpty() ? HttpAttachmentWorker::setting(account, QStringLiteral("username")) : authname;
}

QString downloadLogin(const QVariant& account)
{
    const QString username = HttpAttachmentWorker::setting(account, QStringLiteral("username"));
    return username.isEmpty() ? HttpAttachmentWorker::setting(account, QStringLiteral("authname")) : username;
}

} // namespace

// Both directions need credentials with this service. Each login falls back to the other name, so
// testing uploadLogin() covers downloads too.
bool QuendelHttpWorker::accountConfigured(const QVariant& account)
{
    return isHttpUrl(setting(account, QStringLiteral("attachment.apiUploadURL")))
        && isHttpUrl(setting(account, QStringLiteral("attachment.apiDownloadURL")))
        && !setting(account, QStringLiteral("attachment.apiUser")).isEmpty()
        && !setting(account, QStringLiteral("attachment.apiPass")).isEmpty() && !uploadLogin(account).isEmpty();
}

std::shared_ptr<HttpTransfer> QuendelHttpWorker::uploadRequest(const AttachmentItemRef&, const QByteArray& file,
                                                               const QString&, const QString& contentType,
                                                               const QImage*, const QString& forUser,
                                                               const QVariant& account)
{
    HttpTransfer::Options options = baseOptions(account);
    options.url = QUrl(setting(account, QStringLiteral("attachment.apiUploadURL")));
    options.user = setting(account, QStringLiteral("attachment.apiUser"));
    options.password = setting(account, QStringLiteral("attachment.apiPass"));
    const QString login = uploadLogin(account);
    // A null answer makes upload() mark the item as failed.
    if (login.isEmpty() || options.user.isEmpty() || options.password.isEmpty())
        return nullptr;
    options.post = true;
    options.idleTimeoutMs = kUploadIdleMs;
    // The service names every upload "file.jpg"; the content type tells the kind.
    options.parts = {{QStringLiteral("l"), login.toUtf8()},
                     {QStringLiteral("r"), forUser.toUtf8()},
                     {QStringLiteral("datafile"), file, QStringLiteral("file.jpg"), contentType}};
    // The expected answer is a short id, so 64 KiB replaces the much larger file limit.
    options.maxReplyBytes = 64 * 1024;
    return HttpTransfer::make(options, weakSelf);
}

// Keeps the trimmed reply as the resource id, the same value that download() later reads to fetch
// the file.
void QuendelHttpWorker::takeUploadReply(const AttachmentItemRef& item, const QByteArray& reply)
{
    const QString rid = QString::fromUtf8(reply).trimmed();
    LOGV("Server att response[data]:%@", rid);
    item->setExtra(QStringLiteral("RID"), rid);
}

qint64 QuendelHttpWorker::download(const AttachmentItemRef& item, const std::shared_ptr<AttachmentDelegate>& d,
                                   const QVariant& account)
{
    const QString rid = item->extra(QStringLiteral("RID"));
    qint64 answer = 0;
    // A picture without a thumbnail on disk gets that first; a later call finds it and fetches the
    // full file. Movies and sounds go straight to the file.
    if (item->type() != attPicture || AttachmentUtils::hasThumbnail(*item)) {
        if (rid.isEmpty())
            return attNothingToFetch;
        // The item is about to get a new path, after which nothing in it would point to the old
        // copy.
        if (!item->filePath().isEmpty())
            core::FileHelper::deleteFile(item->filePath());
        // The extension is the peer's word: only one of the kind's own is used.
        const QString name = QStringLiteral("%1.%2")
                                 .arg(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, 0, 'f', 6)
                                 .arg(AttachmentUtils::safeExtension(item->type(), item->extra(QStringLiteral("ext"))));
        // The base name is the clock in seconds with six decimals: 1000250 ms and mov give
        // 1000.250000.mov before the path is made unique.
        item->setFilePath(AttachmentUtils::requestFilePath(name));
        item->setState(attDownloading);
        item->setDelegate(d);
        answer = loadFileWithRID(rid, item->filePath(), {}, item, account);
    } else {
        item->setThumbnailPath(AttachmentUtils::requestThumbPath(rid));
        item->setState(attThumbDownloading);
        item->setDelegate(d);
        // The w and h parts ask the service for a small picture; their presence also selects the
        // thumbnail limit in loadFileWithRID().
        answer = loadFileWithRID(rid, item->thumbnailPath(), {{QStringLiteral("w"), "64"}, {QStringLiteral("h"), "64"}},
                                 item, account);
    }
    if (answer == 0)
        return item->primKey();
    // Needed for an id refused as unusable, since that path returns without going through fail().
    item->setState(attFailed);
    return answer;
}

qint64 QuendelHttpWorker::loadFileWithRID(const QString& resourceId, const QString& target,
                                          const QList<HttpPart>& extra, const AttachmentItemRef& item,
                                          const QVariant& account)
{
    // toLongLong() gives 0 for text that is not a number, so 17 passes while 0, abc and an empty
    // id are refused before any file is created.
    if (resourceId.isEmpty() || resourceId.toLongLong() == 0)
        return attNothingToFetch;
    HttpTransfer::Options options = baseOptions(account);
    options.url = QUrl(setting(account, QStringLiteral("attachment.apiDownloadURL")));
    options.user = setting(account, QStringLiteral("attachment.apiUser"));
    options.password = setting(account, QStringLiteral("attachment.apiPass"));
    const QString login = downloadLogin(account);
    std::shared_ptr<HttpTransfer> request;
    // With a credential missing `request` stays null, which startDownload() turns into a logged
    // failure.
    if (!login.isEmpty() && !options.user.isEmpty() && !options.password.isEmpty()) {
        options.post = true;
        options.parts = {{QStringLiteral("l"), login.toUtf8()}, {QStringLiteral("id"), resourceId.toUtf8()}};
        options.parts += extra;
        if (!extra.isEmpty())
            options.maxReplyBytes = kMaxThumbnailBytes;
        request = HttpTransfer::make(options, weakSelf);
    }
    return startDownload(item, request, target);
}

// ---- RCS HTTP file transfer

std::shared_ptr<RcsHttpWorker> RcsHttpWorker::create()
{
    std::shared_ptr<RcsHttpWorker> worker(new RcsHttpWorker);
    worker->weakSelf = worker;
    return worker;
}

// Only the upload address is required, as downloads take theirs from the file-info document. User
// and token are optional, but a user without a password or a token name without a token counts as
// incomplete.
bool RcsHttpWorker::accountConfigured(const QVariant& account)
{
    if (!isHttpUrl(setting(account, QStringLiteral("attachment.apiUploadURL"))))
        return false;
    if (!setting(account, QStringLiteral("attachment.apiUser")).isEmpty()
        && setting(account, QStringLiteral("attachment.apiPass")).isEmpty())
        return false;
    if (!setting(account, QStringLiteral("attachment.apiTokenName")).isEmpty()
        && setting(account, QStringLiteral("attachment.apiToken")).isEmpty())
        return false;
    return true;
}

std::shared_ptr<HttpTransfer> RcsHttpWorker::uploadRequest(const AttachmentItemRef&, const QByteArray& file,
                                                           const QString& extension, const QString& contentType,
                                                           const QImage* thumbnail, const QString&,
                                                           const QVariant& account)
{
    HttpTransfer::Options options = baseOptions(account);
    options.url = QUrl(setting(account, QStringLiteral("attachment.apiUploadURL")));
    options.user = setting(account, QStringLiteral("attachment.apiUser"));
    options.password = setting(account, QStringLiteral("attachment.apiPass"));
    options.post = true;
    options.idleTimeoutMs = kUploadIdleMs;
    options.acceptCompressed = false;
    options.maxReplyBytes = 64 * 1024;
    const QString tokenName = setting(account, QStringLiteral("attachment.apiTokenName"));
    const QString token = setting(account, QStringLiteral("attachment.apiToken"));
    // Parts are added in the order token, thumbnail, file, and an optional one that is not
    // available is left out.
    if (!tokenName.isEmpty() && !token.isEmpty())
        options.parts << HttpPart{tokenName, token.toUtf8()};
    if (thumbnail) {
        // Encoded from the picture in memory, so it does not depend on the thumbnail file having
        // been written.
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        thumbnail->save(&buffer, "JPEG", 80);
        options.parts << HttpPart{QStringLiteral("Thumbnail"), jpeg, QStringLiteral("thumb.jpg"),
                                  QStringLiteral("image/jpeg")};
    }
    // The part is named by its extension only, for example file.png, so the local file name is not
    // sent.
    options.parts << HttpPart{QStringLiteral("File"), file, QStringLiteral("file.") + extension, contentType};
    return HttpTransfer::make(options, weakSelf);
}

void RcsHttpWorker::takeUploadReply(const AttachmentItemRef& item, const QByteArray& reply)
{
    // rcsUR marks an item whose reply was already taken, so a second reply does not replace its
    // URLs.
    if (!item->extra(QStringLiteral("rcsUR")).isEmpty())
        return;
    LOGI("Server att response[data]:%@", QString::fromUtf8(reply));
    if (!AttachmentUtils::rcs_XMLDecompose(QString::fromUtf8(reply), *item))
        LOGE("RCS upload reply is not a file-info document");
    item->setExtra(QStringLiteral("rcsUR"), QStringLiteral("1"));
}

qint64 RcsHttpWorker::download(const AttachmentItemRef& item, const std::shared_ptr<AttachmentDelegate>& d,
                               const QVariant& account)
{
    // The full file is chosen once the thumbnail is on disk or when none is offered. The same
    // method therefore brings first the thumbnail and, called again, the file.
    const bool file = AttachmentUtils::hasThumbnail(*item) || item->extra(QStringLiteral("rcsThumbURL")).isEmpty();
    const QString urlText = item->extra(file ? QStringLiteral("rcsFileURL") : QStringLiteral("rcsThumbURL"));
    // The thumbnail branch needs no such test, being chosen only when its URL is not empty.
    if (file && urlText.isEmpty())
        return attNothingToFetch;
    QString target;
    if (file) {
        if (!item->filePath().isEmpty())
            core::FileHelper::deleteFile(item->filePath());
        // A provisional name made from the URL; finalizeDownload() replaces it when the reply's
        // headers are known.
        item->setFilePath(AttachmentUtils::requestFilePath(urlText));
        target = item->filePath();
        item->setState(attDownloading);
    } else {
        // The state set beside the path tells beforeAppending() and finalizeDownload() which of
        // the two is being fetched, so it has to be set before the start.
        item->setThumbnailPath(AttachmentUtils::requestThumbPath(urlText));
        target = item->thumbnailPath();
        item->setState(attThumbDownloading);
    }
    item->setDelegate(d);
    HttpTransfer::Options options = baseOptions(account);
    options.url = QUrl(urlText);
    if (!file)
        options.maxReplyBytes = kMaxThumbnailBytes;
    // The document names the URLs: the account's credential goes only to its own server.
    if (sameOrigin(options.url, QUrl(setting(account, QStringLiteral("attachment.apiUploadURL"))))) {
        options.user = setting(account, QStringLiteral("attachment.apiUser"));
        options.password = setting(account, QStringLiteral("attachment.apiPass"));
    }
    const qint64 answer = startDownload(item, HttpTransfer::make(options, weakSelf), target);
    if (answer == 0)
        return item->primKey();
    item->setState(attFailed);
    return answer;
}

// Gives the name from the Content-Disposition header, empty when there is none. For attachment;
// filename="my clip.mov"; size=5 it skips the nine characters of filename=, cuts at the semicolon,
// trims and unquotes, leaving my clip.mov.
QString RcsHttpWorker::replyFileName(HttpTransfer& request)
{
    const QString disposition = QString::fromUtf8(request.header("Content-Disposition"));
    const qsizetype at = disposition.indexOf(QLatin1String("filename="));
    if (at < 0)
        return {};
    QString name = disposition.mid(at + 9);
    const qsizetype end = name.indexOf(QLatin1Char(';'));
    if (end >= 0)
        name.truncate(end);
    name = name.trimmed();
    // Two characters are needed, or a lone quote would count as both the opening and the closing
    // one.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    // The name comes from the server, so it is reduced here, before callers build a path from it.
    const QString safe = core::FileHelper::safeFileName(name);
    if (safe != name)
        LOGW("Attachment file name %@ reduced to %@", name, safe);
    return safe;
}

// Notes name and kind from the headers as data arrives. Names already set are kept, so later
// chunks do not change them, nor is a name replaced that the item had before.
void RcsHttpWorker::beforeAppending(const AttachmentItemRef& item, HttpTransfer& request)
{
    const QString name = replyFileName(request);
    const auto fallback = [&](const QString& path) {
        LOGW("Missformated HTTP attachment, trying to do something...");
        return QFileInfo(path).fileName();
    };
    if (item->state() == attThumbDownloading) {
        if (item->extra(QStringLiteral("thumbname")).isEmpty())
            item->setExtra(QStringLiteral("thumbname"), name.isEmpty() ? fallback(item->thumbnailPath()) : name);
    } else if (item->state() == attDownloading) {
        if (item->extra(QStringLiteral("name")).isEmpty()) {
            // The stored name loses its last suffix when it comes from the header: clip.mov is
            // kept as clip. Thumbnail names above keep theirs.
            const QString base = name.isEmpty()
                ? fallback(item->filePath().isEmpty() ? item->thumbnailPath() : item->filePath())
                : QFileInfo(name).completeBaseName();
            item->setExtra(QStringLiteral("name"), base);
        }
        item->setType(AttachmentUtils::typeForContentType(QString::fromUtf8(request.header("Content-Type"))));
    } else {
        LOGE("Unknown operation mode for Attachment Item: %@", item->description());
    }
}

// Moves the finished file from its provisional name to one made from the reply's headers. If the
// move fails, the item keeps the path it was downloaded to.
void RcsHttpWorker::finalizeDownload(const AttachmentItemRef& item, HttpTransfer& request)
{
    if (item->outcoming() || request.status() != 200)
        return;
    QString name = replyFileName(request);
    if (name.isEmpty()) {
        LOGW("Missformated HTTP attachment, trying to do something...");
        name = QStringLiteral("unknown");
    }
    const QString contentType = QString::fromUtf8(request.header("Content-Type"));
    if (item->state() == attThumbDownloading) {
        const QString path = AttachmentUtils::requestThumbPath(name);
        if (core::FileHelper::moveFileFrom(item->thumbnailPath(), path))
            item->setThumbnailPath(path);
    } else if (item->state() == attDownloading) {
        // The name is the sender's; the extension is the one of the content type.
        const QString base = QFileInfo(name).completeBaseName();
        // A reply naming clip.exe with content type image/png is saved as clip.png. A name such as
        // .mov has an empty base and becomes unknown plus the extension.
        const QString path
            = AttachmentUtils::requestFilePath((base.isEmpty() ? QStringLiteral("unknown") : base) + QLatin1Char('.')
                                               + AttachmentUtils::extensionForContentType(contentType));
        if (core::FileHelper::moveFileFrom(item->filePath(), path))
            item->setFilePath(path);
        // Sets the kind from the content type that also chose the extension, so the two agree.
        item->setType(AttachmentUtils::typeForContentType(contentType));
    } else {
        LOGE("Wrong state!");
    }
}

} // namespace messaging
