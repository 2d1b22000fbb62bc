/*
 * Runs a callback session over HTTP against the one address in "callback.serviceUrl". The first
 * call logs in with a POST and receives a GUID; later calls, status checks, hang-up and the final
 * "end" are GET requests that carry it. While a session is polled, a timer asks for the status
 * every two seconds, and codes worth reporting pass through statusChange to the delegate. The
 * object must be owned by a shared pointer, because requests and polling hold it alive, and
 * invalidateAndDestroy must be called before the last owner lets go.
 */
#include "calling/CallbackManager.h"

#include "accounts/Keys.h"
#include "accounts/MemberProtocol.h"
#include "calling/Keys.h"
#include "calling/ServiceHttp.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/SafeXml.h"
#include "settings/SettingsWrapper.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

namespace calling {

namespace {

QString serviceUrl()
{
    return settings::SettingsWrapper::valueForKey(QStringLiteral("callback.serviceUrl")).toString();
}

std::shared_ptr<accounts::MemberProtocol> defaultAccount()
{
    return core::Askable::askFor<accounts::MemberProtocol>(accounts::kAccountsAccountsDef);
}

// Every value percent-encoded; joined by concatenation, so no encoded "%2B" meets a placeholder.
QString encoded(std::initializer_list<std::pair<const char*, QString>> pairs)
{
    QString text;
    for (const auto& [name, value] : pairs) {
        if (!text.isEmpty())
            text += QLatin1Char('&');
        text += QLatin1String(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return text;
}

// For guid "ab1" and command "end" this gives "?guid=ab1&cmd=end".
QString guidQuery(const QString& guid, const char* command)
{
    return QLatin1Char('?') + encoded({{"guid", guid}, {"cmd", QLatin1String(command)}});
}

} // namespace

CallbackManager::CallbackManager()
{
    checkTimer.setInterval(2000);
    connect(&checkTimer, &QTimer::timeout, this, [this] { doStatusCheck(); });
    core::Askable::registerAsDirectSource(this, QStringLiteral("callInProgress"), calling::kCallbackInProgress);
}

// While polling runs, keepAlive holds the object, so this destructor cannot be reached by merely
// dropping the outside owners; stopTimer has to release that reference first.
CallbackManager::~CallbackManager()
{
    if (!properReleased)
        LOGE("Please use invalidateAndDestroy method to destroy this object!");
    checkTimer.stop();
    lastServerMessage_.clear();
    guid_.reset();
    core::Askable::unregisterKey(calling::kCallbackInProgress);
}

// Code -1 is also set by this class itself when a request brings no usable reply. Codes without a
// text, including the 0 that stands in for a missing or unreadable code, show as "Processing...".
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

// Codes after which no further status is polled. Progress codes such as 26 to 29, and also 100 and
// 103, keep the timer running.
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

// Accepts 1 to 128 characters from the listed set: "{3f-1}" passes, while an empty text or "a b"
// does not.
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

// True means only that a request was started; its outcome arrives later through statusChange. A
// GUID left from an earlier call is reused, which spares a new login.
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

// Calls `done` with the parsed response, or with null when the transfer or the parsing failed. The
// pointer refers to a local document, so it is valid only during that call and must not be kept.
void CallbackManager::request(const QByteArray& method, const QString& query, const QByteArray& body,
                              std::function<void(const XmlElement*)> done)
{
    QNetworkRequest request(QUrl(serviceUrl() + query));
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // Holding the object until the reply arrives is what lets the handlers passed as `done`
    // capture a bare `this`. It throws if no shared pointer owns the object, so no request can be
    // made from the constructor or destructor.
    auto self = shared_from_this();
    ServiceHttp::send(method, request, body, ServiceHttp::xmlTypes, [self, done](const ServiceReply& reply) {
        if (!reply.ok) {
            LOGE("Callback service request failed: %@", reply.error);
            done(nullptr);
            return;
        }
        QString error;
        const auto document = responseOf(reply.body, &error);
        if (!document) {
            LOGE("Callback service reply not taken: %@", error);
            done(nullptr);
            return;
        }
        done(&*document);
    });
}

// `error` must not be null, since it is written when the root element has another name.
std::optional<XmlElement> CallbackManager::responseOf(const QByteArray& body, QString* error)
{
    auto document = core::SafeXml::parse(body, error);
    if (document && document->name != QLatin1String("response")) {
        *error = QStringLiteral("no response element");
        return std::nullopt;
    }
    return document;
}

// Nothing means there is no "code" element; an element whose text is not a number gives 0.
// doStatusCheck ignores the first case but reports the second.
std::optional<int> CallbackManager::codeOf(const XmlElement* response)
{
    const XmlElement* code = response ? response->child(QStringLiteral("code")) : nullptr;
    if (!code)
        return std::nullopt;
    bool ok = false;
    const int value = code->text.toInt(&ok);
    return ok ? value : 0;
}

// A response without a message clears the previous text, so an old message is not logged beside a
// new code.
void CallbackManager::takeMessage(const XmlElement& response)
{
    const XmlElement* message = response.child(QStringLiteral("message"));
    lastServerMessage_ = message ? message->text : QString();
}

void CallbackManager::obtainGIDandCallFrom(const QString& source, const QString& destination, int type)
{
    // Used without a null check because requestCall has just passed checksPass, which requires a
    // default account.
    const auto account = defaultAccount();
    // The credentials travel in the body, never in the address, so no log or proxy sees them.
    const QByteArray body = encoded({{"source", source},
                                     {"dest", destination},
                                     {"login", account->username()},
                                     {"password", account->password()},
                                     {"type", QString::number(type != 0 ? 1 : 0)}})
                                .toLatin1();
    request("POST", {}, body, [this](const XmlElement* response) {
        if (!response) {
            statusChange(-1);
            return;
        }
        const int code = codeOf(response).value_or(0);
        LOGI("Callback server response(GUID):%d", code);
        // Only 103 brings a GUID and starts polling. With any other code the message is plain text
        // for the log, and the next requestCall logs in again.
        if (code == 103) {
            const XmlElement* guid = response->at(QStringLiteral("message/guid"));
            guid_.reset();
            if (guid && isUsableGuid(guid->text)) {
                guid_ = guid->text;
                LOGI("Callback server response(GUID): guid=%@", *guid_);
                startUpdateChecks();
            } else {
                // Without its id nothing can follow: the user hears of a failure, not "Logged in".
                LOGE("Callback server sent no usable GUID");
                statusChange(-1);
                return;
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
    const QString query = QLatin1Char('?')
        + encoded({{"guid", *guid_},
                   {"cmd", QStringLiteral("connect")},
                   {"source", source},
                   {"dest", destination},
                   {"type", QString::number(type != 0 ? 1 : 0)}});
    request("GET", query, {}, [this](const XmlElement* response) {
        if (!response) {
            statusChange(-1);
            return;
        }
        takeMessage(*response);
        // Polling starts before the code is examined, so a final code in this same reply, such as
        // 10, stops it again. In the reverse order the timer would go on running after a busy
        // call.
        startUpdateChecks();
        statusChange(codeOf(response).value_or(0));
    });
}

void CallbackManager::startUpdateChecks()
{
    // A reply that arrives after disposal must not bring the client back to life.
    if (checkTimer.isActive() || properReleased)
        return;
    statusCheckInProgress = false;
    // A deliberate reference to itself, so polling survives the loss of outside owners. Only
    // stopTimer breaks the cycle.
    keepAlive = shared_from_this();
    checkTimer.start();
}

void CallbackManager::stopTimer()
{
    checkTimer.stop();
    statusCheckInProgress = false;
    // Dropped after the current work, which may run inside this object. Posted to the application,
    // not to this object: an event of this object holding this object would keep both for ever.
    if (keepAlive && QCoreApplication::instance())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self = std::move(keepAlive)] {}, Qt::QueuedConnection);
    keepAlive.reset();
}

void CallbackManager::doStatusCheck()
{
    // One check at a time: if a reply takes five seconds, the ticks at two and four seconds are
    // skipped and the one at six asks again.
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
    // A copy, because endCall may clear guid_ before the reply is handled.
    const QString sentFor = *guid_;
    request("GET", guidQuery(sentFor, "getStatus"), {}, [this, sentFor](const XmlElement* response) {
        statusCheckInProgress = false;
        if (!response) {
            LOGE("Callback status check failed for guid:%@", sentFor);
            // A failed check is not reported as -1, which would stop the polling; the next tick
            // simply tries again.
            return;
        }
        const std::optional<int> code = codeOf(response);
        if (!code)
            return;
        // Returning before takeMessage keeps the last server message when nothing has changed.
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
    // Built before the GUID is dropped. Dropping it at once, without waiting for the reply, means
    // that the next call starts with a fresh login.
    const QString query = guidQuery(*guid_, "hangUp");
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
    // Delivery is queued, so the delegate runs after the current handler has finished. It reads
    // the status at that moment: if 26 and 29 arrive before the event loop turns, the delegate
    // hears 29 twice. A delegate cleared in the meantime hears nothing.
    QPointer<CallbackManager> guard(this);
    QMetaObject::invokeMethod(
        this,
        [guard] {
            if (guard && guard->delegate_)
                guard->delegate_->onCallbackStatusChange(guard->status(), guard->lastStatus_);
        },
        Qt::QueuedConnection);
}

// Call this while a shared pointer still owns the object, as the "end" request needs one;
// CallbackHelper does so in its destructor body, before its member is released. Setting
// properReleased keeps a late reply from restarting the timer.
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
    const QString query = guidQuery(*guid_, "end");
    // The pending request holds the client until its reply or failure arrives.
    request("GET", query, {}, [](const XmlElement*) {});
}

} // namespace calling
