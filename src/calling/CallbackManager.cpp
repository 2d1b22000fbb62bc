#include "calling/CallbackManager.h"

#include "accounts/MemberProtocol.h"
#include "calling/SafeXml.h"
#include "calling/ServiceHttp.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "settings/SettingsWrapper.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

namespace calling {

namespace {

const QString kInProgressKey = QStringLiteral("callbackInProgress");

QString serviceUrl()
{
    return settings::SettingsWrapper::valueForKey(QStringLiteral("callback.serviceUrl")).toString();
}

std::shared_ptr<accounts::MemberProtocol> defaultAccount()
{
    return core::Askable::askFor<accounts::MemberProtocol>(QStringLiteral("accounts.accounts.def"));
}

QString escaped(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

std::optional<int> codeOf(const XmlElement* response)
{
    const XmlElement* code = response ? response->child(QStringLiteral("code")) : nullptr;
    if (!code)
        return std::nullopt;
    bool ok = false;
    const int value = code->text.toInt(&ok);
    return ok ? value : 0;
}

} // namespace

CallbackManager::CallbackManager()
{
    checkTimer.setInterval(2000);
    connect(&checkTimer, &QTimer::timeout, this, [this] { doStatusCheck(); });
    core::Askable::registerAsDirectSource(this, QStringLiteral("callInProgress"), kInProgressKey);
}

CallbackManager::~CallbackManager()
{
    if (!properReleased)
        LOGE("Please use invalidateAndDestroy method to destroy this object!");
    checkTimer.stop();
    lastServerMessage_.clear();
    guid_.reset();
    core::Askable::unregisterKey(kInProgressKey);
}

QString CallbackManager::statusText(int code)
{
    switch (code) {
    case -2: return QStringLiteral("Setup in progress...");
    case -1: return QStringLiteral("Communication problem");
    case 4: return QStringLiteral("Hang up");
    case 5: return QStringLiteral("Account state");
    case 7: return QStringLiteral("Terminated by insufficient funds");
    case 9: return QStringLiteral("Client connected");
    case 10: return QStringLiteral("Busy");
    case 11: return QStringLiteral("No answer");
    case 12: return QStringLiteral("Rejected");
    case 16: return QStringLiteral("Insufficient funds");
    case 24: return QStringLiteral("Wrong source number");
    case 25: return QStringLiteral("Wrong destination number");
    case 26: return QStringLiteral("Destination is alerting");
    case 27: return QStringLiteral("Source is alerting");
    case 28: return QStringLiteral("Source is connected");
    case 29: return QStringLiteral("Destination is connected");
    case 30: return QStringLiteral("Destination ended call");
    case 31: return QStringLiteral("Source ended call");
    case 32: return QStringLiteral("Insufficient funds in source");
    case 33: return QStringLiteral("Insufficient funds in destination");
    case 37: return QStringLiteral("Server error");
    case 100: return QStringLiteral("Success");
    case 101: return QStringLiteral("Failed");
    case 102: return QStringLiteral("Can't authorize");
    case 103: return QStringLiteral("Logged in");
    case 104: return QStringLiteral("Internall error[params]");
    default: return QStringLiteral("Processing...");
    }
}

bool CallbackManager::stopsPolling(int code)
{
    switch (code) {
    case -1:
    case 4:
    case 7:
    case 10:
    case 11:
    case 12:
    case 16:
    case 24:
    case 25:
    case 30:
    case 31:
    case 32:
    case 33:
    case 37:
    case 101:
    case 102:
    case 104: return true;
    default: return false;
    }
}

QString CallbackManager::status() const { return settings::SettingsWrapper::localized(statusText(lastStatus_)); }

bool CallbackManager::isUsableGuid(const QString& guid)
{
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9{}._~-]{1,128}$"));
    return token.match(guid).hasMatch();
}

bool CallbackManager::checksPass(const char* context) const
{
    Q_UNUSED(context);
    if (!defaultAccount()) {
        LOGE("No default account configured!");
        return false;
    }
    if (serviceUrl().isEmpty()) {
        LOGE("No callback.serviceUrl set!");
        return false;
    }
    return true;
}

bool CallbackManager::requestCall(const QString& source, const QString& destination, int type)
{
    if (!checksPass("requestCall"))
        return false;
    if (guid_)
        reueseGIDandCallFrom(source, destination, type);
    else
        obtainGIDandCallFrom(source, destination, type);
    return true;
}

void CallbackManager::request(const QByteArray& method, const QString& query, const QByteArray& body,
                              std::function<void(const XmlElement*)> done)
{
    QNetworkRequest request(QUrl(serviceUrl() + query));
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    auto self = shared_from_this();
    ServiceHttp::send(method, request, body, ServiceHttp::xmlTypes, [self, done](const ServiceReply& reply) {
        if (!reply.ok) {
            LOGE("Callback service request failed: %@", reply.error);
            done(nullptr);
            return;
        }
        QString error;
        const auto document = SafeXml::parse(reply.body, &error);
        if (!document || document->name != QLatin1String("response")) {
            LOGE("Callback service reply not taken: %@", document ? QStringLiteral("no response element") : error);
            done(nullptr);
            return;
        }
        done(&*document);
    });
}

void CallbackManager::takeMessage(const XmlElement& response)
{
    const XmlElement* message = response.child(QStringLiteral("message"));
    lastServerMessage_ = message ? message->text : QString();
}

void CallbackManager::obtainGIDandCallFrom(const QString& source, const QString& destination, int type)
{
    const auto account = defaultAccount();
    // The credentials travel in the body, never in the address, so no log or proxy sees them.
    const QByteArray body
        = QStringLiteral("source=%1&dest=%2&login=%3&password=%4&type=%5")
              .arg(escaped(source), escaped(destination), escaped(account->username()), escaped(account->password()))
              .arg(type != 0 ? 1 : 0)
              .toLatin1();
    request("POST", {}, body, [this](const XmlElement* response) {
        if (!response) {
            statusChange(-1);
            return;
        }
        const int code = codeOf(response).value_or(0);
        LOGI("Callback server response(GUID):%d", code);
        if (code == 103) {
            const XmlElement* guid = response->at(QStringLiteral("message/guid"));
            guid_.reset();
            if (guid && isUsableGuid(guid->text)) {
                guid_ = guid->text;
                LOGI("Callback server response(GUID): guid=%@", *guid_);
                startUpdateChecks();
            } else {
                LOGE("Callback server sent no usable GUID");
            }
        } else {
            takeMessage(*response);
            LOGI("Callback server response(GUID):%@", lastServerMessage_);
        }
        statusChange(code);
    });
}

void CallbackManager::reueseGIDandCallFrom(const QString& source, const QString& destination, int type)
{
    const QString query = QStringLiteral("?guid=%1&cmd=connect&source=%2&dest=%3&type=%4")
                              .arg(escaped(*guid_), escaped(source), escaped(destination))
                              .arg(type != 0 ? 1 : 0);
    request("GET", query, {}, [this](const XmlElement* response) {
        if (!response) {
            statusChange(-1);
            return;
        }
        takeMessage(*response);
        startUpdateChecks();
        statusChange(codeOf(response).value_or(0));
    });
}

void CallbackManager::startUpdateChecks()
{
    if (checkTimer.isActive())
        return;
    statusCheckInProgress = false;
    keepAlive = shared_from_this();
    checkTimer.start();
}

void CallbackManager::stopTimer()
{
    checkTimer.stop();
    statusCheckInProgress = false;
    // Dropped last: the owner's reference or a pending completion may be the only ones left.
    QMetaObject::invokeMethod(
        this, [self = std::move(keepAlive)] {}, Qt::QueuedConnection);
}

void CallbackManager::doStatusCheck()
{
    if (statusCheckInProgress)
        return;
    if (!guid_) {
        LOGE("No GUID, please login first! -> timer stopped");
        stopTimer();
        return;
    }
    if (serviceUrl().isEmpty()) {
        LOGE("No callback.serviceUrl set! -> timer stopped");
        stopTimer();
        return;
    }
    statusCheckInProgress = true;
    const QString sentFor = *guid_;
    request("GET", QStringLiteral("?guid=%1&cmd=getStatus").arg(escaped(sentFor)), {},
            [this, sentFor](const XmlElement* response) {
                statusCheckInProgress = false;
                if (!response) {
                    LOGE("Callback status check failed for guid:%@", sentFor);
                    return;
                }
                const std::optional<int> code = codeOf(response);
                if (!code)
                    return;
                if (*code == 105) {
                    LOGI("Callback server response: No change");
                    return;
                }
                takeMessage(*response);
                if (response->child(QStringLiteral("message")))
                    LOGI("Callback server response:%d/%@", *code, lastServerMessage_);
                else
                    LOGI("Callback server response:%d/(none)", *code);
                statusChange(*code);
            });
}

void CallbackManager::endCall()
{
    if (!guid_) {
        LOGE("No GUID, please login first!");
        return;
    }
    if (serviceUrl().isEmpty()) {
        LOGE("No callback.serviceUrl set!");
        return;
    }
    stopTimer();
    const QString query = QStringLiteral("?guid=%1&cmd=hangUp").arg(escaped(*guid_));
    guid_.reset();
    request("GET", query, {}, [this](const XmlElement* response) {
        if (!response) {
            statusChange(-1);
            return;
        }
        takeMessage(*response);
        statusChange(codeOf(response).value_or(0));
    });
}

void CallbackManager::statusChange(int code)
{
    if (code == 105)
        return;
    if (stopsPolling(code))
        stopTimer();
    lastStatus_ = code;
    QPointer<CallbackManager> guard(this);
    QMetaObject::invokeMethod(
        this,
        [guard] {
            if (guard && guard->delegate_)
                guard->delegate_->onCallbackStatusChange(guard->status(), guard->lastStatus_);
        },
        Qt::QueuedConnection);
}

void CallbackManager::invalidateAndDestroy()
{
    properReleased = true;
    delegate_ = nullptr;
    if (!guid_ || serviceUrl().isEmpty()) {
        if (guid_)
            LOGE("No callback.serviceUrl set -> destroing");
        else
            LOGE("No GUID -> destroing");
        stopTimer();
        return;
    }
    stopTimer();
    const QString query = QStringLiteral("?guid=%1&cmd=end").arg(escaped(*guid_));
    // The pending request holds the client until its reply or failure arrives.
    request("GET", query, {}, [](const XmlElement*) {});
}

} // namespace calling
