#pragma once
// The requests of one account to the always-online push server: register ("/aon.ashx"),
// unregister and import contacts ("/client.ashx"), JSON over HTTP POST, each outcome reduced to
// one result code for the delegate: 0 success, 100 no internet, 666 the connection failed
// although the internet is reachable, else the reply's error code or the HTTP status.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace accounts {
class Member;
}

namespace connectivity {

class AlwaysOnRequestsDelegate {
public:
    virtual ~AlwaysOnRequestsDelegate() = default;
    virtual void requestResult(int code, int method, const std::shared_ptr<accounts::Member>& account) = 0;
};

class AlwaysOnRequests : public QObject {
    Q_OBJECT
public:
    enum Method { Unregister = 0, Register = 1, ImportContacts = 2 };
    static constexpr int kNoInternet = 100;
    static constexpr int kConnectionFailed = 666;
    // An "error" reply that names no code, and a request refused before sending.
    static constexpr int kErrorWithoutCode = -2;
    static constexpr int kRefused = -3;

    // Lives on the main thread, where its connections run.
    AlwaysOnRequests();
    ~AlwaysOnRequests() override;

    bool alwaysOnRegisterAccount(const std::shared_ptr<accounts::Member>& account, const QString& token);
    bool alwaysOnUnregister();
    bool alwaysOnSendAddressBook(const QVariantList& contacts);
    void copyAccountData(const accounts::Member& account);

    // The register body's "params" for an account.
    static QVariantMap registerParams(const accounts::Member& account, const QString& token);
    QNetworkRequest requestWithAuthentication(const QString& address) const;

    void setDelegate(const std::weak_ptr<AlwaysOnRequestsDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<accounts::Member> account() const { return account_; }
    int methodId() const { return method; }
    int statusCode() const { return status; }

private:
    bool sendRequest(const QString& address, const QVariantMap& body);
    void finished(QNetworkReply* reply);
    void failed();
    void responseDescriptor();
    void makeDescriptionForCode(int code, const QString& message);
    void report(int code);

    std::shared_ptr<accounts::Member> account_;
    QVariantMap accountDict;
    int method = Unregister;
    QPointer<QNetworkReply> theConnection;
    QByteArray serverResponse;
    int status = 0;
    std::weak_ptr<AlwaysOnRequestsDelegate> delegate_;
    QNetworkAccessManager* network = nullptr;
};

} // namespace connectivity
