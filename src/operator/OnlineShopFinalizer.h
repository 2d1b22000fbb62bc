#pragma once
// Delivers bought credit: claims the credit source's products, posts each purchase's receipt to
// the payment service, makes the balance service forget the default account's balance, and
// re-sends undelivered receipts when the network comes back, one run at a time.
#include "operator/AddOnsTransactionFinalizer.h"
#include "operator/FailedTransactions.h"
#include "operator/PaymentsConfig.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <memory>

namespace platform {
class NetworkReachability;
}

namespace operator_services {

class HTTPRequest;

class OnlineShopFinalizer : public QObject, public AddOnsTransactionFinalizer {
    Q_OBJECT
public:
    explicit OnlineShopFinalizer(PaymentsConfig config = PaymentsConfig::build());
    ~OnlineShopFinalizer() override;

    bool productVerified(const std::shared_ptr<AddOnsProduct>& product,
                         const std::optional<BuyableItem>& item) override;
    bool productBought(const std::shared_ptr<AddOnsProduct>& product, const std::shared_ptr<AddOnsSource>& source,
                       QVariant* shortCode, const platform::StoreTransaction& transaction) override;
    bool failedProductBought(const std::shared_ptr<AddOnsProduct>& product, const std::shared_ptr<AddOnsSource>& source,
                             QVariant* shortCode) override;
    bool productRestored(const std::shared_ptr<AddOnsProduct>& product, const std::shared_ptr<AddOnsSource>& source,
                         QVariant* shortCode) override;
    void restorationRequested() override;

    // The known identifier equal to this one, else empty.
    QString interestedInKey(const QString& identifier) const;
    void reachabilityChanged(platform::NetworkReachability& monitor);
    // Re-sends every stored receipt, last first; a call during a run makes one more run after it.
    void unrecordedTransaction();
    void recordTransactionIdentifier(const QString& identifier, const QString& receipt, qint64 index,
                                     const QString& username);

    QStringList knownProducts() const { return known; }
    bool resending() const { return running; }
    // Posts started and not answered yet.
    int postsInFlight() const { return inFlight; }

    static QString transactionBody(const QString& paymentsNamespace, const QString& login, const QString& receipt);

signals:
    // A re-send run ended (every post of it answered).
    void resendDone();

private:
    void postNext();
    // The started post, or null when the identifier is no credit.
    HTTPRequest* recordOne(const QString& identifier, const QString& receipt, qint64 index, const QString& username);

    PaymentsConfig config;
    QStringList known;
    std::unique_ptr<platform::NetworkReachability> monitor;
    int observerToken = -1;
    bool running = false;
    bool again = false;
    int inFlight = 0;
    // Receipts of the posts under way, which a re-send run leaves alone.
    QSet<QString> travelling;
    QList<QPair<qint64, FailedTransaction>> pending;
};

} // namespace operator_services
