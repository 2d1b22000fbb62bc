/*
 * Keeps store transactions in two lists, the open ones and the history of lasting purchases, and
 * writes both with a serial number to one property list. A payment enters the open list as
 * purchasing, is approved or failed once, and leaves when its observer finishes it. Changes follow
 * one order: alter the transaction, save, then post the news to the application's event loop. The
 * posted calls hold the queue weakly and look up the observers only when they run, so a shared_ptr
 * must own the queue for news to arrive.
 */
#include "platform/PaymentQueue.h"

#include "platform/LocalStore.h"
#include "platform/PlatformLog.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace platform {

namespace {

// Guards the slot below, as the default queue may be asked for or replaced from several threads.
QMutex defaultLock;
std::shared_ptr<PaymentQueue>& defaultSlot()
{
    static std::shared_ptr<PaymentQueue> queue;
    return queue;
}

QVariantMap mapOf(const StoreTransaction& transaction)
{
    QVariantMap map{{QStringLiteral("id"), transaction.transactionIdentifier},
                    {QStringLiteral("state"), transaction.transactionState},
                    {QStringLiteral("product"), transaction.payment.productIdentifier},
                    {QStringLiteral("error"), transaction.error},
                    {QStringLiteral("receipt"), transaction.transactionReceipt}};
    // A restored transaction carries the purchase it came from, stored as a nested map under
    // "original". transactionOf reads the same keys back, so the two must change together.
    if (transaction.originalTransaction)
        map.insert(QStringLiteral("original"), mapOf(*transaction.originalTransaction));
    return map;
}

std::shared_ptr<StoreTransaction> transactionOf(const QVariantMap& map)
{
    auto transaction = std::make_shared<StoreTransaction>();
    transaction->transactionIdentifier = map.value(QStringLiteral("id")).toString();
    transaction->transactionState = map.value(QStringLiteral("state")).toInt();
    transaction->payment.productIdentifier = map.value(QStringLiteral("product")).toString();
    transaction->error = map.value(QStringLiteral("error")).toString();
    transaction->transactionReceipt = map.value(QStringLiteral("receipt")).toByteArray();
    // The key exists just for transactions that had an original; without the test the recursion
    // would build empty originals without end.
    if (map.contains(QStringLiteral("original")))
        transaction->originalTransaction = transactionOf(map.value(QStringLiteral("original")).toMap());
    return transaction;
}

} // namespace

PaymentQueue::PaymentQueue(std::shared_ptr<LocalStore> store)
    : store_(std::move(store))
{
    load();
}

PaymentQueue::~PaymentQueue() = default;

std::shared_ptr<PaymentQueue> PaymentQueue::defaultQueue()
{
    QMutexLocker guard(&defaultLock);
    auto& queue = defaultSlot();
    if (!queue)
        queue = std::make_shared<PaymentQueue>(LocalStore::standard());
    return queue;
}

void PaymentQueue::setDefaultQueue(std::shared_ptr<PaymentQueue> queue)
{
    QMutexLocker guard(&defaultLock);
    defaultSlot() = std::move(queue);
}

bool PaymentQueue::canMakePayments() const { return store_ && store_->canMakePayments(); }

QString PaymentQueue::statePath() const { return store_->folder() + QStringLiteral("/transactions.plist"); }

void PaymentQueue::load()
{
    // On a first start there is no file yet, and the queue begins with empty lists and serial 0.
    if (!store_ || !QFile::exists(statePath()))
        return;
    QString error;
    const QVariant value = PropertyList::read(statePath(), &error);
    // A failed read gives an invalid variant and a reason; a file whose top value is something
    // else lands here too. Either way the queue starts empty.
    if (value.typeId() != QMetaType::QVariantMap) {
        qCWarning(platformLog, "Store transactions %s not usable: %s", qPrintable(statePath()), qPrintable(error));
        return;
    }
    const QVariantMap map = value.toMap();
    for (const QVariant& entry : map.value(QStringLiteral("open")).toList())
        open_.append(transactionOf(entry.toMap()));
    for (const QVariant& entry : map.value(QStringLiteral("history")).toList())
        history_.append(transactionOf(entry.toMap()));
    // Counting goes on from the saved value, so a restart does not begin the serial again.
    serial_ = map.value(QStringLiteral("serial")).toLongLong();
}

void PaymentQueue::save() const
{
    QVariantList open;
    for (const auto& transaction : open_)
        open.append(mapOf(*transaction));
    QVariantList history;
    for (const auto& transaction : history_)
        history.append(mapOf(*transaction));
    QDir().mkpath(store_->folder());
    QString error;
    if (!PropertyList::write(statePath(),
                             QVariantMap{{QStringLiteral("open"), open},
                                         {QStringLiteral("history"), history},
                                         {QStringLiteral("serial"), serial_}},
                             &error, {.tellUser = true}))
        qCWarning(platformLog, "Store transactions not saved to %s: %s", qPrintable(statePath()), qPrintable(error));
}

QString PaymentQueue::nextIdentifier()
{
    // The serial keeps identifiers apart that are made in the same millisecond: with serial_ at 4,
    // two calls end in "-5" and "-6". The new count reaches the disk only with the caller's next
    // save().
    return QStringLiteral("%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++serial_);
}

// Turns the weak entries into strong ones before anyone is called. The returned list keeps the
// observers alive during a delivery, and callbacks may add or remove observers without disturbing
// the caller's loop.
QList<std::shared_ptr<PaymentTransactionObserver>> PaymentQueue::liveObservers()
{
    QList<std::shared_ptr<PaymentTransactionObserver>> live;
    for (const auto& entry : observers_)
        if (auto observer = entry.second.lock())
            live.append(observer);
    return live;
}

void PaymentQueue::addTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer)
{
    if (!observer)
        return;
    // A second registration is ignored, so an observer does not get its news twice.
    for (const auto& entry : observers_)
        if (entry.first == observer.get())
            return;
    observers_.append({observer.get(), observer});
    QList<std::shared_ptr<StoreTransaction>> unfinished;
    // Purchasing ones are left out: there is nothing to finish yet, and approve or fail will bring
    // their news.
    for (const auto& transaction : open_)
        if (transaction->transactionState != StoreTransaction::Purchasing)
            unfinished.append(transaction);
    if (!unfinished.isEmpty())
        deliver(unfinished);
}

void PaymentQueue::removeTransactionObserver(const PaymentTransactionObserver* observer)
{
    // The pointer is only compared, never followed, so an observer may pass itself while it is
    // being destroyed. Entries whose observer is already gone are dropped on the same pass.
    observers_.removeIf([observer](const auto& entry) { return entry.first == observer || entry.second.expired(); });
}

void PaymentQueue::addPayment(const StorePayment& payment)
{
    auto transaction = std::make_shared<StoreTransaction>();
    transaction->payment = payment;
    if (!canMakePayments() || !store_->product(payment.productIdentifier)) {
        // Refused before it began: the store gives such a payment no identifier.
        transaction->transactionState = StoreTransaction::Failed;
        transaction->error = QStringLiteral("Cannot connect to the store");
        // Even a refused payment stays open until it is finished, like any other failure.
        open_.append(transaction);
        save();
        deliver({transaction});
        return;
    }
    transaction->transactionIdentifier = nextIdentifier();
    open_.append(transaction);
    // Saved before the news goes out, so a process that ends in between still finds the payment on
    // its next start.
    save();
    deliver({transaction});
    if (store_->autoApprove()) {
        // After the "purchasing" news, as a real store's dialog would.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = weak_from_this(), id = transaction->transactionIdentifier] {
                if (const auto self = weak.lock())
                    self->approve(id);
            },
            Qt::QueuedConnection);
    }
}

// Only a purchasing transaction matches, which lets approve and fail settle a payment once; a
// second call gets null and changes nothing.
std::shared_ptr<StoreTransaction> PaymentQueue::waiting(const QString& transactionIdentifier) const
{
    for (const auto& transaction : open_)
        if (transaction->transactionIdentifier == transactionIdentifier
            && transaction->transactionState == StoreTransaction::Purchasing)
            return transaction;
    return nullptr;
}

bool PaymentQueue::approve(const QString& transactionIdentifier)
{
    const auto transaction = waiting(transactionIdentifier);
    if (!transaction)
        return false;
    transaction->transactionState = StoreTransaction::Purchased;
    const QJsonObject receipt{{QStringLiteral("transaction"), transaction->transactionIdentifier},
                              {QStringLiteral("product"), transaction->payment.productIdentifier},
                              {QStringLiteral("purchased"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    transaction->transactionReceipt = QJsonDocument(receipt).toJson(QJsonDocument::Compact);
    // The history gets its own copy, because the open transaction goes to observers and is removed
    // when finished. Consumables are left out and so cannot be restored.
    if (!store_->isConsumable(transaction->payment.productIdentifier))
        history_.append(std::make_shared<StoreTransaction>(*transaction));
    save();
    deliver({transaction});
    return true;
}

bool PaymentQueue::fail(const QString& transactionIdentifier, const QString& error)
{
    const auto transaction = waiting(transactionIdentifier);
    if (!transaction)
        return false;
    transaction->transactionState = StoreTransaction::Failed;
    transaction->error = error;
    save();
    deliver({transaction});
    return true;
}

void PaymentQueue::finishTransaction(const std::shared_ptr<StoreTransaction>& transaction)
{
    const qsizetype before = open_.size();
    open_.removeIf([&](const std::shared_ptr<StoreTransaction>& entry) {
        // A transaction object from elsewhere also matches by its identifier. Empty identifiers
        // are excepted: refused payments have none, and finishing one would otherwise remove them
        // all.
        return entry == transaction
            || (!transaction->transactionIdentifier.isEmpty()
                && entry->transactionIdentifier == transaction->transactionIdentifier);
    });
    // Finishing a transaction that is no longer open leaves the file alone.
    if (open_.size() != before)
        save();
}

void PaymentQueue::restoreCompletedTransactions()
{
    // Reading the error also clears it, so a failure set by failNextRestore hits one restore and
    // the next goes through.
    const QString error = std::exchange(nextRestoreError_, QString());
    if (!error.isEmpty()) {
        deliverRestoreEnd(error);
        return;
    }
    QList<std::shared_ptr<StoreTransaction>> restored;
    // Each restored purchase is a new open transaction with its own identifier, which points to
    // the history entry and must be finished like a payment. The history itself stays as it is:
    // two entries give two open transactions on each call.
    for (const auto& original : history_) {
        auto transaction = std::make_shared<StoreTransaction>();
        transaction->transactionIdentifier = nextIdentifier();
        transaction->transactionState = StoreTransaction::Restored;
        transaction->payment = original->payment;
        transaction->transactionReceipt = original->transactionReceipt;
        transaction->originalTransaction = original;
        restored.append(transaction);
        open_.append(transaction);
    }
    save();
    if (!restored.isEmpty())
        deliver(restored);
    // Posted after the restored transactions, so observers see these before they hear that the
    // restore has ended. With an empty history this is the only news.
    deliverRestoreEnd({});
}

void PaymentQueue::deliver(QList<std::shared_ptr<StoreTransaction>> transactions)
{
    // Queued even when called on the main thread, so observers never run inside the method that
    // caused the news. An observer removed before the event runs is not called.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = weak_from_this(), transactions = std::move(transactions)] {
            const auto self = weak.lock();
            if (!self)
                return;
            for (const auto& observer : self->liveObservers())
                observer->paymentQueueUpdatedTransactions(*self, transactions);
        },
        Qt::QueuedConnection);
}

void PaymentQueue::deliverRestoreEnd(const QString& error)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = weak_from_this(), error] {
            const auto self = weak.lock();
            if (!self)
                return;
            for (const auto& observer : self->liveObservers()) {
                // An empty error stands for success, which is why restoreCompletedTransactions
                // passes {} at its end.
                if (error.isEmpty())
                    observer->paymentQueueRestoreCompletedTransactionsFinished(*self);
                else
                    observer->paymentQueueRestoreCompletedTransactionsFailedWithError(*self, error);
            }
        },
        Qt::QueuedConnection);
}

} // namespace platform
