#include "operator/RegisterRequest.h"

#include "core/Askable.h"
#include "core/DeviceIdentity.h"
#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "operator/SignupBuildInfo.h"
#include "platform/ReplyLimits.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSysInfo>

namespace operator_services {

namespace {

std::function<void(bool)>& waitView()
{
    static std::function<void(bool)> show;
    return show;
}

QString form(const QList<std::pair<const char*, QString>>& fields)
{
    QStringList pairs;
    for (const auto& [key, value] : fields)
        pairs << QString::fromLatin1(key) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    return pairs.join(QLatin1Char('&'));
}

QString deviceModel()
{
    const QString model = core::Askable::askForObject(sip::kResourceManagerCheckDeviceType).toString();
    return model.isEmpty() ? QSysInfo::productType() : model;
}

} // namespace

SignupServiceConfig SignupServiceConfig::fromBuild()
{
    SignupServiceConfig config;
    config.credentialUser = QStringLiteral(SOFTPHONE_SIGNUP_USER);
    config.credentialPassword = QStringLiteral(SOFTPHONE_SIGNUP_PASSWORD);
    config.timeoutMs = SOFTPHONE_SIGNUP_TIMEOUT_MS;
    return config;
}

QString SignupServiceConfig::defaultDialCode() { return QStringLiteral(SOFTPHONE_DEFAULT_DIAL_CODE); }

RegisterRequest::RegisterRequest(SignupServiceConfig config, QObject* parent)
    : QObject(parent)
    , config_(std::move(config))
    , manager_(new QNetworkAccessManager(this))
{
    connect(manager_, &QNetworkAccessManager::authenticationRequired, this, &RegisterRequest::onAuthentication);
}

RegisterRequest::~RegisterRequest()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        if (showWait_)
            wait(false);
    }
}

void RegisterRequest::setWaitView(std::function<void(bool)> show) { waitView() = std::move(show); }

void RegisterRequest::wait(bool show) const
{
    if (waitView())
        waitView()(show);
}

QString RegisterRequest::serviceAddress(const QString& path) const
{
    QString base = config_.serviceUrl.isEmpty()
        ? platform::UserDefaults::standard().string(QStringLiteral("signupServiceURL"))
        : config_.serviceUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + path;
}

bool RegisterRequest::startRequest(const QString& url, const QString& body, RegisterRequestDelegate* delegate)
{
    const QUrl address(url);
    if (!address.isValid() || address.host().isEmpty()
        || (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http"))) {
        LOGE("Sign-up request not started: no usable service address");
        return false;
    }
    // The requests carry the device identifier, the phone number and the new account's password.
    if (address.scheme() != QLatin1String("https")) {
        LOGE("Sign-up request to %@ refused: https required", core::loggableUrl(address));
        return false;
    }
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
    if (showWait_)
        wait(true);
    const QByteArray bytes = body.toUtf8();
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
    request.setTransferTimeout(config_.timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    finished_ = false;
    challengeAnswered_ = false;
    delegate_ = delegate;
    reply_ = manager_->post(request, bytes);
    platform::capReply(reply_, kMaxReplyBytes);
    connect(reply_, &QNetworkReply::finished, this, [this, reply = reply_.data()] { onFinished(reply); });
    LOGI("Sign-up request to %@", core::loggableUrl(address));
    return true;
}

bool RegisterRequest::requestCode(const QString& dialCode, const QString& phoneNumber,
                                  RegisterRequestDelegate* delegate)
{
    return startRequest(serviceAddress(QStringLiteral("/create.ashx")),
                        codeRequestBody(core::DeviceIdentity::uniqueDeviceIdentifier(), dialCode, phoneNumber),
                        delegate);
}

bool RegisterRequest::sendCode(const QString& dialCode, const QString& phoneNumber, const QString& code,
                               RegisterRequestDelegate* delegate)
{
    pendingPassword_ = generatePassword();
    return startRequest(serviceAddress(QStringLiteral("/create.ashx")),
                        codeSubmissionBody(QSysInfo::productVersion(), core::DeviceIdentity::uniqueDeviceIdentifier(),
                                           deviceModel(), pendingPassword_, dialCode, phoneNumber, code),
                        delegate);
}

bool RegisterRequest::requestDialPlan(RegisterRequestDelegate* delegate)
{
    return startRequest(serviceAddress(QStringLiteral("/balancing.ashx")), QString(), delegate);
}

QString RegisterRequest::codeRequestBody(const QString& udid, const QString& dialCode, const QString& phoneNumber)
{
    return form({{"os", QStringLiteral("ios")},
                 {"udid", udid},
                 {"cc", dialCode},
                 {"pn", dialCode + phoneNumber},
                 {"code", QStringLiteral("-1")}});
}

QString RegisterRequest::codeSubmissionBody(const QString& osVersion, const QString& udid, const QString& deviceModel,
                                            const QString& password, const QString& dialCode,
                                            const QString& phoneNumber, const QString& code)
{
    return form({{"os", QStringLiteral("ios")},
                 {"osvn", osVersion},
                 {"udid", udid},
                 {"d", deviceModel},
                 {"p", password},
                 {"cc", dialCode},
                 {"pn", dialCode + phoneNumber},
                 {"code", code}});
}

QString RegisterRequest::generatePassword()
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    const quint32 size = quint32(alphabet.size());
    // The largest multiple of 62 below 2^32: draws above it would favour the first letters.
    const quint32 limit = quint32((quint64(1) << 32) / size * size);
    QRandomGenerator* random = QRandomGenerator::system();
    for (;;) {
        QString password;
        while (password.size() < 13) {
            const quint32 draw = random->generate();
            if (draw < limit)
                password += alphabet.at(int(draw % size));
        }
        bool lower = false, upper = false, digit = false;
        for (const QChar c : password) {
            lower |= c.isLower();
            upper |= c.isUpper();
            digit |= c.isDigit();
        }
        if (lower && upper && digit)
            return password;
    }
}

bool RegisterRequest::isErrorReply(const QString& reply)
{
    return reply.size() == 3 && (reply.startsWith(QLatin1Char('4')) || reply.startsWith(QLatin1Char('5')));
}

void RegisterRequest::onAuthentication(QNetworkReply* reply, QAuthenticator* authenticator)
{
    const QUrl url = reply->url();
    const QUrl service(serviceAddress(QString()));
    // The service credential goes to the service itself, encrypted, and only once per request.
    if (url.scheme() != QLatin1String("https") || service.scheme() != QLatin1String("https")
        || url.host().compare(service.host(), Qt::CaseInsensitive) != 0 || url.port(443) != service.port(443)) {
        LOGW("Sign-up challenge of %@ not answered: not the sign-up service over https", url.host());
        return;
    }
    if (challengeAnswered_) {
        LOGW("Sign-up credential refused by %@, not answered again", url.host());
        return;
    }
    challengeAnswered_ = true;
    authenticator->setUser(config_.credentialUser);
    authenticator->setPassword(config_.credentialPassword);
}

void RegisterRequest::onFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != reply_)
        return;
    reply_.clear();
    finished_ = true;
    if (showWait_)
        wait(false);
    RegisterRequestDelegate* delegate = delegate_;
    delegate_ = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool transport = reply->error() != QNetworkReply::NoError
        && (status < 400 || reply->error() < QNetworkReply::ContentAccessDenied
            || reply->error() == QNetworkReply::AuthenticationRequiredError);
    if (transport) {
        const QString error = core::loggableText(platform::replyError(reply));
        LOGE("Sign-up request failed: %@", error);
        if (delegate)
            delegate->onRequestCommunicationError(this, error);
        return;
    }
    const QByteArray body = reply->readAll();
    bool ascii = true;
    for (const char c : body)
        ascii &= (uchar(c) < 0x80);
    if (!ascii) {
        LOGE("Sign-up reply is no ASCII text (%d bytes)", int(body.size()));
        if (delegate)
            delegate->onRequestCommunicationError(this, QStringLiteral("Communication error"));
        return;
    }
    const QString text = QString::fromLatin1(body).trimmed();
    LOGI("Sign-up reply of %d characters, HTTP status %d", int(text.size()), status);
    if (!delegate)
        return;
    if (status >= 400)
        delegate->onRequestEndWithError(this, isErrorReply(text) ? text : QString::number(status));
    else if (isErrorReply(text))
        delegate->onRequestEndWithError(this, text);
    else
        delegate->onRequestReply(this, text);
}

} // namespace operator_services
