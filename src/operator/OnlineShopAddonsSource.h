#pragma once
// The operator's credit amounts as store products ("addOnsSrc:qnsOnlineShop"): asks the payment
// service ("paymentsURL") for its "GetAutoChargeAmounts" and announces one consumable item
// "<bundle id>.recharge.<amount>" per amount.
#include "operator/AddOnsSource.h"
#include "operator/BuyableItem.h"
#include "operator/PaymentsConfig.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
#include <QNetworkReply>

namespace operator_services {

inline const QString kOnlineShopSourceUid = QStringLiteral("addOnsSrc:qnsOnlineShop");

class OnlineShopAddonsSource : public QObject,
                               public AddOnsSource,
                               public std::enable_shared_from_this<OnlineShopAddonsSource> {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 25000;
    // A payment answer or product list is a few kilobytes.
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;

    explicit OnlineShopAddonsSource(PaymentsConfig config = PaymentsConfig::build());
    ~OnlineShopAddonsSource() override;

    QString uid() const override { return kOnlineShopSourceUid; }
    void cancelPrevRequest() override;
    void requestProducts(const std::weak_ptr<AddOnsBuyableItemOwner>& owner) override;
    int state() const override { return sentRequest ? 1 : 0; }

    QList<BuyableItem> parseOSProductsList(const QString& reply) const;
    static QString requestBody(const QString& paymentsNamespace);

private:
    void requestFinished(QNetworkReply* reply);
    void requestFailed(const QString& error);

    PaymentsConfig config;
    QNetworkAccessManager* network = nullptr;
    QPointer<QNetworkReply> sentRequest;
    std::weak_ptr<AddOnsBuyableItemOwner> destination;
};

} // namespace operator_services
