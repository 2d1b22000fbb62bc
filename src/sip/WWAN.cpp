/*
 * Sends an HTTP request to wake the cellular data connection and, when asked, repeats it with
 * growing delays after a failure. The public calls hop to the object's thread and end in
 * activateWWANHere, which allows one pending request at a time. Its finish leads to
 * connectionDidFail or connectionDidFinishDownloading, which clear the pending reply and emit a
 * signal.
 */
#include "sip/WWAN.h"

#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "platform/Device.h"
#include "platform/ReplyLimits.h"
#include "sip/WakeUpUrl.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace sip {

namespace {

std::atomic<double> timeScale{1.0};

constexpr int kTimeoutMs = 10000;

int scaledMs(double seconds) { return int(seconds * 1000 * timeScale.load()); }

} // namespace

WWAN::WWAN(const QUrl& url)
    : url_(url.isEmpty() ? buildUrl() : url)
{
    // Replies, timers and queued calls need a thread with an event loop, so an object built
    // elsewhere moves to the application's thread.
    if (QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

WWAN::~WWAN() { clean_activateWWAN_theConnection(); }

QUrl WWAN::buildUrl() { return QUrl(QString::fromLatin1(kWwanWakeUpUrl)); }

void WWAN::setTimeScaleForTests(double factor) { timeScale.store(factor > 0 ? factor : 1.0); }

void WWAN::activateWWANWithReconnect()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Set before the check for a pending request, so a plain request already under way is
            // also retried if it fails.
            reconnectMode_ = true;
            reconnectDelayCounter_ = 5.0;
            activateWWANHere();
        },
        QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void WWAN::activateWWAN()
{
    // Every test of the pending request happens on this object's thread: no lock needed.
    QMetaObject::invokeMethod(
        this, [this] { activateWWANHere(); },
        QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void WWAN::activateWWANHere()
{
    if (activateWWAN_theConnection)
        return;
    // Without a cellular interface the request would wake nothing and only reach an outside host.
    if (!platform::Device::current().hasCellularInterface()) {
        LOGI("activateWWAN: no cellular data interface to wake, no request");
        return;
    }
    if (!url_.isValid() || url_.host().isEmpty()
        || (url_.scheme() != QLatin1String("http") && url_.scheme() != QLatin1String("https"))) {
        LOGE("activateWWAN canHandleRequest failed");
        return;
    }
    if (!manager)
        manager = new QNetworkAccessManager(this);
    QNetworkRequest request(url_);
    // A cached answer would not touch the network and so would wake nothing.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // At least 1 ms, because 0 switches Qt's transfer timeout off: a scale of 0.00001 would turn
    // 10000 ms into 0.
    request.setTransferTimeout(std::max(1, scaledMs(kTimeoutMs / 1000.0)));
    QNetworkReply* reply = manager->get(request);
    platform::capReply(reply, 64 * 1024);
    if (!reply) {
        LOGE("activateWWAN NOK");
        later(3.0);
        return;
    }
    activateWWAN_theConnection = reply;
    LOGI("activateWWAN activateWWAN_theConnection.retainCount %d %@", 1, core::loggableUrl(url_));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // An HTTP answer of any status is a completed request; only the network failing is not.
        if (reply->error() != QNetworkReply::NoError
            && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            connectionDidFail(reply);
        else
            connectionDidFinishDownloading(reply);
    });
    LOGI("activateWWAN OK");
}

void WWAN::connectionDidFail(QNetworkReply* reply)
{
    LOGW("activateWWAN didFailWithError %@ %@", core::loggableText(reply->errorString()), core::loggableUrl(url_));
    // Clearing comes first, or the retry would stop at the pending check in activateWWANHere. The
    // delays then double, 5, 10, 20 seconds, until an answer or a new activateWWANWithReconnect
    // sets them back to 5.
    clean_activateWWAN_theConnection();
    if (reconnectMode_) {
        const double delay = reconnectDelayCounter_;
        reconnectDelayCounter_ *= 2;
        LOGI("activateWWAN retry in %f s", delay);
        later(delay);
    }
    emit requestFailed();
}

void WWAN::connectionDidFinishDownloading(QNetworkReply*)
{
    LOGI("activateWWAN connectionDidFinishDownloading %@", core::loggableUrl(url_));
    clean_activateWWAN_theConnection();
    // Ends the retry series, so a later activateWWAN that fails is not repeated.
    reconnectMode_ = false;
    reconnectDelayCounter_ = 5.0;
    emit requestCompleted();
}

void WWAN::clean_activateWWAN_theConnection()
{
    // The member is emptied and the signals cut before abort, which emits finished at once and
    // would otherwise enter the failure path and start a retry. deleteLater is needed because this
    // can run inside the reply's own signal.
    if (QNetworkReply* reply = std::exchange(activateWWAN_theConnection, nullptr)) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void WWAN::later(double seconds)
{
    // With this object as context, the timer is dropped if the object is destroyed first. At scale
    // 1, 5 seconds give 5000 ms.
    QTimer::singleShot(scaledMs(seconds), Qt::PreciseTimer, this, [this] { activateWWANHere(); });
}

} // namespace sip
