/*
 * Sends one purchase receipt to the payment service and settles what becomes of it in the
 * undelivered store. Post remembers the transaction because its outcome is decided later, in
 * replyFinished, which reads the answer through parseReply and then either removes the stored
 * entry or calls keepForLater. A refused address and a failed connection take the same way out as
 * an answer: end reports the finish and deletes the object. One object therefore serves a single
 * Post and must live on the heap.
 */
#include "operator/HTTPRequest.h"

#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "operator/FailedTransactions.h"
#include "platform/Paths.h"
#include "platform/ReplyLimits.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

namespace operator_services {

HTTPRequest::HTTPRequest(PaymentsConfig paymentsConfig, QObject* parent)
    : QObject(parent)
    , config(std::move(paymentsConfig))
{
}

HTTPRequest::~HTTPRequest() = default;

QString HTTPRequest::preferredPath(const QString& fileName)
{
    return platform::Paths::documents() + QLatin1Char('/') + fileName;
}

void HTTPRequest::Post(const QString& body, const QString& url, const QString& identifier, const QString& receipt,
                       qint64 index, const QString& username)
{
    // Set before the address check, since keepForLater reads these fields even when nothing is
    // sent.
    lastTransactionIdentifier = identifier;
    lastTransactionReceipt = receipt;
    lastTransactionIndex = index;
    lastTransactionUsername = username;
    if (!config.urlAllowed(url)) {
        // Not sent, but paid for: kept for a later attempt.
        LOGE("theConnection fail");
        LOGE("Payment service address %@ refused: https required", PaymentsConfig::loggable(url));
        keepForLater();
        end();
        return;
    }
    const QByteArray bytes = body.toUtf8();
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
    request.setRawHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(bytes.size()));
    request.setTransferTimeout(kTimeoutMs);
    // A child of this request, so the manager and the replies it owns go away together with it.
    network = new QNetworkAccessManager(this);
    QNetworkReply* reply = network->post(request, bytes);
    platform::capReply(reply, kMaxReplyBytes);
    if (!reply) {
        LOGE("theConnection fail");
        keepForLater();
        end();
        return;
    }
    receivedData.clear();
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
}

void HTTPRequest::replyFinished(QNetworkReply* reply)
{
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    // An HTTP error page is still the service's answer; only a reply without status is no answer.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || platform::replyOverCap(reply)) {
        LOGE("Payment service connection to %@ failed: %@", core::loggableUrl(reply->url()),
             core::loggableText(platform::replyError(reply)));
        receivedData.clear();
        keepForLater();
        end();
        return;
    }
    receivedData = reply->readAll();
    parseReply(receivedData, &server_result, &server_result_descr);
    if (server_result == 0 || server_result == -12) {
        // A post with index -1 had no stored entry, so its delivery leaves nothing to remove.
        if (lastTransactionIndex >= 0)
            FailedTransactions::remove({lastTransactionIdentifier, lastTransactionReceipt, lastTransactionUsername},
                                       lastTransactionIndex);
    } else {
        LOGW("SERVER RESULT DESCRIBER: ");
        LOGW("%@", server_result_descr);
        keepForLater();
    }
    end();
}

void HTTPRequest::keepForLater()
{
    // A re-sent entry is still in the store: another copy would grow it at every failure.
    if (lastTransactionIndex >= 0)
        return;
    // Only a receipt that is not stored yet gets here; without this a failed new purchase would
    // leave no trace to re-send.
    FailedTransactions::append({lastTransactionIdentifier, lastTransactionReceipt, lastTransactionUsername});
}

void HTTPRequest::end()
{
    // Later, so that whoever started the post hears of its end also when it ends at once.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit finished();
            // Comes after the signal, so directly connected slots can still read the result from
            // this object.
            deleteLater();
        },
        Qt::QueuedConnection);
}

// Walks the tokens and keeps the text of "Status" and "Message" at whatever depth they stand; if
// one occurs twice, the last counts. Names are compared with their prefix, so "a:Status" is not
// matched.
void HTTPRequest::parseReply(const QByteArray& reply, qint64* status, QString* message)
{
    *status = kNoStatus;
    message->clear();
    static const QRegularExpression leadingNumber(QStringLiteral("^\\s*([+-]?\\d+)"));
    QXmlStreamReader reader(reply);
    QString currentTag;
    QString text;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            // Nothing is fetched or expanded: what came before counts.
            LOGW("Payment service reply with a DTD or entity, read up to there");
            break;
        }
        if (token == QXmlStreamReader::StartElement) {
            const QString name = reader.qualifiedName().toString();
            if (name == QLatin1String("Status") || name == QLatin1String("Message")) {
                currentTag = name;
                text.clear();
            }
        } else if (token == QXmlStreamReader::Characters && !currentTag.isEmpty()) {
            // Appended, because the reader may deliver the text of one element in several pieces.
            text += reader.text();
        } else if (token == QXmlStreamReader::EndElement && !currentTag.isEmpty()
                   && reader.qualifiedName() == currentTag) {
            if (currentTag == QLatin1String("Status")) {
                const auto match = leadingNumber.match(text);
                bool ok = false;
                // The text " -12 done" gives -12. Text without a leading number, or a number too
                // large for 64 bits, leaves ok false and the status becomes 256.
                const qint64 value = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
                // A status that is no number is no confirmation.
                *status = ok ? value : kNoStatus;
            } else {
                *message = text;
            }
            currentTag.clear();
        }
    }
    // A reply that merely breaks off is not logged here: the elements closed before the break have
    // already been taken.
    if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        LOGW("Payment service reply not well-formed: %@", reader.errorString());
}

} // namespace operator_services
