/*
 * Asks the payment service which credit amounts it sells and turns them into buyable items.
 * requestProducts replaces a request under way, posts the text from requestBody and lets
 * requestFinished or requestFailed tell the owner, if it still exists. At most one reply is
 * current; sentRequest holds it and state() is read from it. Both answers pass shared_from_this(),
 * so a shared_ptr must own the object before products are requested.
 */
#include "operator/OnlineShopAddonsSource.h"

#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "core/SafeXml.h"
#include "operator/AddOnsBuyableItemOwner.h"
#include "platform/Bundle.h"
#include "platform/ReplyLimits.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace operator_services {

namespace {
const QString kSoapEnvelope = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
}

OnlineShopAddonsSource::OnlineShopAddonsSource(PaymentsConfig paymentsConfig)
    : config(std::move(paymentsConfig))
{
    // Built on the background boot list, asked on the main thread.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
}

OnlineShopAddonsSource::~OnlineShopAddonsSource() { cancelPrevRequest(); }

// The namespace lands inside a quoted attribute, so it is escaped: a bare quote or ampersand would
// break the envelope.
QString OnlineShopAddonsSource::requestBody(const QString& paymentsNamespace)
{
    return QStringLiteral("<soapenv:Envelope xmlns:soapenv=\"%1\" xmlns:voip=\"%2\"><soapenv:Header/><soapenv:Body>"
                          "<voip:GetAutoChargeAmounts><voip:idClient>%3</voip:idClient><voip:clientType>%4"
                          "</voip:clientType></voip:GetAutoChargeAmounts></soapenv:Body></soapenv:Envelope>")
        .arg(kSoapEnvelope, paymentsNamespace.toHtmlEscaped())
        .arg(-1)
        .arg(128);
}

void OnlineShopAddonsSource::cancelPrevRequest()
{
    if (QNetworkReply* reply = sentRequest.data()) {
        // Cleared and disconnected before abort(), which emits finished at once; a cancelled
        // request thus reports neither products nor an error.
        sentRequest.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void OnlineShopAddonsSource::requestProducts(const std::weak_ptr<AddOnsBuyableItemOwner>& owner)
{
    // Held weakly, so a fetch does not keep the owner alive. It is set before the address check
    // because requestFailed needs it too.
    destination = owner;
    cancelPrevRequest();
    // The settings may have lost the address since the start (an import): the fetch fails.
    const QString url = platform::UserDefaults::standard().string(QStringLiteral("paymentsURL"));
    if (url.isEmpty() || !config.urlAllowed(url)) {
        const QString reason = url.isEmpty()
            ? QStringLiteral("No paymentsURL key in settings set!")
            : QStringLiteral("Payment service %1 refused: https required").arg(PaymentsConfig::loggable(url));
        // Answered later, as every answer is, so the manager's fetch state is set up first.
        QTimer::singleShot(0, this, [this, reason] { requestFailed(reason); });
        return;
    }
    // Created at the first request rather than in the constructor, which may run on another thread
    // than the one that sends.
    if (!network)
        network = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply* reply = network->post(request, requestBody(config.paymentsNamespace).toUtf8());
    platform::capReply(reply, kMaxReplyBytes);
    sentRequest = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // A reply that is no longer the current one must not answer in place of its successor.
        if (sentRequest != reply)
            return;
        // Cleared before the owner is told, so state() already reads 0 in its callback and a new
        // request can be started from there.
        sentRequest.clear();
        reply->deleteLater();
        // An HTTP error page has a status and so goes to the parser; a reply without status or
        // over the size cap is a failure.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !platform::replyOverCap(reply))
            requestFinished(reply);
        else
            requestFailed(core::loggableText(platform::replyError(reply)));
    });
}

// An answer without readable amounts reaches the owner as an empty list, not as an error.
void OnlineShopAddonsSource::requestFinished(QNetworkReply* reply)
{
    const QList<BuyableItem> items = parseOSProductsList(QString::fromUtf8(reply->readAll()));
    if (const auto owner = destination.lock())
        owner->addKnownBuyableItems(items, shared_from_this());
}

void OnlineShopAddonsSource::requestFailed(const QString& error)
{
    if (const auto owner = destination.lock())
        owner->requestBuyableItemsError(error, shared_from_this());
}

QList<BuyableItem> OnlineShopAddonsSource::parseOSProductsList(const QString& reply) const
{
    // Written without the closing bracket, so that attributes such as xmlns may follow the name.
    static const QString open = QStringLiteral("<GetAutoChargeAmountsResponse");
    static const QString close = QStringLiteral("</GetAutoChargeAmountsResponse>");
    const qsizetype start = reply.indexOf(open);
    const qsizetype end = reply.indexOf(close);
    if (start < 0 || end < 0 || end < start) {
        LOGW("No amounts in the payment service's answer");
        return {};
    }
    QString error;
    // Only this element is parsed, its closing tag included: with start 100, end 400 and the 31
    // characters of the closing tag, mid() takes 331 characters.
    const auto root = core::SafeXml::parse(reply.mid(start, end + close.size() - start).toUtf8(), &error);
    if (!root) {
        LOGW("Amounts of the payment service not readable: %@", error);
        return {};
    }
    QList<BuyableItem> items;
    const QString bundle = platform::Bundle::identifier();
    for (const core::XmlElement& result : root->children) {
        if (result.name != QLatin1String("GetAutoChargeAmountsResult"))
            continue;
        for (const core::XmlElement& charge : result.children) {
            if (charge.name != QLatin1String("ChargeTypes"))
                continue;
            const QString amount = charge.attribute(QLatin1String("Amount"));
            // Without an amount the identifier would end in a bare "recharge.", so such an entry
            // is skipped.
            if (amount.isEmpty())
                continue;
            // Amount "10" in the bundle "com.example.app" becomes "com.example.app.recharge.10".
            // OnlineShopFinalizer recognises credit by the ".recharge" part, so the two must
            // change together.
            items.append(BuyableItem(uid(), QStringLiteral("%1.recharge.%2").arg(bundle, amount),
                                     {{QStringLiteral("cons"), true}}));
        }
    }
    return items;
}

} // namespace operator_services
