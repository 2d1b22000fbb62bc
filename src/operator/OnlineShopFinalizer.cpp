/*
 * Brings receipts of bought credit to the payment service and retries those that were not
 * confirmed. productVerified collects the identifiers that productBought accepts, so verification
 * has to come first. A purchase passes through recordTransactionIdentifier, which stores the
 * receipt, to recordOne, which posts it. When the network is back, unrecordedTransaction lists the
 * stored receipts and postNext sends them one after another. Both ways share recordOne and its
 * travelling set, so a run skips receipts whose post was still open when it began.
 */
#include "operator/OnlineShopFinalizer.h"

#include "calling/Keys.h"
#include "core/Askable.h"
#include "core/Base64.h"
#include "core/Log.h"
#include "operator/AddOnsProduct.h"
#include "operator/Balance.h"
#include "operator/HTTPRequest.h"
#include "operator/OnlineShopAddonsSource.h"
#include "platform/NetworkReachability.h"
#include "platform/StoreTransaction.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>

namespace operator_services {

namespace {

const QString kSoapEnvelope = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// Empty when the settings lost the address since the start (an import): the post is refused
// and its receipt kept for a later attempt.
QString paymentsUrl()
{
    const QString url = platform::UserDefaults::standard().string(QStringLiteral("paymentsURL"));
    if (url.isEmpty())
        LOGE("No paymentsURL key in settings set!");
    return url;
}

} // namespace

OnlineShopFinalizer::OnlineShopFinalizer(PaymentsConfig paymentsConfig)
    : config(std::move(paymentsConfig))
{
    // The flags and lists of this class have no lock, so the object is tied to the main thread
    // when an application exists.
    QThread* main = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
    if (main && thread() != main)
        moveToThread(main);
    const QUrl url(platform::UserDefaults::standard().string(QStringLiteral("paymentsURL")));
    // A port named in the address wins: an https address without one gives 443, one with ":8443"
    // gives 8443.
    monitor = std::make_unique<platform::NetworkReachability>(
        url.host(), url.port(url.scheme() == QLatin1String("http") ? 80 : 443));
    // Any monitor's change is a chance to deliver.
    observerToken = platform::NetworkReachability::addObserver([this](platform::NetworkReachability& changed) {
        const auto status = changed.status();
        if (status != platform::ReachabilityStatus::ViaWiFi && status != platform::ReachabilityStatus::ViaCellular)
            return;
        // Runs at once if the notice arrives on this object's thread and is queued to that thread
        // otherwise, so running and pending are not touched from elsewhere.
        QMetaObject::invokeMethod(
            this, [this] { unrecordedTransaction(); }, Qt::AutoConnection);
    });
    // Started after the observer is registered, so that the first change is not missed.
    monitor->startNotifier(main);
}

OnlineShopFinalizer::~OnlineShopFinalizer()
{
    // The observer holds a bare this pointer and hears other monitors too, so it has to go before
    // the members do.
    platform::NetworkReachability::removeObserver(observerToken);
    if (monitor)
        monitor->stopNotifier();
}

// Login and receipt are escaped as element text; password and email are sent empty.
QString OnlineShopFinalizer::transactionBody(const QString& paymentsNamespace, const QString& login,
                                             const QString& receipt)
{
    const QStringList pieces{
        QStringLiteral("<soapenv:Envelope xmlns:soapenv=\"%1\" xmlns:voip=\"%2\">")
            .arg(kSoapEnvelope, paymentsNamespace.toHtmlEscaped()),
        QStringLiteral("<soapenv:Header/>"),
        QStringLiteral("<soapenv:Body>"),
        QStringLiteral("<PerformIPhoneTransaction xmlns=\"%1\">").arg(paymentsNamespace.toHtmlEscaped()),
        QStringLiteral("<login>%1</login>").arg(login.toHtmlEscaped()),
        QStringLiteral("<password></password>"),
        QStringLiteral("<email></email>"),
        QStringLiteral("<receipt>%1</receipt>").arg(receipt.toHtmlEscaped()),
        QStringLiteral("<signupTransaction>false</signupTransaction>"),
        QStringLiteral("<planPackId>%1</planPackId>").arg(0),
        QStringLiteral("</PerformIPhoneTransaction>"),
        QStringLiteral("</soapenv:Body>"),
        QStringLiteral("</soapenv:Envelope>"),
    };
    // Puts 41 spaces into each of the 12 gaps between the 13 pieces. The padding stays between
    // elements and never gets inside the login or the receipt.
    return pieces.join(QString(41, QLatin1Char(' ')));
}

// The match is exact, letter case included. Callers take an empty result as a product that is not
// theirs.
QString OnlineShopFinalizer::interestedInKey(const QString& identifier) const
{
    for (const QString& entry : known)
        if (entry == identifier)
            return entry;
    return {};
}

bool OnlineShopFinalizer::productVerified(const std::shared_ptr<AddOnsProduct>& product,
                                          const std::optional<BuyableItem>& item)
{
    if (!product || !item || item->source != kOnlineShopSourceUid)
        return false;
    // A product verified twice is listed twice, which the lookup in interestedInKey tolerates.
    known.append(product->skProduct.productIdentifier);
    product->available = true;
    return true;
}

bool OnlineShopFinalizer::productBought(const std::shared_ptr<AddOnsProduct>& product,
                                        const std::shared_ptr<AddOnsSource>&, QVariant* shortCode,
                                        const platform::StoreTransaction& transaction)
{
    if (!product)
        return false;
    const QString found = interestedInKey(product->skProduct.productIdentifier);
    if (found.isEmpty())
        return false;
    auto& defaults = platform::UserDefaults::standard();
    // The login travels and is stored with the receipt, so a later re-send names the account of
    // the purchase even if the settings have changed since.
    QString login = defaults.string(QStringLiteral("authname"));
    if (login.isEmpty())
        login = defaults.string(QStringLiteral("username"));
    const QString identifier = transaction.payment.productIdentifier;
    recordTransactionIdentifier(identifier, core::Base64::base64EncodedString(transaction.transactionReceipt), -1,
                                login);
    if (identifier.contains(QLatin1String("recharge"))) {
        if (const auto balances = core::Askable::askFor<BalanceManagerCtrl>(calling::kBalanceMgrInstance))
            balances->invalidate(-1);
    }
    product->available = true;
    if (shortCode)
        *shortCode = found;
    return true;
}

// Claims the product and reports its identifier, but records and posts nothing.
bool OnlineShopFinalizer::failedProductBought(const std::shared_ptr<AddOnsProduct>& product,
                                              const std::shared_ptr<AddOnsSource>&, QVariant* shortCode)
{
    if (!product)
        return false;
    const QString found = interestedInKey(product->skProduct.productIdentifier);
    if (found.isEmpty())
        return false;
    if (shortCode)
        *shortCode = found;
    return true;
}

bool OnlineShopFinalizer::productRestored(const std::shared_ptr<AddOnsProduct>&, const std::shared_ptr<AddOnsSource>&,
                                          QVariant*)
{
    // Credit is used up, so there is nothing to restore.
    return true;
}

void OnlineShopFinalizer::restorationRequested() { LOGI("Restoration of online shop"); }

// Unlike the observer set in the constructor, this does not change threads, so it must be called
// on the object's own thread.
void OnlineShopFinalizer::reachabilityChanged(platform::NetworkReachability& changed)
{
    const auto status = changed.status();
    if (status == platform::ReachabilityStatus::ViaWiFi || status == platform::ReachabilityStatus::ViaCellular)
        unrecordedTransaction();
}

// An index of 0 or more means the entry is already stored and is not added again. An identifier
// without ".recharge" is neither stored nor posted.
void OnlineShopFinalizer::recordTransactionIdentifier(const QString& identifier, const QString& receipt, qint64 index,
                                                      const QString& username)
{
    // The store has finished the purchase: until the service confirms it, the receipt is the only
    // proof, so it is kept before it travels and the post is that entry's first re-send.
    if (index < 0 && identifier.contains(QLatin1String(".recharge")))
        index = FailedTransactions::append({identifier, receipt, username});
    recordOne(identifier, receipt, index, username);
}

void OnlineShopFinalizer::unrecordedTransaction()
{
    if (running) {
        again = true;
        return;
    }
    const QList<FailedTransaction> stored = FailedTransactions::read();
    if (stored.isEmpty())
        return;
    running = true;
    pending.clear();
    // Going from the last position down, the removal of a delivered entry does not shift those
    // still to come: after position 2 is removed, 1 and 0 still fit.
    for (qsizetype i = stored.size() - 1; i >= 0; --i)
        if (!travelling.contains(FailedTransactions::receiptKey(stored[i].receipt)))
            pending.append({qint64(i), stored[i]});
    // If all stored receipts are travelling, pending is empty and the run ends right here, still
    // with resendDone.
    postNext();
}

void OnlineShopFinalizer::postNext()
{
    if (pending.isEmpty()) {
        // Reset before the signal, so a slot that asks for another run gets one instead of only
        // setting again.
        running = false;
        emit resendDone();
        if (std::exchange(again, false))
            unrecordedTransaction();
        return;
    }
    const auto [position, entry] = pending.takeFirst();
    // Back to the CR LF line breaks the service gets with a new purchase.
    QString receipt = entry.receipt;
    // Reduced to LF first, because replacing LF directly would turn an existing CR LF into CR CR
    // LF.
    receipt.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    HTTPRequest* request = recordOne(entry.identifier, receipt, position, entry.username);
    // An entry that is no credit is passed over and stays in the store; without this call the run
    // would stop at it.
    if (!request) {
        postNext();
        return;
    }
    // Connecting after the post has started is early enough, since HTTPRequest emits finished from
    // the event loop even when it refuses the address.
    connect(request, &HTTPRequest::finished, this, &OnlineShopFinalizer::postNext, Qt::QueuedConnection);
}

HTTPRequest* OnlineShopFinalizer::recordOne(const QString& identifier, const QString& receipt, qint64 index,
                                            const QString& username)
{
    if (!identifier.contains(QLatin1String(".recharge")))
        return nullptr;
    const QString body = transactionBody(config.paymentsNamespace, username, receipt);
    const QString url = paymentsUrl();
    // Has no parent and is not deleted here: the request deletes itself after finished, so callers
    // must not keep the pointer beyond that.
    auto* request = new HTTPRequest(config);
    ++inFlight;
    const QString key = FailedTransactions::receiptKey(receipt);
    // Marked before the post starts and released when it finishes, whatever the outcome; a receipt
    // that failed can then be taken up by the next run.
    travelling.insert(key);
    connect(request, &HTTPRequest::finished, this, [this, key] {
        --inFlight;
        travelling.remove(key);
    });
    request->Post(body, url, identifier, receipt, index, username);
    return request;
}

} // namespace operator_services
