#pragma once
// One payment in the platform store's queue, from the tap to its finish.
#include <QByteArray>
#include <QString>
#include <memory>

namespace platform {

struct StorePayment {
    QString productIdentifier;
};

struct StoreTransaction {
    enum State { Purchasing = 0, Purchased = 1, Failed = 2, Restored = 3 };

    // Empty while the store has given none (a payment it refused at once).
    QString transactionIdentifier;
    int transactionState = Purchasing;
    StorePayment payment;
    // Empty when none.
    QString error;
    // Opaque proof of the purchase for the seller's server.
    QByteArray transactionReceipt;
    // For a restored transaction: the purchase it restores.
    std::shared_ptr<const StoreTransaction> originalTransaction;
};

} // namespace platform
