#pragma once
// One post of a store receipt to the operator's payment service ("PerformIPhoneTransaction").
// An answer with "Status" 0 or -12 counts as delivered; anything else, a connection that cannot
// be made or fails, keeps the receipt in the undelivered store for a later attempt. A re-sent
// entry (position 0 or more) is already stored: a failure leaves it as it is, a delivery removes
// it. The request deletes itself once the store has its outcome.
#include "operator/PaymentsConfig.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace operator_services {

class HTTPRequest : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kNoStatus = 256;
    static constexpr int kTimeoutMs = 60000;
    // A payment answer or product list is a few kilobytes.
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;

    explicit HTTPRequest(PaymentsConfig config = PaymentsConfig::build(), QObject* parent = nullptr);
    ~HTTPRequest() override;

    // Posts on the calling thread, which must run an event loop. `index` -1 is a new purchase.
    void Post(const QString& body, const QString& url, const QString& identifier, const QString& receipt, qint64 index,
              const QString& username);

    // "Status" of the answer (256 when none was read) and its "Message".
    qint64 serverResult() const { return server_result; }
    QString serverResultDescr() const { return server_result_descr; }
    // The answer's outcome, as the reply's text reads: nothing read is not delivered.
    static void parseReply(const QByteArray& reply, qint64* status, QString* message);

    static QString preferredPath(const QString& fileName);

signals:
    void finished();

private:
    void replyFinished(QNetworkReply* reply);
    void keepForLater();
    void end();

    PaymentsConfig config;
    QNetworkAccessManager* network = nullptr;
    qint64 server_result = kNoStatus;
    QString server_result_descr;
    QString lastTransactionIdentifier;
    QString lastTransactionReceipt;
    qint64 lastTransactionIndex = -1;
    QString lastTransactionUsername;
    QByteArray receivedData;
};

} // namespace operator_services
