#pragma once
// The purchase manager ("addons.manager"): the one service between the platform store and the
// rest of the system. Sources announce items, the store confirms products, purchases and
// restores go to the finalizers in order until one claims them. Runs on the main thread, where
// the store calls it and where it posts its notifications, with itself as the object.
#include "operator/AddOnsBuyableItemOwner.h"
#include "operator/SignupStore.h"
#include "platform/PaymentQueue.h"
#include "platform/StoreProductsRequest.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <functional>
#include <memory>

namespace core {
class ShortLivingDictionary;
}

namespace operator_services {

class AddOnsProduct;
class AddOnsSource;
class AddOnsTransactionFinalizer;

inline const QString kAddOnsFetchStart = QStringLiteral("addOns_fetch_start");
inline const QString kAddOnsNewProduct = QStringLiteral("addOns_new_product");
inline const QString kAddOnsFetchError = QStringLiteral("addOns_fetch_error");
inline const QString kAddOnsBuyDone = QStringLiteral("addOns_buy_done");
inline const QString kAddOnsRestoreStart = QStringLiteral("addOns_restore_s");
// Spelled as the screens that observe it expect.
inline const QString kAddOnsRestoreDone = QStringLiteral("addOns_resrote_d");
// User information: the products of a reply, whether the fetch goes on, the transaction, its short code.
inline const QString kAddOnsProducts = QStringLiteral("addOns_p");
inline const QString kAddOnsMoreProducts = QStringLiteral("addOns_mp");
inline const QString kAddOnsProductId = QStringLiteral("addOns_prod_id");
inline const QString kAddOnsShortCode = QStringLiteral("addOns_prod_sid");

class AddOnsManager : public QObject,
                      public AddOnsBuyableItemOwner,
                      public platform::PaymentTransactionObserver,
                      public platform::StoreProductsRequestDelegate,
                      public SignupStore,
                      public std::enable_shared_from_this<AddOnsManager> {
    Q_OBJECT
public:
    // Observes the queue (default: the platform's) and, with `publish`, registers itself and its
    // live values; a second published manager is a programming error.
    static std::shared_ptr<AddOnsManager> create(std::shared_ptr<platform::PaymentQueue> queue = {},
                                                 bool publish = true);
    ~AddOnsManager() override;

    void addBuyableSource(const std::shared_ptr<AddOnsSource>& source);
    void addTransactinsFinalizer(const std::shared_ptr<AddOnsTransactionFinalizer>& finalizer);

    void fetchAvailableProducts() override;
    void buy(const std::shared_ptr<AddOnsProduct>& product);
    // A paid sign-up's purchase: its failure is told to the caller as well as posted.
    QStringList verifiedProductIdentifiers() const override;
    bool buyProduct(const QString& productIdentifier, std::function<void(const QString& error)> failed) override;
    void restoreHistory();

    QList<std::shared_ptr<AddOnsProduct>> verifiedProducts() const { return verified; }
    bool fetchInProgress() const { return !fetchingSources.isEmpty(); }
    bool restoreInProgress() const { return restoring; }
    bool autoRestore() const { return autoRestoreFlag; }
    void setAutoRestore(bool value) { autoRestoreFlag = value; }
    void doRestorationIfNeeded();

    std::shared_ptr<platform::PaymentQueue> paymentQueue() const { return queue; }
    // Purchases no finalizer claimed yet; offered again when a fetch ends.
    int unclaimedPurchases() const { return int(unclaimed.size()); }

    // The store's side.
    void addKnownBuyableItems(const QList<BuyableItem>& items, const std::shared_ptr<AddOnsSource>& source) override;
    void requestBuyableItemsError(const QString& error, const std::shared_ptr<AddOnsSource>& source) override;
    void productsRequestDidReceiveResponse(platform::StoreProductsRequest& request,
                                           const platform::StoreProductsResponse& response) override;
    void requestDidFailWithError(platform::StoreProductsRequest& request, const QString& error) override;
    void
    paymentQueueUpdatedTransactions(platform::PaymentQueue& queue,
                                    const QList<std::shared_ptr<platform::StoreTransaction>>& transactions) override;
    void paymentQueueRestoreCompletedTransactionsFinished(platform::PaymentQueue& queue) override;
    void paymentQueueRestoreCompletedTransactionsFailedWithError(platform::PaymentQueue& queue,
                                                                 const QString& error) override;

private:
    explicit AddOnsManager(std::shared_ptr<platform::PaymentQueue> queue);
    void publish();
    void post(const QString& name, const QVariantMap& userInfo = {});
    void postFetchEnd();
    std::shared_ptr<AddOnsProduct> productFor(const QString& identifier) const;
    std::shared_ptr<AddOnsSource> sourceFor(const QString& identifier) const;
    core::ShortLivingDictionary& handledIds();
    bool handled(const QString& transactionIdentifier);
    void recordHandled(const QString& transactionIdentifier);
    using FinalizerStep = std::function<bool(AddOnsTransactionFinalizer&, const std::shared_ptr<AddOnsProduct>&,
                                             const std::shared_ptr<AddOnsSource>&, QVariant*)>;
    // Asks the finalizers in order until one claims the transaction's product.
    bool askFinalizers(const platform::StoreTransaction& transaction, const FinalizerStep& step, QVariant* shortCode,
                       bool* sourceFound = nullptr) const;
    void postBuyDone(const QString& id, const QString& error, const QVariant& shortCode);
    void completeTransaction(const std::shared_ptr<platform::StoreTransaction>& transaction);
    void failedTransaction(const std::shared_ptr<platform::StoreTransaction>& transaction);
    void restoreTransaction(const std::shared_ptr<platform::StoreTransaction>& transaction);

    std::shared_ptr<platform::PaymentQueue> queue;
    mutable QMutex lock;
    QList<BuyableItem> buyableItems;
    QList<std::shared_ptr<AddOnsProduct>> verified;
    QHash<QString, std::shared_ptr<AddOnsSource>> sources;
    // A null request stands for a source whose list has not come yet.
    QHash<QString, std::shared_ptr<platform::StoreProductsRequest>> fetchingSources;
    QList<std::shared_ptr<AddOnsTransactionFinalizer>> finalizers;
    QList<std::shared_ptr<platform::StoreTransaction>> unclaimed;
    // By product identifier: who waits to hear that its purchase failed.
    QHash<QString, std::function<void(const QString&)>> purchaseFailureListeners;
    core::ShortLivingDictionary* transactionsIds = nullptr;
    bool restoring = false;
    bool autoRestoreFlag = false;
    bool published = false;
};

} // namespace operator_services
