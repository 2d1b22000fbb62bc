/*
 * Places calls through an access number by giving the dialler one tel address made of the access
 * number, an optional PIN and the target number, parted by commas. makeCall builds that address
 * with callThroughUrl, hands it to the platform composer and adds the number to the recent calls.
 * callThroughAction picks the route that CallMaker follows, from the network state and the
 * settings. Beside that, obtainCallerRid and setCallerRid exchange the caller id with a portal
 * over JSON, using the default account's credentials.
 */
#include "calling/CallThroughCallMaker.h"

#include "accounts/Keys.h"
#include "accounts/MemberProtocol.h"
#include "calling/CallingAlerts.h"
#include "calling/Keys.h"
#include "calling/ServiceHttp.h"
#include "calling/SipGate.h"
#include "core/Askable.h"
#include "core/CryptoHashes.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "platform/Composer.h"
#include "settings/DefaultsStore.h"
#include "settings/SettingsWrapper.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <atomic>

namespace calling {

const QString CallThroughCallMaker::accessNumberKey = QStringLiteral("callThrough.accessNumber");
// The PIN is kept as a secret of the defaults store, so it is read through pin() and not through
// setting().
const QString CallThroughCallMaker::pinKey = QStringLiteral("callThrough.accessNumberPIN");

namespace {

// Atomic, so that the flag can be set on another thread than the one that asks for a route.
std::atomic<bool> telephony{false};
std::shared_ptr<CallThroughCallMaker> single;

const QString kObtainedFlag = QStringLiteral("__obtainCallerRid");
const QString kAniKey = QStringLiteral("callThrough.ani_number");

QVariant setting(const QString& key) { return settings::SettingsWrapper::valueForKey(key); }
QString settingText(const char* key) { return setting(QLatin1String(key)).toString(); }

bool onlyDiallerCharacters(const QString& text, const char* pattern)
{
    return QRegularExpression(QLatin1String(pattern)).match(text).hasMatch();
}

std::shared_ptr<accounts::MemberProtocol> defaultAccount()
{
    return core::Askable::askFor<accounts::MemberProtocol>(accounts::kAccountsAccountsDef);
}

QString portalBase()
{
    return settings::SettingsWrapper::valueForKey(QStringLiteral("callThrough.portalCalleridUrlBase")).toString();
}

// Basic credentials of the account: its user name and the SHA-1 of its password.
void postToPortal(const QString& operation, const QByteArray& body, ServiceHttp::Done done)
{
    // The account is used without a check here, so callers must first make sure that a default
    // account exists and that portalBase() is not empty.
    const auto account = defaultAccount();
    QNetworkRequest request(QUrl(portalBase() + QStringLiteral("/json/syncreply/") + operation));
    const QByteArray credential
        = (account->username() + QLatin1Char(':') + core::CryptoHashes::hashSHA1(account->password())).toUtf8();
    request.setRawHeader("Authorization", "Basic " + credential.toBase64());
    request.setRawHeader("content-type", "application/json");
    ServiceHttp::send("POST", request, body, ServiceHttp::jsonTypes, std::move(done));
}

std::optional<QJsonObject> jsonObjectOf(const ServiceReply& reply, QString* error)
{
    if (!reply.ok) {
        *error = reply.error;
        return std::nullopt;
    }
    return CallThroughCallMaker::portalObjectOf(reply.body, error);
}

} // namespace

std::optional<QJsonObject> CallThroughCallMaker::portalObjectOf(const QByteArray& body, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Broken JSON gives the parser's own text; well-formed JSON of another kind, such as an array,
    // has no parse error and gives "not an object".
    if (!document.isObject()) {
        *error
            = parseError.error != QJsonParseError::NoError ? parseError.errorString() : QStringLiteral("not an object");
        return std::nullopt;
    }
    return document.object();
}

void CallThroughCallMaker::registerToAskable()
{
    single = std::make_shared<CallThroughCallMaker>();
    core::Askable::registerConstValue(single, core::kCallthInst);
    // The registry gets a raw pointer and the method's name as text, so renaming
    // shouldPinBeVisible means changing this string too.
    core::Askable::registerAsDirectSource(single.get(), QStringLiteral("shouldPinBeVisible"),
                                          calling::kCallThroughPINVisible);
}

void CallThroughCallMaker::unregisterFromAskable()
{
    // Both keys go before the instance is released, so the registry does not keep the direct
    // source's raw pointer after the object is gone.
    core::Askable::unregisterKey(calling::kCallThroughPINVisible);
    core::Askable::unregisterKey(core::kCallthInst);
    single.reset();
}

void CallThroughCallMaker::setSupportsTelephony(bool supported) { telephony = supported; }
bool CallThroughCallMaker::supportsTelephony() { return telephony; }

void CallThroughCallMaker::setPin(const QString& value)
{
    auto store = settings::DefaultsStore::standard();
    if (value.isEmpty())
        store->removeSecret(pinKey);
    else
        store->setSecret(pinKey, value);
}

QString CallThroughCallMaker::pin() { return settings::DefaultsStore::standard()->secret(pinKey).toString(); }

// With the generic setting off, separator ",,", access number "1.4822 123", PIN 55 and number
// "+48600", the space goes, type 1 is split off and the result is tel:4822123,,55,,0048600. A
// refusal gives nullopt; its text in failure is shown to the user and is empty where the reason is
// only logged.
std::optional<QUrl> CallThroughCallMaker::callThroughUrl(const QString& numberIn, QString* failure)
{
    const auto refuse = [failure](const QString& alert) -> std::optional<QUrl> {
        if (failure)
            *failure = alert;
        return std::nullopt;
    };
    QString number = numberIn;
    number.replace(QLatin1Char('+'), QLatin1String("00"));
    QString separator = settingText("callThrough.numberSeparator");
    if (separator.isEmpty())
        separator = QStringLiteral(",,");
    QString access = setting(accessNumberKey).toString();
    if (access.isEmpty() || access == QLatin1String("..."))
        return refuse(QStringLiteral("Set access number to make call-through connection."));
    access.remove(QLatin1Char(' '));
    access.remove(QLatin1Char('\t'));

    int authType = 0;
    // In generic mode the PIN type is a setting of its own and the access number is used whole.
    // Otherwise the type is the part before the first dot, and a number without a dot is dialled
    // without a PIN.
    if (setting(QStringLiteral("callThrough.generic")).toBool()) {
        authType = setting(QStringLiteral("callThrough.accessNumberAuthType")).toInt();
    } else if (access.contains(QLatin1Char('.'))) {
        const QString type = access.section(QLatin1Char('.'), 0, 0);
        access = access.section(QLatin1Char('.'), 1);
        if (type == QLatin1String("1"))
            authType = 1;
        else if (type != QLatin1String("0"))
            LOGE("wrong authorisation type");
    }
    QStringList parts{access};
    if (authType == 1) {
        const QString secret = pin();
        if (secret.isEmpty())
            return refuse(QStringLiteral("Set pin to make call-through connection."));
        parts.append(secret);
    } else if (authType != 0) {
        LOGE("Wrong callthrough auth type.");
        return refuse({});
    }
    parts.append(number);

    // The dialler gets nothing but dialling characters: no other scheme, host or parameter can
    // ride in on a setting or a number.
    if (!onlyDiallerCharacters(separator, "^,+$")) {
        LOGE("Call-through number separator holds other characters than \",\": nothing dialled");
        return refuse({});
    }
    for (const QString& part : parts) {
        if (!onlyDiallerCharacters(part, "^[0-9+*#]+$")) {
            LOGE("Call-through address part holds characters a dialler cannot dial: nothing dialled");
            return refuse({});
        }
    }
    QUrl url;
    url.setScheme(QStringLiteral("tel"));
    // DecodedMode takes the text literally, so a "#" in a part stays in the path as %23 and does
    // not begin a fragment.
    url.setPath(parts.join(separator), QUrl::DecodedMode);
    return url;
}

bool CallThroughCallMaker::performCallThroughCall(const QString& number)
{
    QString failure;
    const auto url = callThroughUrl(number, &failure);
    if (!url) {
        // An empty text means that the reason is already in the log, so no empty alert is shown.
        if (!failure.isEmpty())
            CallingAlerts::showError(QStringLiteral("Error"), failure);
        return false;
    }
    if (!platform::Composer::openUrl(*url)) {
        LOGE("The dialler did not take the call-through address");
        return false;
    }
    return true;
}

void CallThroughCallMaker::addNumberToRecentCalls(const QString& number)
{
    const auto recents = core::Askable::askFor(calling::kRecentCallsMgr);
    if (!recents)
        return;
    QString mine;
    // Without a default account the entry is still added, with an empty mySipUri.
    if (const QVariant account = core::Askable::askForObject(accounts::kAccountsAccountsDef);
        !core::isEmptyValue(account))
        mine = core::Transform::transform(account, calling::kSipCoreUrlUserDomain).toString();
    recents->addToRecents({{QStringLiteral("mySipUri"), mine},
                           {QStringLiteral("remoteSipUri"), number},
                           {QStringLiteral("callState"), 258},
                           {QStringLiteral("time"), QDateTime::currentDateTime()},
                           {QStringLiteral("duration"), 0}});
}

void CallThroughCallMaker::makeCall(const QString& number)
{
    performCallThroughCall(number);
    addNumberToRecentCalls(number);
}

int CallThroughCallMaker::callThroughAction() const
{
    // The offline setting answers for three cases: no default account, no known reachability and,
    // on a device with telephony, a network value other than 1 or 2.
    const auto offline = [] { return setting(QStringLiteral("callThrough.offline")).toInt(); };
    const auto account = defaultAccount();
    if (!account)
        return offline();
    const std::optional<int> network = SipGate::current()->reachability(account->uid());
    if (!network)
        return offline();
    // Without telephony the per-network settings are skipped, so call-through is not offered: 0
    // gives no route and another value gives SIP.
    if (!supportsTelephony())
        return *network == 0 ? CallThroughNone : CallThroughSipOnly;
    if (*network == 1)
        return setting(QStringLiteral("callThrough.wifi")).toInt();
    if (*network == 2)
        return setting(QStringLiteral("callThrough.3G")).toInt();
    return offline();
}

bool CallThroughCallMaker::shouldPinBeVisible() const
{
    // Reads the PIN type from the same two places as callThroughUrl: outside generic mode
    // "1.4822123" makes the PIN visible, while "0.4822123" and a number without a dot do not.
    if (setting(QStringLiteral("callThrough.generic")).toBool())
        return setting(QStringLiteral("callThrough.accessNumberAuthType")).toInt() == 1;
    const QString access = setting(accessNumberKey).toString();
    if (!access.contains(QLatin1Char('.')))
        return false;
    bool ok = false;
    return access.section(QLatin1Char('.'), 0, 0).trimmed().toInt(&ok) == 1 && ok;
}

void CallThroughCallMaker::obtainCallerRid()
{
    if (!defaultAccount())
        return;
    // The flag is set only after a good reply, so a failed request is tried again at the next
    // call. Once it is set, this method no longer overwrites the stored caller id.
    if (settings::DefaultsStore::standard()->value(kObtainedFlag).toBool()) {
        LOGI("obtainCallerRid already performed, skipping");
        return;
    }
    if (portalBase().isEmpty())
        return;
    postToPortal(QStringLiteral("client.callerid.get"), "{}", [](const ServiceReply& reply) {
        QString error;
        const auto object = jsonObjectOf(reply, &error);
        if (!object) {
            LOGE("Error in client.callerid.get: %@", error);
            return;
        }
        LOGI("client.callerid.get: %@", QString::fromUtf8(QJsonDocument(*object).toJson(QJsonDocument::Compact)));
        settings::SettingsWrapper::setValue(object->value(QStringLiteral("callerId")).toVariant(), kAniKey);
        settings::DefaultsStore::standard()->setValue(kObtainedFlag, true);
    });
}

void CallThroughCallMaker::setCallerRid()
{
    if (!defaultAccount() || portalBase().isEmpty())
        return;
    QString ani = setting(kAniKey).toString();
    // Quotes in the setting are dropped; QJsonDocument adds the ones that the JSON text needs.
    ani.remove(QLatin1Char('"'));
    const QByteArray body
        = QJsonDocument(QJsonObject{{QStringLiteral("callerId"), ani}}).toJson(QJsonDocument::Compact);
    postToPortal(QStringLiteral("client.callerid.set"), body, [](const ServiceReply& reply) {
        QString error;
        // The object is used just to tell success from failure: a reply that is ok but holds no
        // JSON object is logged as an error.
        if (const auto object = jsonObjectOf(reply, &error))
            LOGI("setCallerRid ok: %@", QString::fromUtf8(reply.body));
        else
            LOGE("Error in client.callerid.set: %@", error);
    });
}

} // namespace calling
