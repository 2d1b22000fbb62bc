/*
 * Runs uploads and downloads of message attachments: a request is matched to an account, the
 * account's setting picks a worker, and the worker reports back through the master interface
 * implemented here. Running items sit in two maps, one keyed by HTTP request for callbacks and one
 * by primary key for callers, both guarded by one mutex. An item needs its request linked before
 * it is entered, and removal takes it out of both maps. The mutex is not recursive, so cancelling,
 * removing and resigning copy what they need and release it before calling on.
 */
#include "messaging/AttachmentsMgr.h"

#include "accounts/Keys.h"
#include "accounts/MemberProtocol.h"
#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/FileHelper.h"
#include "core/Log.h"
#include "messaging/AttachmentBinders.h"
#include "messaging/AttachmentUtils.h"
#include "messaging/AttachmentWorkers.h"

#include <QFile>

namespace messaging {

AttachmentsMgr::AttachmentsMgr()
{
    // The position in this list is the server type: 0 takes the first worker, 1 the second.
    // Another order would send existing accounts to the wrong kind of server.
    workers.push_back(QuendelHttpWorker::create());
    workers.push_back(RcsHttpWorker::create());
    for (const auto& w : workers)
        w->setMaster(this);
    mcmBridge.push_back(std::make_shared<DownloadAttachmentBinder>());
    mcmBridge.push_back(std::make_shared<UploadAttachmentBinder>());
    core::FileHelper::createDirIfNeeded(AttachmentUtils::attachmentsFolder());
}

AttachmentsMgr::~AttachmentsMgr()
{
    // Workers are shared and may outlive the manager, yet they know it by a plain pointer. It is
    // cleared before the requests are cancelled.
    for (const auto& w : workers)
        w->setMaster(nullptr);
    std::lock_guard guard(lock);
    for (const AttachmentItemRef& item : inTransferItemsByPrimKey)
        if (const auto request = item->linkedConnection())
            request->cancel();
}

std::shared_ptr<AttachmentWorker> AttachmentsMgr::worker(int serverType) const
{
    return serverType >= 0 && serverType < int(workers.size()) ? workers[size_t(serverType)] : nullptr;
}

// Works on the caller's variable: an empty account is replaced by the default one, so the caller
// goes on with the account that was checked. Null stands for no account, a server type out of
// range or an account the worker finds not configured; callers answer attNoAccount.
std::shared_ptr<AttachmentWorker> AttachmentsMgr::validateAndEnsureAccount(QVariant& account)
{
    if (core::isEmptyValue(account))
        account = core::Askable::askForObject(accounts::kAccountsAccountsDef);
    if (core::isEmptyValue(account))
        return nullptr;
    QString stored = HttpAttachmentWorker::setting(account, QStringLiteral("attachment.serverType"));
    if (stored.isEmpty()) {
        // An account without the setting counts as type 1. The value is written back where the
        // account object allows it; otherwise it holds for this call only.
        if (const auto member = core::as<accounts::MemberProtocol>(account))
            member->setValueForKeyPath(QStringLiteral("1"), QStringLiteral("attachment.serverType"));
        stored = QStringLiteral("1");
    }
    // Text that is not a number becomes 0 and so means the first worker; "2" and "-1" are refused
    // below.
    const int serverType = stored.toInt();
    if (serverType >= 2 || serverType < 0) {
        LOGE("Illegal mode for attachment: %d!", serverType);
        return nullptr;
    }
    const auto chosen = worker(serverType);
    return chosen && chosen->accountConfigured(account) ? chosen : nullptr;
}

qint64 AttachmentsMgr::upload(int type, const QUrl& file, const QString& forUser,
                              const std::shared_ptr<AttachmentDelegate>& d, QVariant account)
{
    // The account parameter is a copy because this call may fill it in.
    const auto chosen = validateAndEnsureAccount(account);
    if (!chosen)
        return attNoAccount;
    switch (type) {
    case attPicture: return chosen->uploadImage(file, forUser, d, account);
    case attMovie: return chosen->uploadMovie(file, forUser, d, account);
    case attSound: return chosen->uploadSound(file, forUser, d, account);
    default: return attUnsupported;
    }
}

qint64 AttachmentsMgr::uploadImage(const QUrl& file, const QString& forUser,
                                   const std::shared_ptr<AttachmentDelegate>& d, const QVariant& account)
{
    return upload(attPicture, file, forUser, d, account);
}

qint64 AttachmentsMgr::uploadMovie(const QUrl& file, const QString& forUser,
                                   const std::shared_ptr<AttachmentDelegate>& d, const QVariant& account)
{
    return upload(attMovie, file, forUser, d, account);
}

qint64 AttachmentsMgr::uploadSound(const QUrl& file, const QString& forUser,
                                   const std::shared_ptr<AttachmentDelegate>& d, const QVariant& account)
{
    return upload(attSound, file, forUser, d, account);
}

qint64 AttachmentsMgr::download(const QString& text, const std::shared_ptr<AttachmentDelegate>& d,
                                const QVariant& given)
{
    QVariant account = given;
    const auto chosen = validateAndEnsureAccount(account);
    if (!chosen)
        return attNoAccount;
    const qint64 primKey = AttachmentUtils::primKeyFromDescr(text);
    {
        // A transfer already running for this key answers its id, and no second one is started.
        std::lock_guard guard(lock);
        if (inTransferItemsByPrimKey.contains(primKey))
            return primKey;
    }
    const auto item = core::AutoSerializer::loadSingleData<AttachmentItem>({{QStringLiteral("primKey"), primKey}});
    if (!item)
        return attNothingToFetch;
    // Replaces whatever state an earlier attempt stored, so the record counts as failed until the
    // worker sets another state.
    item->setState(attFailed);
    return chosen->download(item, d, account);
}

AttachmentItemRef AttachmentsMgr::requestAttachmentItemForPK(qint64 primKey)
{
    {
        std::lock_guard guard(lock);
        // The running object comes first: it is the one the transfer works on, while loading would
        // give a separate copy from storage.
        if (const AttachmentItemRef running = inTransferItemsByPrimKey.value(primKey))
            return running;
    }
    return core::AutoSerializer::loadSingleData<AttachmentItem>({{QStringLiteral("primKey"), primKey}});
}

void AttachmentsMgr::cancelTransfer(const QString& text)
{
    const qint64 primKey = AttachmentUtils::primKeyFromDescr(text);
    AttachmentItemRef item;
    {
        std::lock_guard guard(lock);
        item = inTransferItemsByPrimKey.value(primKey);
    }
    if (!item) {
        LOGI("No attachment item found for primKey:%@, maybe not in transfer ?", QString::number(primKey));
        return;
    }
    // The worker is chosen by the item's own server type, not the account's setting, which may
    // have changed since the transfer began.
    if (const auto w = worker(item->serverType()))
        w->cancelTransfer(item);
}

void AttachmentsMgr::removeAttachment(const QString& text)
{
    const auto item = core::AutoSerializer::loadSingleData<AttachmentItem>(
        {{QStringLiteral("primKey"), AttachmentUtils::primKeyFromDescr(text)}});
    if (!item)
        return;
    AttachmentItemRef running;
    {
        std::lock_guard guard(lock);
        running = inTransferItemsByPrimKey.value(item->primKey());
    }
    // The transfer is stopped and its unfinished download discarded before the files and then the
    // record are deleted.
    if (running) {
        if (const auto request = running->linkedConnection())
            request->cancel();
        removeFromTransferQueues(running);
    }
    for (const QString& path : {item->filePath(), item->thumbnailPath()})
        if (!path.isEmpty())
            core::FileHelper::deleteFile(path);
    core::AutoSerializer::removeData(item.get());
}

void AttachmentsMgr::resignDelegation(const std::shared_ptr<AttachmentDelegate>& delegate)
{
    QList<AttachmentItemRef> items;
    {
        std::lock_guard guard(lock);
        // A copy of the list, because removal takes the same lock and changes the map.
        items = inTransferItemsByPrimKey.values();
    }
    for (const AttachmentItemRef& item : items)
        if (item->delegate() == delegate) {
            LOGV("Resigning delegation for item with primary key: %ld", item->primKey());
            // The request itself is not cancelled here; its later callbacks no longer find an
            // item.
            removeFromTransferQueues(item);
        }
}

void AttachmentsMgr::addToTransferQueues(const AttachmentItemRef& item)
{
    std::lock_guard guard(lock);
    // The key is only the request's address and does not keep it alive; the item holds the
    // request.
    inTransferItems.insert(item->linkedConnection().get(), item);
    inTransferItemsByPrimKey.insert(item->primKey(), item);
}

void AttachmentsMgr::removeFromTransferQueues(const AttachmentItemRef& item)
{
    // A download put in place has no file open any more; one that ends here is not complete.
    HttpAttachmentWorker::discardDownload(item);
    std::lock_guard guard(lock);
    // Searches by item instead of by request, so entries go even if the item's linked request has
    // changed since it was added.
    for (auto it = inTransferItems.begin(); it != inTransferItems.end();)
        it = it.value() == item ? inTransferItems.erase(it) : std::next(it);
    // Another item may by now be running under the same key; that entry must stay.
    if (inTransferItemsByPrimKey.value(item->primKey()) == item)
        inTransferItemsByPrimKey.remove(item->primKey());
    // Unlinked last, once no map entry uses the request's address as its key.
    item->setLinkedConnection(nullptr);
}

AttachmentItemRef AttachmentsMgr::itemFromTransferQueue(const HttpTransfer* request)
{
    std::lock_guard guard(lock);
    // Null when the request is unknown or its item has been removed, so callers must check.
    return inTransferItems.value(request);
}

void AttachmentsMgr::onDoneDelegation(const AttachmentItemRef& item)
{
    // Binders go first, so the observer is told after they have handled the message.
    for (const auto& binder : mcmBridge)
        binder->onTransferDone(item);
    if (const auto d = item->delegate())
        d->attachmentTransferDone(item->primKey());
    // The phone keeps received pictures in its album; a desktop keeps them in the attachments
    // folder, where they already are.
}

void AttachmentsMgr::onFailDelegation(const AttachmentItemRef& item)
{
    for (const auto& binder : mcmBridge)
        binder->onTransferFail(item);
    if (const auto d = item->delegate())
        d->attachmentTransferFailed(item->primKey());
}

void AttachmentsMgr::onProgressDelegation(const AttachmentItemRef& item, float progress)
{
    if (const auto d = item->delegate())
        d->attachmentTransfer(item->primKey(), progress);
}

} // namespace messaging
