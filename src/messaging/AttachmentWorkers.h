#pragma once
// The two transfer backends of the attachment manager. `QuendelHttpWorker` (server type 0): the
// operator's file API, an upload URL answering a resource id and a download URL answering the
// file or a 64 by 64 preview. `RcsHttpWorker` (server type 1): an RCS HTTP file-transfer server
// answering a file-info document whose URLs the receiver fetches. HTTP callbacks arrive on the
// main thread.
#include "messaging/AttachmentsMgr.h"
#include "messaging/HttpTransfer.h"

namespace messaging {

// What both workers share: records, progress, the end of a request, cancelling.
class HttpAttachmentWorker : public AttachmentWorker, public HttpTransferListener {
public:
    // A download goes to a partial file (its name with this suffix) renamed over its own once
    // complete, so a full disk or a crash never leaves a half file under the attachment's name.
    static QString partialPathOf(const QString& target) { return target + QStringLiteral(".part"); }
    // Closes a transfer's download that ends without being complete, and removes its partial file.
    static void discardDownload(const AttachmentItemRef& item);

    void cancelTransfer(const AttachmentItemRef& item) override;
    qint64 uploadImage(const QUrl& file, const QString& forUser, const std::shared_ptr<AttachmentDelegate>& d,
                       const QVariant& account) override;
    qint64 uploadMovie(const QUrl& file, const QString& forUser, const std::shared_ptr<AttachmentDelegate>& d,
                       const QVariant& account) override;
    qint64 uploadSound(const QUrl& file, const QString& forUser, const std::shared_ptr<AttachmentDelegate>& d,
                       const QVariant& account) override;
    WorkerMaster* master() const override { return master_; }
    void setMaster(WorkerMaster* value) override { master_ = value; }

    void requestFinished(HttpTransfer& request) override;
    void requestFailed(HttpTransfer& request, const QString& error) override;
    void requestDidReceiveData(HttpTransfer& request, const QByteArray& data) override;
    void requestDidSendBytes(HttpTransfer& request, qint64 bytes) override;
    void requestDidReceiveBytes(HttpTransfer& request, qint64 bytes) override;
    void requestIncrementUploadSizeBy(HttpTransfer& request, qint64 bytes) override;
    void requestIncrementDownloadSizeBy(HttpTransfer& request, qint64 bytes) override;

    AttachmentItemRef emptyAttItemForFile(const QString& path, const std::shared_ptr<AttachmentDelegate>& d) const;

    // An account value by key path ("attachment.apiUser").
    static QString setting(const QVariant& account, const QString& path);
    static HttpTransfer::Options baseOptions(const QVariant& account);

protected:
    explicit HttpAttachmentWorker(int serverType)
        : serverType(serverType)
    {
    }
    // The request that sends the file; null when it cannot be made.
    virtual std::shared_ptr<HttpTransfer>
    uploadRequest(const AttachmentItemRef& item, const QByteArray& file, const QString& extension,
                  const QString& contentType, const QImage* thumbnail, const QString& forUser, const QVariant& account)
        = 0;
    // The whole reply of a finished upload.
    virtual void takeUploadReply(const AttachmentItemRef& item, const QByteArray& reply) = 0;
    virtual void beforeAppending(const AttachmentItemRef&, HttpTransfer&) {}
    virtual void finalizeDownload(const AttachmentItemRef&, HttpTransfer&) {}
    // Opens the output file, starts the request; 0 when started, else -2 (stored, reported).
    qint64 startDownload(const AttachmentItemRef& item, const std::shared_ptr<HttpTransfer>& request,
                         const QString& target);
    std::shared_ptr<HttpAttachmentWorker> self();

    WorkerMaster* master_ = nullptr;
    const int serverType;
    std::weak_ptr<HttpAttachmentWorker> weakSelf;

private:
    qint64 upload(int type, const QUrl& file, const QString& forUser, const std::shared_ptr<AttachmentDelegate>& d,
                  const QVariant& account);
    void fail(const AttachmentItemRef& item);
    void reportProgress(const AttachmentItemRef& item);
};

class QuendelHttpWorker : public HttpAttachmentWorker {
public:
    static std::shared_ptr<QuendelHttpWorker> create();
    bool accountConfigured(const QVariant& account) override;
    qint64 download(const AttachmentItemRef& item, const std::shared_ptr<AttachmentDelegate>& d,
                    const QVariant& account) override;
    // Nothing (0) when the download started, else -4 or -2.
    qint64 loadFileWithRID(const QString& resourceId, const QString& target, const QList<HttpPart>& extra,
                           const AttachmentItemRef& item, const QVariant& account);

private:
    QuendelHttpWorker()
        : HttpAttachmentWorker(attServerOperator)
    {
    }
    std::shared_ptr<HttpTransfer> uploadRequest(const AttachmentItemRef& item, const QByteArray& file,
                                                const QString& extension, const QString& contentType,
                                                const QImage* thumbnail, const QString& forUser,
                                                const QVariant& account) override;
    void takeUploadReply(const AttachmentItemRef& item, const QByteArray& reply) override;
};

class RcsHttpWorker : public HttpAttachmentWorker {
public:
    static std::shared_ptr<RcsHttpWorker> create();
    bool accountConfigured(const QVariant& account) override;
    qint64 download(const AttachmentItemRef& item, const std::shared_ptr<AttachmentDelegate>& d,
                    const QVariant& account) override;
    // The file name a reply names ("filename=" of "Content-Disposition"), reduced to a safe base
    // name; empty when there is none or nothing usable is left.
    static QString replyFileName(HttpTransfer& request);

private:
    RcsHttpWorker()
        : HttpAttachmentWorker(attServerRcs)
    {
    }
    std::shared_ptr<HttpTransfer> uploadRequest(const AttachmentItemRef& item, const QByteArray& file,
                                                const QString& extension, const QString& contentType,
                                                const QImage* thumbnail, const QString& forUser,
                                                const QVariant& account) override;
    void takeUploadReply(const AttachmentItemRef& item, const QByteArray& reply) override;
    void beforeAppending(const AttachmentItemRef& item, HttpTransfer& request) override;
    void finalizeDownload(const AttachmentItemRef& item, HttpTransfer& request) override;
};

} // namespace messaging
