/*
 * Runs product fetches and settles store transactions against their results. During a fetch,
 * fetchingSources holds a null request per source, then the store request made from that source's
 * list, and loses the entry when the store replies or either stage fails; an empty map means no
 * fetch is running. Transactions are matched by product identifier to the products and items so
 * gathered, then offered to the finalizers. A purchase nobody claims waits in unclaimed until a
 * fetch ends. Sources and finalizers have to be added before a fetch can use them, and a
 * shared_ptr must own the object.
 */
#include "operator/AddOnsManager.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/ProgrammingError.h"
#include "core/ShortLivingDictionary.h"
#include "operator/AddOnsProduct.h"
#include "operator/AddOnsSource.h"
#include "operator/AddOnsTransactionFinalizer.h"
#include "operator/Keys.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <functional>

namespace operator_services {

namespace {

// Set after a restore finishes without error, and read only by doRestorationIfNeeded to skip the
// automatic one.
const QString kRestoredDefault = QStringLiteral("AddOnsMgr.restored");

// Builds log text only: items a and b give "(a, b)", an empty list gives "()".
QString describe(const QList<BuyableItem>& items)
{
    QStringList texts;
    for (const BuyableItem& item : items)
        texts.append(item.description());
    return QStringLiteral("(%1)").arg(texts.join(QStringLiteral(", ")));
}

} // namespace

// A null queue falls back to the platform's default. Observing and publishing wait for create,
// because both need the owning shared_ptr, which does not exist yet during construction.
AddOnsManager::AddOnsManager(std::shared_ptr<platform::PaymentQueue> paymentQueue)
    : queue(paymentQueue ? std::move(paymentQueue) : platform::PaymentQueue::defaultQueue())
{
    // Built on the background boot list, used where the store answers.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
}

std::shared_ptr<AddOnsManager> AddOnsManager::create(std::shared_ptr<platform::PaymentQueue> queue, bool publish)
{
    // Plain new is needed here, as make_shared cannot reach the private constructor.
    std::shared_ptr<AddOnsManager> manager(new AddOnsManager(std::move(queue)));
    manager->queue->addTransactionObserver(manager);
    if (publish)
        manager->publish();
    return manager;
}

void AddOnsManager::publish()
{
    // Checked first: the live values of the manager already there must stay its own.
    if (core::Askable::keyRegistered(operator_services::kAddonsManager))
        core::ProgrammingError::raise(
            QStringLiteral("Addons manager already exists, some strange things may happen after this point"));
    core::Askable::registerAsDirectSource(
        this, QStringLiteral("fetchInProgress"), [this] { return QVariant(fetchInProgress()); },
        operator_services::kAddonsAddOnsManagerFetching);
    core::Askable::registerAsDirectSource(
        this, QStringLiteral("restoreInProgress"), [this] { return QVariant(restoreInProgress()); },
        operator_services::kAddonsAddOnsManagerRestoring);
    core::Askable::registerConstValue(shared_from_this(), operator_services::kAddonsManager);
    core::Askable::registerAsDirectSource(
        this, QStringLiteral("canMakePayments"), [this] { return QVariant(queue->canMakePayments()); },
        operator_services::kAddonsPayments);
    published = true;
}

// The registered getters capture this, so their keys have to go before the object does. A manager
// that was not published leaves the keys alone, since they may belong to another one.
AddOnsManager::~AddOnsManager()
{
    queue->removeTransactionObserver(this);
    if (published) {
        core::Askable::unregisterKey(operator_services::kAddonsAddOnsManagerRestoring);
        core::Askable::unregisterKey(operator_services::kAddonsAddOnsManagerFetching);
        core::Askable::unregisterKey(operator_services::kAddonsPayments);
    }
}

// shared_from_this needs a living owner, so this must not be called from the constructor or the
// destructor.
void AddOnsManager::post(const QString& name, const QVariantMap& userInfo)
{
    core::NotificationCenter::defaultCenter().postNotificationName(name, core::ref(shared_from_this()), userInfo);
}

// The first source with a given uid wins. A running fetch works on its own copy of the list, so a
// source added meanwhile is first asked by the next fetch. sourceFor looks sources up by the
// item's source field, which therefore has to equal this uid.
void AddOnsManager::addBuyableSource(const std::shared_ptr<AddOnsSource>& source)
{
    if (!source)
        return;
    const QString uid = source->uid();
    if (sources.contains(uid)) {
        LOGV("Source %@ already in AddOnsManager, second call ignored", uid);
        return;
    }
    LOGV("Adding %@ to AddOnsManager with key %@", uid, uid);
    sources.insert(uid, source);
}

// Compares pointers, not types: a second instance of the same class is accepted and asked after
// the first. The order of adding is the order of asking.
void AddOnsManager::addTransactinsFinalizer(const std::shared_ptr<AddOnsTransactionFinalizer>& finalizer)
{
    if (!finalizer)
        return;
    const QString name = core::typeNameOf(typeid(*finalizer));
    if (finalizers.contains(finalizer)) {
        LOGV("AddOnsManager, finalizer %@ already added, second call ignored", name);
        return;
    }
    LOGV("AddOnsManager, adding finalizer %@", name);
    finalizers.append(finalizer);
}

void AddOnsManager::fetchAvailableProducts()
{
    if (sources.isEmpty()) {
        LOGE("Requested fetch but no sources added, check config!");
        return;
    }
    if (fetchInProgress()) {
        LOGW("Fetching already in progress, ignored");
        return;
    }
    // Observers get the end notification here without a start, and purchases still waiting are
    // offered again. Products from an earlier fetch are kept.
    if (!queue->canMakePayments()) {
        LOGW("Payment is not available, fetchAvailableProducts failed");
        postFetchEnd();
        return;
    }
    if (finalizers.isEmpty())
        core::ProgrammingError::raise(QStringLiteral("No finalizers registered, fetch will fail by definition"));
    post(kAddOnsFetchStart);
    LOGI("Feching availabale products");
    {
        QMutexLocker guard(&lock);
        // From here until the store replies, productFor finds nothing: buyProduct returns false,
        // and a purchase arriving meanwhile reaches the finalizers with a null product.
        buyableItems.clear();
        verified.clear();
    }
    const auto all = sources.values();
    // Every uid is entered before any source is asked. With sources A and B, an immediate error
    // from A still leaves B in the map, so the fetch goes on; entering them one by one in the loop
    // below would empty the map at A's error and post the end too early.
    for (const auto& source : all)
        fetchingSources.insert(source->uid(), nullptr);
    // Sources get a weak pointer, so a slow request does not keep the manager alive.
    const std::weak_ptr<AddOnsBuyableItemOwner> owner = shared_from_this();
    for (const auto& source : all) {
        source->cancelPrevRequest();
        source->requestProducts(owner);
    }
}

void AddOnsManager::addKnownBuyableItems(const QList<BuyableItem>& items, const std::shared_ptr<AddOnsSource>& source)
{
    if (!source)
        return;
    const QString uid = source->uid();
    // Only a null entry lets the list through. A missing entry means the source is already done or
    // failed, and a set request means its list was taken before.
    const auto entry = fetchingSources.constFind(uid);
    if (entry == fetchingSources.constEnd() || entry.value()) {
        // A late or repeated answer: the fetch it belonged to has moved on.
        LOGE("Ups, APPLE_WAIT_MARKER expected here");
        return;
    }
    {
        QMutexLocker guard(&lock);
        buyableItems.append(items);
    }
    LOGI("Source %@, reported following items:%@", uid, describe(items));
    // The set merges duplicates, so an identifier announced twice by this source is asked for
    // once.
    QSet<QString> identifiers;
    for (const BuyableItem& item : items)
        identifiers.insert(item.appleIdentifier);
    auto request = std::make_shared<platform::StoreProductsRequest>(queue->store(), identifiers);
    request->setDelegate(std::weak_ptr<platform::StoreProductsRequestDelegate>(shared_from_this()));
    // Stored before start, because a reply finds its source by the request's address; one
    // delivered from within start would otherwise count as unknown.
    fetchingSources.insert(uid, request);
    request->start();
}

void AddOnsManager::requestBuyableItemsError(const QString& error, const std::shared_ptr<AddOnsSource>& source)
{
    const QString uid = source ? source->uid() : QString();
    LOGE("Source %@, reported error while fetching products:%@", uid, error);
    // Drops the entry at whatever stage it is. An unknown uid removes nothing and returns, so a
    // late or repeated error cannot post a second end.
    if (!fetchingSources.remove(uid))
        return;
    if (fetchingSources.isEmpty())
        postFetchEnd();
}

void AddOnsManager::productsRequestDidReceiveResponse(platform::StoreProductsRequest& request,
                                                      const platform::StoreProductsResponse& response)
{
    QVariantList added;
    for (const platform::StoreProduct& skProduct : response.products) {
        auto product = std::make_shared<AddOnsProduct>(skProduct);
        std::optional<BuyableItem> item;
        // The first announced item with this identifier wins. If none matches, item stays empty
        // and the finalizers are told so.
        for (const BuyableItem& candidate : std::as_const(buyableItems)) {
            if (candidate.appleIdentifier == skProduct.productIdentifier) {
                item = candidate;
                break;
            }
        }
        if (item) {
            // Copied before the finalizers are asked, so that productVerified already sees the
            // item's flags.
            for (auto it = item->extraInfo.cbegin(); it != item->extraInfo.cend(); ++it)
                product->extraInfo.insert(it.key(), it.value());
        }
        // The first finalizer to accept ends the loop, but the product is listed even when none
        // does.
        for (const auto& finalizer : std::as_const(finalizers))
            if (finalizer->productVerified(product, item))
                break;
        verified.append(product);
        added.append(QVariant::fromValue(product));
        LOGV("Adding addons product:%@", product->description());
    }
    if (response.products.isEmpty() && !response.invalidProductIdentifiers.isEmpty())
        LOGW("invalid %@", response.invalidProductIdentifiers.join(QStringLiteral(", ")));
    // The reply belongs to the request it answers, so an empty one closes its source too.
    QString uid;
    for (auto it = fetchingSources.cbegin(); it != fetchingSources.cend(); ++it) {
        // The address identifies the request; the key it is stored under names the source.
        if (it.value().get() == &request) {
            uid = it.key();
            break;
        }
    }
    if (uid.isEmpty()) {
        LOGW("AddOnsManager, request for unknown source!");
        return;
    }
    fetchingSources.remove(uid);
    // Progress is posted only if the reply named something. Three products give a list of three
    // with more set to true; only invalid identifiers give an empty list, also with true; a wholly
    // empty reply posts nothing here.
    if (!response.products.isEmpty() || !response.invalidProductIdentifiers.isEmpty()) {
        LOGV("AddOnsManager fetching progress");
        post(kAddOnsNewProduct, {{kAddOnsProducts, added}, {kAddOnsMoreProducts, true}});
    }
    if (fetchingSources.isEmpty()) {
        // The end comes first, so waiting purchases are offered before a restore begins. When the
        // last source finishes with an error instead, no automatic restore is started.
        postFetchEnd();
        doRestorationIfNeeded();
    }
}

// One failed request closes only its own source. With two sources running, the first failure posts
// the error and the fetch continues; the end follows when the second is done.
void AddOnsManager::requestDidFailWithError(platform::StoreProductsRequest& request, const QString& error)
{
    LOGE("Error while fetching products from Apple: %@", error);
    QString uid;
    for (auto it = fetchingSources.cbegin(); it != fetchingSources.cend(); ++it) {
        if (it.value().get() == &request) {
            uid = it.key();
            break;
        }
    }
    if (uid.isEmpty()) {
        LOGE("unknown request? But why?");
        return;
    }
    fetchingSources.remove(uid);
    LOGI("AddOnsManager fetching products error");
    post(kAddOnsFetchError, {{QStringLiteral("error"), error}});
    if (fetchingSources.isEmpty())
        postFetchEnd();
}

void AddOnsManager::postFetchEnd()
{
    LOGI("AddOnsManager fetching products finished");
    post(kAddOnsNewProduct, {{kAddOnsMoreProducts, false}});
    // Purchases that came before their products were known get their finalizer now.
    const auto waiting = unclaimed;
    // Walks a copy, because completeTransaction removes claimed entries from unclaimed. One that
    // is refused again is already in the list and is not added twice.
    for (const auto& transaction : waiting)
        completeTransaction(transaction);
}

// Only queues the payment; the outcome arrives later through paymentQueueUpdatedTransactions. A
// null or unavailable product returns without any notification.
void AddOnsManager::buy(const std::shared_ptr<AddOnsProduct>& product)
{
    if (!product)
        return;
    if (!product->available) {
        LOGE("Can't buy product, it's not available: %@", product->description());
        return;
    }
    queue->addPayment(platform::StorePayment{product->skProduct.productIdentifier});
}

QStringList AddOnsManager::verifiedProductIdentifiers() const
{
    QMutexLocker guard(&lock);
    QStringList ids;
    for (const auto& product : verified)
        ids << product->skProduct.productIdentifier;
    return ids;
}

// False means nothing was queued and failed was not kept, so the caller has to handle that case
// itself.
bool AddOnsManager::buyProduct(const QString& productIdentifier, std::function<void(const QString& error)> failed)
{
    const auto product = productFor(productIdentifier);
    if (!product || !product->available)
        return false;
    // Stored before buy, so a failure reported while the payment is being added still finds it. A
    // second listener for the same product replaces the first.
    if (failed)
        purchaseFailureListeners.insert(productIdentifier, std::move(failed));
    buy(product);
    return true;
}

void AddOnsManager::restoreHistory()
{
    if (restoring) {
        LOGW("Addons, restore in progress, ignored");
        return;
    }
    if (finalizers.isEmpty())
        core::ProgrammingError::raise(QStringLiteral("No finalizers registered, restoration will fail by definition"));
    LOGI("Addons, start restoring process");
    // Set before anything is posted, so an observer or finalizer that calls restoreHistory again
    // is stopped by the check above.
    restoring = true;
    post(kAddOnsRestoreStart);
    // Finalizers hear of the restore before the queue can deliver its first restored transaction.
    for (const auto& finalizer : std::as_const(finalizers))
        finalizer->restorationRequested();
    queue->restoreCompletedTransactions();
}

// A failed restore leaves the stored flag unset, so the next fetch that ends with a store reply
// tries again. Calling restoreHistory directly ignores the flag.
void AddOnsManager::doRestorationIfNeeded()
{
    if (autoRestoreFlag && !platform::UserDefaults::standard().boolValue(kRestoredDefault))
        restoreHistory();
}

void AddOnsManager::paymentQueueRestoreCompletedTransactionsFinished(platform::PaymentQueue&)
{
    // Cleared before the post, so observers that read restoreInProgress already get false.
    restoring = false;
    LOGI("AddOnsManager, restoration finished");
    post(kAddOnsRestoreDone);
    // setObject writes the store out at once.
    platform::UserDefaults::standard().setObject(kRestoredDefault, true);
}

void AddOnsManager::paymentQueueRestoreCompletedTransactionsFailedWithError(platform::PaymentQueue&,
                                                                            const QString& error)
{
    restoring = false;
    LOGI("AddOnsManager, restoration failed with error:%@", error);
    post(kAddOnsRestoreDone, {{QStringLiteral("error"), error}});
}

std::shared_ptr<AddOnsProduct> AddOnsManager::productFor(const QString& identifier) const
{
    for (const auto& product : verified)
        if (product->skProduct.productIdentifier == identifier)
            return product;
    return nullptr;
}

// Null if no item was announced under the identifier, or if the item names a source that was not
// added.
std::shared_ptr<AddOnsSource> AddOnsManager::sourceFor(const QString& identifier) const
{
    for (const BuyableItem& item : buyableItems)
        if (item.appleIdentifier == identifier)
            return sources.value(item.source);
    return nullptr;
}

core::ShortLivingDictionary& AddOnsManager::handledIds()
{
    // Made where the store calls: its purge timer must live on that thread.
    if (!transactionsIds)
        transactionsIds = new core::ShortLivingDictionary(QStringLiteral("appleTransactions.dat"), 30, this);
    return *transactionsIds;
}

// An empty identifier never counts as handled, so such a transaction goes on to the check of its
// state.
bool AddOnsManager::handled(const QString& transactionIdentifier)
{
    return !transactionIdentifier.isEmpty() && handledIds().objectForKey(transactionIdentifier).isValid();
}

void AddOnsManager::recordHandled(const QString& transactionIdentifier)
{
    if (!transactionIdentifier.isEmpty())
        handledIds().setObject(transactionIdentifier, transactionIdentifier);
}

void AddOnsManager::paymentQueueUpdatedTransactions(
    platform::PaymentQueue&, const QList<std::shared_ptr<platform::StoreTransaction>>& transactions)
{
    for (const auto& transaction : transactions) {
        const QString id = transaction->transactionIdentifier;
        // Comes before the state check: a transaction recorded earlier is just finished, with no
        // finalizer asked and no notification posted.
        if (handled(id)) {
            queue->finishTransaction(transaction);
            LOGV("Addons, transaction already processed");
            continue;
        }
        switch (transaction->transactionState) {
        case platform::StoreTransaction::Purchasing:
            LOGV("SKPaymentTransactionStatePurchasing - tran id: %@", id);
            break;
        case platform::StoreTransaction::Purchased:
            LOGV("SKPaymentTransactionStatePurchased - tran id: %@", id);
            completeTransaction(transaction);
            break;
        case platform::StoreTransaction::Failed:
            LOGV("SKPaymentTransactionStateFailed - tran id: %@", id);
            failedTransaction(transaction);
            break;
        case platform::StoreTransaction::Restored:
            LOGV("SKPaymentTransactionStateRestored - tran id: %@", id);
            restoreTransaction(transaction);
            break;
        default: LOGV("Unknown transaction state - tran id: %@", id); break;
        }
    }
}

bool AddOnsManager::askFinalizers(const platform::StoreTransaction& transaction, const FinalizerStep& step,
                                  QVariant* shortCode, bool* sourceFound) const
{
    const QString identifier = transaction.payment.productIdentifier;
    const auto product = productFor(identifier);
    const auto source = sourceFor(identifier);
    if (sourceFound)
        *sourceFound = source != nullptr;
    // Finalizers are asked even when product or source is null, so each must cope with both. They
    // all receive the same shortCode pointer.
    for (const auto& finalizer : finalizers)
        if (step(*finalizer, product, source, shortCode))
            return true;
    return false;
}

// Empty parts are left out, so a completed purchase carries no "error" key. The value under
// kAddOnsProductId is the transaction's identifier, not the product's.
void AddOnsManager::postBuyDone(const QString& id, const QString& error, const QVariant& shortCode)
{
    QVariantMap info;
    if (!id.isEmpty())
        info.insert(kAddOnsProductId, id);
    if (!error.isEmpty())
        info.insert(QStringLiteral("error"), error);
    if (shortCode.isValid())
        info.insert(kAddOnsShortCode, shortCode);
    post(kAddOnsBuyDone, info);
}

void AddOnsManager::completeTransaction(const std::shared_ptr<platform::StoreTransaction>& transaction)
{
    const QString id = transaction->transactionIdentifier;
    QVariant shortCode;
    const bool claimed = askFinalizers(
        *transaction,
        [&](AddOnsTransactionFinalizer& finalizer, const auto& product, const auto& source, QVariant* code) {
            return finalizer.productBought(product, source, code, *transaction);
        },
        &shortCode);
    // Matches the same object, or a new object with the same identifier. Two different
    // transactions with empty identifiers stay apart, so neither pushes the other out of
    // unclaimed.
    const auto sameTransaction = [&](const std::shared_ptr<platform::StoreTransaction>& entry) {
        return entry == transaction || (!id.isEmpty() && entry->transactionIdentifier == id);
    };
    if (!claimed) {
        // Paid for but not delivered: it stays in the store's queue until a finalizer takes it.
        LOGW("Reported transaction for unknown product, trans id: %@", id);
        if (std::none_of(unclaimed.cbegin(), unclaimed.cend(), sameTransaction))
            unclaimed.append(transaction);
        return;
    }
    unclaimed.removeIf(sameTransaction);
    // The listener is dropped without a call, as it is only told of failures.
    purchaseFailureListeners.remove(transaction->payment.productIdentifier);
    // Recorded before finishing, so a repeated update from here on does not deliver the purchase
    // twice. The notification goes last, when unclaimedPurchases already has its new value.
    recordHandled(id);
    queue->finishTransaction(transaction);
    postBuyDone(id, {}, shortCode);
    LOGI("AddonsManager, transaction complete: %@", id);
}

// A failed purchase leaves nothing to deliver, so it is finished whether or not a finalizer claims
// it, and does not enter unclaimed.
void AddOnsManager::failedTransaction(const std::shared_ptr<platform::StoreTransaction>& transaction)
{
    const QString id = transaction->transactionIdentifier;
    QVariant shortCode;
    bool sourceFound = false;
    const bool claimed = askFinalizers(
        *transaction,
        [](AddOnsTransactionFinalizer& finalizer, const auto& product, const auto& source, QVariant* code) {
            return finalizer.failedProductBought(product, source, code);
        },
        &shortCode, &sourceFound);
    if (claimed)
        recordHandled(id);
    else if (sourceFound)
        LOGW("Reported transaction for unknown product, trans id: %@", id);
    queue->finishTransaction(transaction);
    LOGI("AddonsManager, transaction failed: %@, error:%@", id, transaction->error);
    postBuyDone(id, transaction->error, shortCode);
    // take removes the listener before it runs, so it is called at most once and may itself start
    // a new purchase of the same product. Without an entry it returns an empty function, which
    // tests false.
    if (const auto failed = purchaseFailureListeners.take(transaction->payment.productIdentifier))
        failed(transaction->error);
}

void AddOnsManager::restoreTransaction(const std::shared_ptr<platform::StoreTransaction>& transaction)
{
    const QString originalId
        = transaction->originalTransaction ? transaction->originalTransaction->transactionIdentifier : QString();
    QVariant shortCode;
    const bool claimed = askFinalizers(
        *transaction,
        [](AddOnsTransactionFinalizer& finalizer, const auto& product, const auto& source, QVariant* code) {
            return finalizer.productRestored(product, source, code);
        },
        &shortCode);
    // Recorded under the original purchase's identifier, so a later update carrying that one is
    // finished at once. Without an original the identifier is empty and nothing is recorded.
    if (claimed)
        recordHandled(originalId);
    else
        LOGW("Reported transaction for unknown product, trans id: %@", transaction->transactionIdentifier);
    // Finished even if unclaimed, where completeTransaction would keep the transaction. No buy
    // notification is posted for it; observers hear once, when the queue reports the whole restore
    // as done.
    queue->finishTransaction(transaction);
    LOGI("AddonsManager, restore Transaction: %@", originalId);
}

} // namespace operator_services
