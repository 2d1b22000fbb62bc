/*
 * Runs one GET or multipart POST on the main thread and reports to a weakly held listener. start
 * queues the work, and the reply's signals then fill the body and headers and drive the progress
 * callbacks. The ended flag lets the first ending win, and keepAlive holds the object from start
 * until then. The mutex guards status, headers and body, which other threads may read; the reply
 * pointer and progress counters belong to the main thread.
 */
#include "messaging/HttpTransfer.h"

#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "webapi/WebApiHelper.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>

namespace messaging {

namespace {

// The manager is a child of the application object and the pointer is not reset, so this must not
// be called once the application is gone.
QNetworkAccessManager& network()
{
    // Made on the main thread, where every transfer runs.
    static QNetworkAccessManager* manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

} // namespace

std::shared_ptr<HttpTransfer> HttpTransfer::make(const Options& options, std::weak_ptr<HttpTransferListener> listener)
{
    const QString scheme = options.url.scheme().toLower();
    if (!options.url.isValid() || options.url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        LOGE("Attachment transfer refused: not an http(s) URL: %@", core::loggableUrl(options.url));
        return nullptr;
    }
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<HttpTransfer>(new HttpTransfer(options, std::move(listener)));
}

HttpTransfer::HttpTransfer(const Options& o, std::weak_ptr<HttpTransferListener> l)
    : options(o)
    , listener(std::move(l))
{
    // An object can only be pushed to another thread from its own, which holds here in the
    // constructor. After the move, queued calls and reply signals run on the main thread.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
}

HttpTransfer::~HttpTransfer() = default;

void HttpTransfer::start()
{
    // Without this reference, a caller dropping its pointer would destroy the transfer and its
    // queued start with it. The call is queued even on the main thread, so no callback arrives
    // before start returns.
    keepAlive = shared_from_this();
    QMetaObject::invokeMethod(
        this, [this] { startOnMainThread(); }, Qt::QueuedConnection);
}

void HttpTransfer::cancel()
{
    // The flag is set at once on the calling thread, while the reply may only be touched on the
    // main thread. Aborting emits finished, and onFinished then releases keepAlive without telling
    // the listener.
    cancelled = true;
    const auto abort = [this] {
        if (reply && !ended)
            reply->abort();
    };
    if (QThread::currentThread() == thread())
        abort();
    else
        QMetaObject::invokeMethod(this, abort, Qt::QueuedConnection);
}

int HttpTransfer::status() const
{
    // The value is 0 until response headers arrive, and again after an ending without any HTTP
    // response.
    std::lock_guard guard(lock);
    return httpStatus;
}

QByteArray HttpTransfer::header(const QByteArray& name) const
{
    std::lock_guard guard(lock);
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray HttpTransfer::responseData() const
{
    std::lock_guard guard(lock);
    return body;
}

void HttpTransfer::startOnMainThread()
{
    // No reply exists yet, so no finished signal would come to release keepAlive.
    if (cancelled) {
        keepAlive.reset();
        return;
    }
    QNetworkRequest request(options.url);
    request.setTransferTimeout(options.idleTimeoutMs);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!options.caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(options.caFile, QSsl::Pem);
        // An unreadable file is only logged; the transfer goes on with the default authorities.
        if (extra.isEmpty())
            LOGE("No certificate authority could be read from %@", options.caFile);
        tls.addCaCertificates(extra);
    }
    request.setSslConfiguration(tls);
    // Both parts are needed. With a user but no password, the request goes out without the header
    // and under the redirect policy that only bars https to http.
    const bool withCredential = !options.user.isEmpty() && !options.password.isEmpty();
    if (withCredential)
        webapi::WebApiHelper::addAuthHeaders(request, options.user, options.password);
    // A credential never follows a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         withCredential ? QNetworkRequest::SameOriginRedirectPolicy
                                        : QNetworkRequest::NoLessSafeRedirectPolicy);
    // Setting this header by hand also turns off Qt's own decompression, so the bytes are passed
    // on just as the server sent them.
    if (!options.acceptCompressed)
        request.setRawHeader("Accept-Encoding", "identity");

    if (options.post) {
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const HttpPart& part : options.parts) {
            QHttpPart http;
            QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(part.name);
            if (!part.fileName.isEmpty())
                disposition += QStringLiteral("; filename=\"%1\"").arg(part.fileName);
            http.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
            if (!part.contentType.isEmpty())
                http.setHeader(QNetworkRequest::ContentTypeHeader, part.contentType);
            http.setBody(part.data);
            multipart->append(http);
        }
        reply = network().post(request, multipart);
        // The parts must live as long as the upload reads them, so the reply owns them and deletes
        // them with itself.
        multipart->setParent(reply);
    } else {
        reply = network().get(request);
    }
    connect(reply, &QNetworkReply::readyRead, this, &HttpTransfer::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &HttpTransfer::onFinished);
    connect(reply, &QNetworkReply::uploadProgress, this, &HttpTransfer::onUploadProgress);
    connect(reply, &QNetworkReply::downloadProgress, this, &HttpTransfer::onDownloadProgress);
    // Filled when headers arrive, so a listener handling a chunk can already read the status.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        std::lock_guard guard(lock);
        httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        headers = reply->rawHeaderPairs();
    });
    // A reply still running when the application ends goes with the network manager, without a
    // finish: the transfer then stops keeping itself alive for it, and holds no pointer to it.
    connect(reply, &QObject::destroyed, this, [this] {
        reply = nullptr;
        if (ended)
            return;
        ended = true;
        LOGW("Attachment transfer of %@ ended unfinished: the application is closing", core::loggableUrl(options.url));
        // Moving the reference into a local delays a possible destruction of this object to the
        // end of the block.
        const auto self = std::move(keepAlive);
    });
}

void HttpTransfer::onReadyRead()
{
    if (cancelled || ended)
        return;
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty())
        return;
    {
        std::lock_guard guard(lock);
        // Checked before appending, so the body never exceeds the limit: with a limit of 100 and
        // 90 held, 10 more bytes fit and 11 fail.
        if (body.size() + chunk.size() > options.maxReplyBytes) {
            ended = true;
        } else {
            body += chunk;
        }
    }
    // The failure is reported after the lock is released, because a listener calling responseData
    // would otherwise deadlock on the same mutex.
    if (ended) {
        failWith(QStringLiteral("reply larger than %1 bytes").arg(options.maxReplyBytes));
        return;
    }
    if (const auto l = listener.lock())
        l->requestDidReceiveData(*this, chunk);
}

void HttpTransfer::onUploadProgress(qint64 sent, qint64 total)
{
    if (cancelled || ended)
        return;
    const auto l = listener.lock();
    if (!l)
        return;
    // Qt gives -1 for an unknown total, so the size is announced once, when a positive one first
    // appears.
    if (!uploadSizeKnown && total > 0) {
        uploadSizeKnown = true;
        l->requestIncrementUploadSizeBy(*this, total);
    }
    // Qt's counts are cumulative but the listener gets increments: 300 then 1000 is reported as
    // 300 and 700. A repeated or lower count reports nothing.
    if (sent > sentSoFar) {
        const qint64 delta = sent - sentSoFar;
        sentSoFar = sent;
        l->requestDidSendBytes(*this, delta);
    }
}

void HttpTransfer::onDownloadProgress(qint64 received, qint64 total)
{
    if (cancelled || ended)
        return;
    // A declared total above the limit fails the transfer before the body is fetched; the received
    // count covers replies of unknown length.
    if (total > options.maxReplyBytes || received > options.maxReplyBytes) {
        ended = true;
        failWith(QStringLiteral("reply larger than %1 bytes").arg(options.maxReplyBytes));
        return;
    }
    const auto l = listener.lock();
    if (!l)
        return;
    if (!downloadSizeKnown && total > 0) {
        downloadSizeKnown = true;
        l->requestIncrementDownloadSizeBy(*this, total);
    }
    if (received > receivedSoFar) {
        const qint64 delta = received - receivedSoFar;
        receivedSoFar = received;
        l->requestDidReceiveBytes(*this, delta);
    }
}

void HttpTransfer::failWith(const QString& error)
{
    // Disconnecting comes first, because abort emits finished and would re-enter onFinished. It
    // also drops the handler that nulls the reply, so callers must have set ended, which keeps
    // cancel off the old pointer.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
    const auto self = std::move(keepAlive);
    if (!cancelled)
        if (const auto l = listener.lock())
            l->requestFailed(*this, error);
}

void HttpTransfer::onFinished()
{
    if (ended)
        return;
    // Takes in bytes not yet read, so the body is complete before requestFinished.
    if (!cancelled)
        onReadyRead();
    if (ended)
        return;
    ended = true;
    disconnect(reply, nullptr, this, nullptr);
    // Deletion is deferred because this runs inside the reply's own signal and the reply is still
    // read below.
    reply->deleteLater();
    const auto self = std::move(keepAlive);
    if (cancelled)
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    {
        std::lock_guard guard(lock);
        httpStatus = status.isValid() ? status.toInt() : 0;
        headers = reply->rawHeaderPairs();
    }
    const auto l = listener.lock();
    if (!l)
        return;
    // No status means no HTTP response came at all. A 404 does have one and goes to
    // requestFinished, so the listener must check status itself.
    if (!status.isValid())
        l->requestFailed(*this, core::loggableText(reply->errorString()));
    else
        l->requestFinished(*this);
}

} // namespace messaging
