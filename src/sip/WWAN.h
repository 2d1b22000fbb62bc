#pragma once
// Brings the cellular data connection up by one plain HTTP request: the system raises the radio
// for it. Only a device with a cellular data interface sends it (platform::Device); a desktop has
// none, so no request leaves it. Lives on the main thread, where its requests and retries run;
// activateWWAN may be called from any thread.
#include <QObject>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace sip {

class WWAN : public QObject {
    Q_OBJECT
public:
    // url: the wake-up address; empty takes the build's.
    explicit WWAN(const QUrl& url = {});
    ~WWAN() override;

    // Retries after failures, 5 s first, doubling, until a request completes.
    void activateWWANWithReconnect();
    // One request unless one is in flight.
    void activateWWAN();
    void clean_activateWWAN_theConnection();

    bool pending() const { return activateWWAN_theConnection != nullptr; }
    bool reconnectMode() const { return reconnectMode_; }
    double reconnectDelayCounter() const { return reconnectDelayCounter_; }
    QUrl url() const { return url_; }
    // For the next request (tests point it at a server of their own).
    void setUrl(const QUrl& url) { url_ = url; }
    static QUrl buildUrl();

    // Test seam: every delay and the time-out multiplied by this factor (1 outside tests).
    static void setTimeScaleForTests(double factor);

signals:
    void requestFailed();
    void requestCompleted();

private:
    void activateWWANHere();
    void connectionDidFail(QNetworkReply* reply);
    void connectionDidFinishDownloading(QNetworkReply* reply);
    void later(double seconds);

    QUrl url_;
    QNetworkAccessManager* manager = nullptr;
    QNetworkReply* activateWWAN_theConnection = nullptr;
    bool reconnectMode_ = false;
    double reconnectDelayCounter_ = 5.0;
};

} // namespace sip
