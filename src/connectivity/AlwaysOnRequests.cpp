/*
 * Sends one JSON request at a time for an account and turns whatever comes back into a single
 * integer for the delegate. The public calls set the current method, build a body and hand it to
 * sendRequest; the reply then runs through finished and responseDescriptor to
 * makeDescriptionForCode, or through failed when there is nothing to parse. The current method,
 * the account and the collected reply bytes are shared by these steps, so a new request replaces
 * the one still running. Unregistering and importing contacts log in with the copied account data,
 * which must be filled beforehand.
 */
#include "connectivity/AlwaysOnRequests.h"

#include "accounts/Member.h"
#include "connectivity/AlwaysOnSettings.h"
#include "connectivity/ServerRequests.h"
#include "core/Format.h"
#include "core/Log.h"
#include "platform/Bundle.h"
#include "platform/NetworkReachability.h"
#include "platform/ReplyLimits.h"
#include "webapi/WebApiHelper.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace connectivity {

namespace {

const QString kRegisterPath = QStringLiteral("/aon.ashx");
const QString kClientPath = QStringLiteral("/client.ashx");

bool internetReachable() { return platform::NetworkReachability::linkState().reachable; }

QString text(const QVariant& value) { return value.isValid() ? value.toString() : QString(); }

bool has(const accounts::Member& account, const QString& key) { return !text(account.valueForKey(key)).isEmpty(); }

QString methodName(int method)
{
    switch (method) {
    case AlwaysOnRequests::Register: return QStringLiteral("quendel.api.aon.register");
    case AlwaysOnRequests::Unregister: return QStringLiteral("quendel.api.aon.unregister");
    default: return QStringLiteral("quendel.api.aon.push.importContacts");
    }
}

// Used in log lines only; a contact import has no name and yields an empty string.
QString displayName(int method)
{
    if (method == AlwaysOnRequests::Register)
        return QStringLiteral("Registration");
    if (method == AlwaysOnRequests::Unregister)
        return QStringLiteral("Unregistration");
    return {};
}

} // namespace

AlwaysOnRequests::AlwaysOnRequests() = default;

AlwaysOnRequests::~AlwaysOnRequests()
{
    // Aborting a running reply can emit finished at once, while this object's members still exist,
    // so the delegate may get one last result from here.
    if (theConnection)
        theConnection->abort();
}

// Takes a snapshot of the login that requestWithAuthentication uses for the client address.
// Registering calls it by itself; an object that only unregisters or imports contacts needs this
// call first, or the credential is built from empty values. Later changes to the account are not
// seen until it is copied again.
void AlwaysOnRequests::copyAccountData(const accounts::Member& account)
{
    accountDict = {{QStringLiteral("username"), account.valueForKey(QStringLiteral("username"))},
                   {QStringLiteral("password"), account.valueForKey(QStringLiteral("password"))},
                   {QStringLiteral("server"), account.valueForKey(QStringLiteral("server"))}};
}

// The two login names stand in for each other: with username "alice" and no authname, both "login"
// and "authUserName" are "alice"; with only authname set, both take that one. The domain is the
// account's server even when an outbound proxy is used, since that choice changes just the proxy
// host and port.
QVariantMap AlwaysOnRequests::registerParams(const accounts::Member& account, const QString& token)
{
    const QString username = text(account.valueForKey(QStringLiteral("username")));
    const QString authname = text(account.valueForKey(QStringLiteral("authname")));
    const bool outbound = account.valueForKey(QStringLiteral("useOutboundProxy")).toBool();
    return {
        {QStringLiteral("login"), has(account, QStringLiteral("username")) ? username : authname},
        {QStringLiteral("password"), account.valueForKey(QStringLiteral("password"))},
        {QStringLiteral("authUserName"), has(account, QStringLiteral("authname")) ? authname : username},
        {QStringLiteral("domain"), account.valueForKey(QStringLiteral("server"))},
        {QStringLiteral("proxy"),
         account.valueForKey(outbound ? QStringLiteral("outboundProxyServer") : QStringLiteral("server"))},
        {QStringLiteral("proxyPort"),
         account.valueForKey(outbound ? QStringLiteral("outboundProxyPort") : QStringLiteral("port"))},
        {QStringLiteral("proxyTransport"), QStringLiteral("UDP")},
        {QStringLiteral("deviceType"), QStringLiteral("phone")},
        {QStringLiteral("deviceToken"), token},
    };
}

bool AlwaysOnRequests::alwaysOnRegisterAccount(const std::shared_ptr<accounts::Member>& account, const QString& token)
{
    // A null account ends the call without a report to the delegate; the false return is the sole
    // sign.
    if (!account)
        return false;
    copyAccountData(*account);
    account_ = account;
    method = Register;
    const QVariantMap params = registerParams(*account, token);
    // The log gets a copy without the password; the body that is sent keeps it.
    QVariantMap shown = params;
    shown.remove(QStringLiteral("password"));
    const QString address = AlwaysOnSettings::serverUrl() + kRegisterPath;
    LOGI("Sending alwaysOnRegisterAccount to %@ data:\n %@", address,
         QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap({{QStringLiteral("id"), int(method)},
                                                                      {QStringLiteral("method"), methodName(method)},
                                                                      {QStringLiteral("params"), shown}}))
                               .toJson(QJsonDocument::Compact)));
    return sendRequest(address,
                       {{QStringLiteral("id"), int(method)},
                        {QStringLiteral("method"), methodName(method)},
                        {QStringLiteral("params"), params}});
}

// Sends no params, so the server can tell the account solely from the credential in the request
// header. The delegate receives whichever account was last registered through this object, or null
// if there was none.
bool AlwaysOnRequests::alwaysOnUnregister()
{
    method = Unregister;
    const QVariantMap body{{QStringLiteral("id"), int(method)}, {QStringLiteral("method"), methodName(method)}};
    const QString address = AlwaysOnSettings::serverUrl() + kClientPath;
    LOGI("Sending alwaysOnUnregister to %@ data:\n %@", address,
         QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(body)).toJson(QJsonDocument::Compact)));
    return sendRequest(address, body);
}

bool AlwaysOnRequests::alwaysOnSendAddressBook(const QVariantList& contacts)
{
    method = ImportContacts;
    return sendRequest(AlwaysOnSettings::serverUrl() + kClientPath,
                       {{QStringLiteral("id"), int(method)},
                        {QStringLiteral("method"), methodName(method)},
                        {QStringLiteral("params"), QVariantMap{{QStringLiteral("contacts"), contacts}}}});
}

QNetworkRequest AlwaysOnRequests::requestWithAuthentication(const QString& address) const
{
    QNetworkRequest request{QUrl(address)};
    // Counted in milliseconds: a transfer that makes no progress for 30 seconds is aborted and
    // ends in finished like any other reply.
    request.setTransferTimeout(30000);
    request.setRawHeader(
        "User-Agent",
        core::format(QStringLiteral("%@;ios;%@"), AlwaysOnSettings::serviceUser(), platform::Bundle::buildVersion())
            .toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Registration logs in with the service's own credential, and any other address with the
    // account's "username@server" and password. The choice compares whole strings, so the register
    // address must be put together exactly as alwaysOnRegisterAccount does it; a differing
    // spelling would send the account's login instead.
    const QByteArray credential = address == AlwaysOnSettings::serverUrl() + kRegisterPath
        ? webapi::WebApiHelper::basicCredential(AlwaysOnSettings::serviceUser(), AlwaysOnSettings::servicePassword())
        : webapi::WebApiHelper::basicCredential(core::format(QStringLiteral("%@@%@"),
                                                             text(accountDict.value(QStringLiteral("username"))),
                                                             text(accountDict.value(QStringLiteral("server")))),
                                                text(accountDict.value(QStringLiteral("password"))));
    request.setRawHeader("Authorization", credential);
    // Redirects are followed only within the same scheme, host and port, which keeps the
    // Authorization header from travelling to another server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

// True means that the outcome goes through the delegate, not that the request was sent or
// succeeded: a refused address also returns true after reporting kRefused. False is returned when
// the internet is unreachable and a delegate has been told so; without a delegate the request is
// tried anyway.
bool AlwaysOnRequests::sendRequest(const QString& address, const QVariantMap& body)
{
    if (!internetReachable() && !delegate_.expired()) {
        report(kNoInternet);
        return false;
    }
    const QUrl url(address);
    if (!mayCarryPassword(url)) {
        LOGE("AlwaysOn request refused: credentials would travel unencrypted to %@", url.host());
        makeDescriptionForCode(kRefused, QString());
        return true;
    }
    if (!network)
        network = new QNetworkAccessManager(this);
    if (theConnection) {
        // Disconnecting comes before the abort because abort emits finished, which would otherwise
        // report the replaced request as a failure under the new request's method.
        theConnection->disconnect(this);
        theConnection->abort();
    }
    QNetworkReply* reply
        = network->post(requestWithAuthentication(address),
                        QJsonDocument(QJsonObject::fromVariantMap(body)).toJson(QJsonDocument::Compact));
    platform::capReply(reply);
    theConnection = reply;
    serverResponse.clear();
    // The body is gathered piece by piece here; finished picks up what is left. Capturing the
    // reply lets finished recognise one that is no longer current.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { serverResponse += reply->readAll(); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
    return true;
}

void AlwaysOnRequests::finished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != theConnection)
        return;
    // Cleared before the result is reported, so that a request started from within requestResult
    // does not abort this finished reply.
    theConnection.clear();
    const QVariant httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP status means that no answer arrived, for example after a timeout or a failed
    // connection. A reply over the size cap is treated the same way, and its partial body is not
    // parsed.
    if (!httpStatus.isValid() || platform::replyOverCap(reply)) {
        if (platform::replyOverCap(reply))
            LOGE("AON reply refused: %@", platform::replyError(reply));
        failed();
        return;
    }
    status = httpStatus.toInt();
    LOGI("AON status code: %d", status);
    serverResponse += reply->readAll();
    responseDescriptor();
}

// Reachability is checked again at this point, so a link lost during the transfer is reported as
// kNoInternet and not as kConnectionFailed.
void AlwaysOnRequests::failed()
{
    serverResponse.clear();
    if (!delegate_.expired())
        report(internetReachable() ? kConnectionFailed : kNoInternet);
}

void AlwaysOnRequests::responseDescriptor()
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(serverResponse, &error);
    // A body that is not a JSON object leaves the HTTP status as the result: an HTML page with
    // status 403 gives 403. Even a 200 with an empty body gives 200 and is logged as an error,
    // since success is 0.
    if (!document.isObject()) {
        makeDescriptionForCode(internetReachable() ? status : kNoInternet, QString());
        return;
    }
    const QJsonObject reply = document.object();
    // The mere presence of "error" decides, whatever the HTTP status. If its value is null or not
    // an object, no code is found and the result is kErrorWithoutCode.
    if (reply.contains(QStringLiteral("error"))) {
        const QJsonObject failure = reply.value(QStringLiteral("error")).toObject();
        const QJsonValue code = failure.value(QStringLiteral("code"));
        const QString message = failure.value(QStringLiteral("message")).toString();
        if (!code.isDouble()) {
            LOGE("AlwaysOn status: error reply without a code: %@", message);
            makeDescriptionForCode(kErrorWithoutCode, message);
            return;
        }
        makeDescriptionForCode(code.toInt(), message);
        return;
    }
    // Stored before the report, so the delegate already finds the new "callerID" in the account. A
    // reply without "result" stores an invalid value.
    if (method == Register && account_)
        account_->setValueForKey(reply.value(QStringLiteral("result")).toVariant(), QStringLiteral("callerID"));
    makeDescriptionForCode(0, QString());
}

// The text built here goes to the log alone; the delegate gets the bare code. A code without a
// text of its own is described by the server's message, else by the raw body, else by the general
// hint. For example, code 403 with the message "blocked" logs "AlwaysOn status:blocked".
void AlwaysOnRequests::makeDescriptionForCode(int code, const QString& reason)
{
    const QString name = displayName(method);
    QString message;
    switch (code) {
    case 0:
        LOGI("AlwaysOn status: %@ finished succes", name);
        message = QStringLiteral("AlwaysOn status: Ok");
        break;
    case kNoInternet:
        LOGI("AlwaysOn status: can't connect to internet. %@ didn't done.", name);
        message = QStringLiteral("AlwaysOn status: can't connect to internet");
        break;
    case 400: LOGE("AlwaysOn status: missing or incorect data."); break;
    case 403: LOGE("AlwaysOn status: forbidden."); break;
    case 500: LOGE("AlwaysOn status: internal server error."); break;
    default: break;
    }
    if (message.isEmpty())
        message = !serverResponse.isEmpty()
            ? QStringLiteral("AlwaysOn status:") + (reason.isEmpty() ? QString::fromUtf8(serverResponse) : reason)
            : QStringLiteral("AlwaysOn status: unrecognized error. Check if the server is enabled and if account is "
                             "register on it.");
    if (code != 0 && code != kNoInternet)
        LOGE("AlwaysOn status: %@ finished with error: %@", name, message);
    report(code);
}

void AlwaysOnRequests::report(int code)
{
    // The lock keeps the delegate alive during the call; if it is already gone, the result is
    // dropped.
    if (const auto delegate = delegate_.lock())
        delegate->requestResult(code, method, account_);
}

} // namespace connectivity
