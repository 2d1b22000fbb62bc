#pragma once
// The client of the operator's phone sign-up service: asks for an activation code by SMS, sends
// the received code with a new account password, or asks for the dial plan. One object carries
// one request at a time; its caller hears the reply through RegisterRequestDelegate.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;

namespace operator_services {

class RegisterRequest;

struct SignupServiceConfig {
    // The service's base address (https, no trailing "/"); empty: the user default "signupServiceURL".
    QString serviceUrl;
    QString credentialUser;
    QString credentialPassword;
    int timeoutMs = 30000;

    static SignupServiceConfig fromBuild();
    // The dial code a sign-up uses while no country is chosen ("+48" unless the build says otherwise).
    static QString defaultDialCode();
};

class RegisterRequestDelegate {
public:
    virtual ~RegisterRequestDelegate() = default;
    // A reply that is no error code.
    virtual void onRequestReply(RegisterRequest*, const QString&) {}
    // A reply of three characters beginning with "4" or "5", or an HTTP error status (its number).
    virtual void onRequestEndWithError(RegisterRequest*, const QString&) {}
    // No reply: network, time-out, certificate or credential refused.
    virtual void onRequestCommunicationError(RegisterRequest*, const QString&) {}
};

class RegisterRequest : public QObject {
    Q_OBJECT
public:
    // The service answers with a code or a short dial plan.
    static constexpr qint64 kMaxReplyBytes = 256 * 1024;

    explicit RegisterRequest(SignupServiceConfig config = SignupServiceConfig::fromBuild(), QObject* parent = nullptr);
    ~RegisterRequest() override;

    bool showWait() const { return showWait_; }
    void setShowWait(bool show) { showWait_ = show; }
    bool finished() const { return finished_; }

    // POST of a form body; false (nothing called) when the address is unusable.
    bool startRequest(const QString& url, const QString& body, RegisterRequestDelegate* delegate);
    bool requestCode(const QString& dialCode, const QString& phoneNumber, RegisterRequestDelegate* delegate);
    // Generates the account password it sends; it is kept in memory only (pendingPassword) so
    // that the caller stores it in the new account once the service accepted the code.
    bool sendCode(const QString& dialCode, const QString& phoneNumber, const QString& code,
                  RegisterRequestDelegate* delegate);
    bool requestDialPlan(RegisterRequestDelegate* delegate);
    QString pendingPassword() const { return pendingPassword_; }

    // 13 characters of [a-zA-Z0-9] with at least one lower-case letter, one upper-case letter and
    // one digit, drawn from the system's strong random source without modulo bias.
    static QString generatePassword();
    // Form bodies of the two /create.ashx requests, every value percent-encoded.
    static QString codeRequestBody(const QString& udid, const QString& dialCode, const QString& phoneNumber);
    static QString codeSubmissionBody(const QString& osVersion, const QString& udid, const QString& deviceModel,
                                      const QString& password, const QString& dialCode, const QString& phoneNumber,
                                      const QString& code);
    // True for the service's error replies.
    static bool isErrorReply(const QString& reply);

    // Shows (true) or hides the application's wait view; nothing when unset.
    static void setWaitView(std::function<void(bool)> show);

private:
    QString serviceAddress(const QString& path) const;
    void onAuthentication(QNetworkReply* reply, QAuthenticator* authenticator);
    void onFinished(QNetworkReply* reply);
    void wait(bool show) const;

    const SignupServiceConfig config_;
    QNetworkAccessManager* manager_ = nullptr;
    QPointer<QNetworkReply> reply_;
    RegisterRequestDelegate* delegate_ = nullptr;
    QString pendingPassword_;
    bool showWait_ = true;
    bool finished_ = false;
    bool challengeAnswered_ = false;
};

} // namespace operator_services
