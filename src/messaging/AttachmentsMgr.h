#pragma once
// The owner of running attachment transfers ("attachments.mgr.instance"): picks the worker the
// account's file server needs ("attachment.serverType": 0 the operator's file API, 1 RCS HTTP
// file transfer), keeps the running records and reports every end of a transfer to the binders
// (which update the messages) and to the transfer's observer.
// Answers: a transfer id (0 or more), or -1 no usable account, -2 output file or request could
// not be opened, -3 unsupported kind or extension, -4 nothing to download.
// Screens and HTTP callbacks use it on the main thread, the in-modules on the stack's thread:
// the running maps are guarded.
#include "messaging/AttachmentItem.h"

#include <QHash>
#include <QObject>
#include <QUrl>
#include <mutex>
#include <vector>

namespace messaging {

class HttpTransfer;
class AttachmentsMgr;

enum AttachmentAnswer : qint64 { attNoAccount = -1, attCannotOpen = -2, attUnsupported = -3, attNothingToFetch = -4 };

class AttachmentDelegate {
public:
    virtual ~AttachmentDelegate() = default;
    virtual void attachmentTransferDone(qint64) {}
    virtual void attachmentTransferFailed(qint64) {}
    virtual void attachmentTransfer(qint64, float) {}
};

// "messageCenter.visualization.hub": the open conversation of a sender, observing its downloads.
class SmsVisualizationHubProtocol {
public:
    virtual ~SmsVisualizationHubProtocol() = default;
    virtual std::shared_ptr<AttachmentDelegate> changesListenerFor(const QString& fromWho, const QString& subType) = 0;
};

class WorkerMaster {
public:
    virtual ~WorkerMaster() = default;
    virtual void addToTransferQueues(const AttachmentItemRef& item) = 0;
    virtual void removeFromTransferQueues(const AttachmentItemRef& item) = 0;
    virtual AttachmentItemRef itemFromTransferQueue(const HttpTransfer* request) = 0;
    virtual void onDoneDelegation(const AttachmentItemRef& item) = 0;
    virtual void onFailDelegation(const AttachmentItemRef& item) = 0;
    virtual void onProgressDelegation(const AttachmentItemRef& item, float progress) = 0;
};

class AttachmentWorker {
public:
    virtual ~AttachmentWorker() = default;
    virtual bool accountConfigured(const QVariant& account) = 0;
    virtual void cancelTransfer(const AttachmentItemRef& item) = 0;
    virtual qint64 uploadImage(const QUrl& file, const QString& forUser, const std::shared_ptr<AttachmentDelegate>& d,
                               const QVariant& account)
        = 0;
    virtual qint64 uploadMovie(const QUrl& file, const QString& forUser, const std::shared_ptr<AttachmentDelegate>& d,
                               const QVariant& account)
        = 0;
    virtual qint64 uploadSound(const QUrl& file, const QString& forUser, const std::shared_ptr<AttachmentDelegate>& d,
                               const QVariant& account)
        = 0;
    virtual qint64 download(const AttachmentItemRef& item, const std::shared_ptr<AttachmentDelegate>& d,
                            const QVariant& account)
        = 0;
    virtual WorkerMaster* master() const = 0;
    virtual void setMaster(WorkerMaster* master) = 0;
};

class AttachmentBinder {
public:
    virtual ~AttachmentBinder() = default;
    virtual void onTransferDone(const AttachmentItemRef& item) = 0;
    virtual void onTransferFail(const AttachmentItemRef& item) = 0;
};

class AttachmentsMgr : public QObject, public WorkerMaster, public std::enable_shared_from_this<AttachmentsMgr> {
    Q_OBJECT
public:
    AttachmentsMgr();
    ~AttachmentsMgr() override;

    qint64 uploadImage(const QUrl& file, const QString& forUser, const std::shared_ptr<AttachmentDelegate>& d,
                       const QVariant& account = {});
    qint64 uploadMovie(const QUrl& file, const QString& forUser, const std::shared_ptr<AttachmentDelegate>& d,
                       const QVariant& account = {});
    qint64 uploadSound(const QUrl& file, const QString& forUser, const std::shared_ptr<AttachmentDelegate>& d,
                       const QVariant& account = {});
    qint64 download(const QString& text, const std::shared_ptr<AttachmentDelegate>& d, const QVariant& account = {});
    AttachmentItemRef requestAttachmentItemForPK(qint64 primKey);
    void cancelTransfer(const QString& text);
    void removeAttachment(const QString& text);
    void resignDelegation(const std::shared_ptr<AttachmentDelegate>& delegate);

    void addToTransferQueues(const AttachmentItemRef& item) override;
    void removeFromTransferQueues(const AttachmentItemRef& item) override;
    AttachmentItemRef itemFromTransferQueue(const HttpTransfer* request) override;
    void onDoneDelegation(const AttachmentItemRef& item) override;
    void onFailDelegation(const AttachmentItemRef& item) override;
    void onProgressDelegation(const AttachmentItemRef& item, float progress) override;

    std::shared_ptr<AttachmentWorker> worker(int serverType) const;

private:
    std::shared_ptr<AttachmentWorker> validateAndEnsureAccount(QVariant& account);
    qint64 upload(int type, const QUrl& file, const QString& forUser, const std::shared_ptr<AttachmentDelegate>& d,
                  QVariant account);

    std::mutex lock;
    QHash<const HttpTransfer*, AttachmentItemRef> inTransferItems;
    QHash<qint64, AttachmentItemRef> inTransferItemsByPrimKey;
    std::vector<std::shared_ptr<AttachmentWorker>> workers;
    std::vector<std::shared_ptr<AttachmentBinder>> mcmBridge;
};

} // namespace messaging
