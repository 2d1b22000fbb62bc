#pragma once
// The platform store's payment queue over the local store backend. Payments wait in the queue
// until the user's side approves or fails them (tests and the catalog's "autoApprove" do), and
// every transaction stays in the queue, also across restarts, until its observer finishes it.
// Observers are told on the main thread; a new observer hears of the unfinished ones at once.
#include "platform/StoreTransaction.h"

#include <QList>
#include <QPair>
#include <QString>
#include <memory>

namespace platform {

class LocalStore;
class PaymentQueue;

class PaymentTransactionObserver {
public:
    virtual ~PaymentTransactionObserver() = default;
    virtual void paymentQueueUpdatedTransactions(PaymentQueue& queue,
                                                 const QList<std::shared_ptr<StoreTransaction>>& transactions)
        = 0;
    virtual void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue& queue) { (void)queue; }
    virtual void paymentQueueRestoreCompletedTransactionsFailedWithError(PaymentQueue& queue, const QString& error)
    {
        (void)queue;
        (void)error;
    }
};

class PaymentQueue : public std::enable_shared_from_this<PaymentQueue> {
public:
    // Reads the unfinished transactions and the purchase history of the store's folder.
    explicit PaymentQueue(std::shared_ptr<LocalStore> store);
    ~PaymentQueue();

    // Over LocalStore::standard(); tests may put their own in its place.
    static std::shared_ptr<PaymentQueue> defaultQueue();
    static void setDefaultQueue(std::shared_ptr<PaymentQueue> queue);

    std::shared_ptr<LocalStore> store() const { return store_; }
    bool canMakePayments() const;

    void addTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer);
    void removeTransactionObserver(const PaymentTransactionObserver* observer);

    void addPayment(const StorePayment& payment);
    void finishTransaction(const std::shared_ptr<StoreTransaction>& transaction);
    // Every earlier purchase of a product that is not consumable comes back as a restored one.
    void restoreCompletedTransactions();

    // The unfinished transactions, oldest first.
    QList<std::shared_ptr<StoreTransaction>> transactions() const { return open_; }

    // The user's side of the store, as tests drive it: false for no waiting payment of that id.
    bool approve(const QString& transactionIdentifier);
    bool fail(const QString& transactionIdentifier, const QString& error);
    void failNextRestore(const QString& error) { nextRestoreError_ = error; }

private:
    void load();
    void save() const;
    QString statePath() const;
    QString nextIdentifier();
    std::shared_ptr<StoreTransaction> waiting(const QString& transactionIdentifier) const;
    void deliver(QList<std::shared_ptr<StoreTransaction>> transactions);
    void deliverRestoreEnd(const QString& error);
    QList<std::shared_ptr<PaymentTransactionObserver>> liveObservers();

    std::shared_ptr<LocalStore> store_;
    QList<QPair<const PaymentTransactionObserver*, std::weak_ptr<PaymentTransactionObserver>>> observers_;
    QList<std::shared_ptr<StoreTransaction>> open_;
    QList<std::shared_ptr<StoreTransaction>> history_;
    qint64 serial_ = 0;
    QString nextRestoreError_;
};

} // namespace platform
