#pragma once
// One attachment upload or download over HTTP(S), started from any thread and run on the main
// thread: multipart form posts or plain fetches, progress, reply chunks, status and headers for
// the worker that asked. Only http and https URLs are fetched; certificates are always checked
// (a configured extra CA file is added to the trusted ones); replies above a size limit and
// transfers idle for too long are failed.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <mutex>

class QNetworkReply;

namespace messaging {

class HttpTransfer;

class HttpTransferListener {
public:
    virtual ~HttpTransferListener() = default;
    virtual void requestFinished(HttpTransfer& request) = 0;
    virtual void requestFailed(HttpTransfer& request, const QString& error) = 0;
    virtual void requestDidReceiveData(HttpTransfer& request, const QByteArray& data) = 0;
    virtual void requestDidSendBytes(HttpTransfer& request, qint64 bytes) = 0;
    virtual void requestDidReceiveBytes(HttpTransfer& request, qint64 bytes) = 0;
    virtual void requestIncrementUploadSizeBy(HttpTransfer& request, qint64 bytes) = 0;
    virtual void requestIncrementDownloadSizeBy(HttpTransfer& request, qint64 bytes) = 0;
};

// A form field (no file name) or a file part.
struct HttpPart {
    HttpPart(QString n, QByteArray d, QString file = {}, QString type = {})
        : name(std::move(n))
        , data(std::move(d))
        , fileName(std::move(file))
        , contentType(std::move(type))
    {
    }
    QString name;
    QByteArray data;
    QString fileName;
    QString contentType;
};

class HttpTransfer : public QObject, public std::enable_shared_from_this<HttpTransfer> {
    Q_OBJECT
public:
    struct Options {
        QUrl url;
        // A multipart form POST with these parts; none: a plain GET.
        QList<HttpPart> parts;
        bool post = false;
        // Sent with the first request ("Authorization: Basic"), never across origins.
        QString user, password;
        int idleTimeoutMs = 10000;
        qint64 maxReplyBytes = 50LL * 1024 * 1024;
        // PEM file of extra trusted certificate authorities.
        QString caFile;
        bool acceptCompressed = true;
    };

    // Null (logged) for a URL that is not http or https.
    static std::shared_ptr<HttpTransfer> make(const Options& options, std::weak_ptr<HttpTransferListener> listener);
    ~HttpTransfer() override;

    void start();
    // No callback follows a cancel.
    void cancel();

    QUrl url() const { return options.url; }
    int status() const;
    QByteArray header(const QByteArray& name) const;
    // The reply's bytes so far, whole (up to the size limit).
    QByteArray responseData() const;

private:
    HttpTransfer(const Options& options, std::weak_ptr<HttpTransferListener> listener);
    void startOnMainThread();
    void onReadyRead();
    void onFinished();
    void onUploadProgress(qint64 sent, qint64 total);
    void onDownloadProgress(qint64 received, qint64 total);
    void failWith(const QString& error);

    const Options options;
    std::weak_ptr<HttpTransferListener> listener;
    QNetworkReply* reply = nullptr;
    std::atomic<bool> cancelled{false};
    bool ended = false;
    mutable std::mutex lock;
    int httpStatus = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 sentSoFar = 0, receivedSoFar = 0;
    bool uploadSizeKnown = false, downloadSizeKnown = false;
    std::shared_ptr<HttpTransfer> keepAlive;
};

} // namespace messaging
