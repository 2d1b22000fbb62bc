#pragma once
// Client of the operator's callback service: it logs in with the default account and starts a
// callback in one request, keeps the login id (GUID) for later calls, polls the callback's
// progress, hangs up on request and ends the login when it is disposed of.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

namespace core {
struct XmlElement;
}

namespace calling {

struct ServiceReply;
using core::XmlElement;

class CallbackManagerDelegate {
public:
    virtual ~CallbackManagerDelegate() = default;
    // Always on the main thread.
    virtual void onCallbackStatusChange(const QString& status, int code) = 0;
};

class CallbackManager : public QObject, public std::enable_shared_from_this<CallbackManager> {
    Q_OBJECT
public:
    // Registers the live value "callbackInProgress"; one client at a time.
    CallbackManager();
    ~CallbackManager() override;

    // YES when a request was sent.
    bool requestCall(const QString& source, const QString& destination, int type);
    void endCall();
    Q_INVOKABLE bool callInProgress() const { return checkTimer.isActive(); }
    QString status() const;
    static QString statusText(int code);
    static bool stopsPolling(int code);
    int lastStatus() const { return lastStatus_; }
    QString lastServerMessage() const { return lastServerMessage_; }
    std::optional<QString> guid() const { return guid_; }
    // The only way to dispose of the client: the end request goes out first.
    void invalidateAndDestroy();

    void setDelegate(CallbackManagerDelegate* value) { delegate_ = value; }

    // 2 s unless set (tests).
    void setPollInterval(int ms) { checkTimer.setInterval(ms); }
    // A GUID the client may put in a request: plain token characters, bounded length.
    static bool isUsableGuid(const QString& guid);
    // The "response" element of a service reply, or nothing with the reason in `error`.
    static std::optional<XmlElement> responseOf(const QByteArray& body, QString* error);
    // The response's "code": nothing without one, 0 when it is no number.
    static std::optional<int> codeOf(const XmlElement* response);

private:
    bool checksPass(const char* context) const;
    void obtainGIDandCallFrom(const QString& source, const QString& destination, int type);
    void reueseGIDandCallFrom(const QString& source, const QString& destination, int type);
    void startUpdateChecks();
    void doStatusCheck();
    void stopTimer();
    void statusChange(int code);
    void takeMessage(const XmlElement& response);
    // GET of the service with the query; the completion gets the parsed "response" or nothing.
    void request(const QByteArray& method, const QString& query, const QByteArray& body,
                 std::function<void(const XmlElement* response)> done);

    std::optional<QString> guid_;
    int lastStatus_ = 0;
    QTimer checkTimer;
    bool properReleased = false;
    bool statusCheckInProgress = false;
    QString lastServerMessage_;
    CallbackManagerDelegate* delegate_ = nullptr;
    // Set while polling or while the end request runs: the client outlives its owner's reference.
    std::shared_ptr<CallbackManager> keepAlive;
};

} // namespace calling
