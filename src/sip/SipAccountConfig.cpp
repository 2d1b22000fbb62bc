#include "sip/SipAccountConfig.h"

#include "accounts/MemberSecrets.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/Settings.h"
#include "sip/UrnUuid.h"
#include "stack/SipAddress.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <climits>

namespace sip {

namespace {

using settings::boolOf;
using settings::intOf;
using settings::stringOf;

constexpr int kMaxText = 255;
constexpr int kMaxProxies = 8;

QString str(const char* key) { return QString::fromLatin1(key); }

// A longer text is refused, not cut: a cut password or address would fail later with a less
// clear error, or reach another server. The value itself is never logged (it may be a secret).
bool fits(const char* what, const QString& value)
{
    if (value.size() <= kMaxText)
        return true;
    LOGE("setupAccCfg: %@ has %d characters, more than %d: the account is not configured", str(what), int(value.size()),
         kMaxText);
    return false;
}

// belle-sip mends some texts it cannot read (a URI cut at a blank): a URI never holds white space.
bool validSipUrl(const QString& text)
{
    if (!stack::parseSipAddress(text))
        return false;
    const qsizetype open = text.lastIndexOf(QLatin1Char('<'));
    const QString uri = open < 0 ? text.trimmed() : text.mid(open + 1, text.indexOf(QLatin1Char('>'), open) - open - 1);
    return stack::isSipUri(uri)
        && std::none_of(uri.begin(), uri.end(), [](QChar c) { return c.isSpace() || c < u' '; });
}

// A URI the stack takes: fits its buffer and is a SIP URL; argument names it in the log.
bool usableSipUrl(const char* what, const char* argument, const QString& uri)
{
    if (!fits(what, uri))
        return false;
    if (!validSipUrl(uri)) {
        LOGE("invalid SIP URL '%@' in %@ argument", uri, str(argument));
        return false;
    }
    return true;
}

// An even port, as RTP wants, with RTCP on the odd one above it.
int randomRtpPort(int low, int high) { return low + (int(QRandomGenerator::global()->bounded(high - low + 1)) & ~1); }

void logNoCounterpart(std::initializer_list<const char*> fields)
{
    for (const char* field : fields)
        LOGI("setupAccCfg: %@ has no counterpart in this stack, skipped", str(field));
}

// The account's outbound proxy becomes the first route.
void setupOutBoundProxy(stack::AccountConfig* cfg, const QVariantMap& sets)
{
    const bool wanted = boolOf(sets, str("useOutboundProxy"))
        || (SIP::checkTransportTcpOrTls(sets) && boolOf(sets, str("useOutboundInBG")));
    const QString server = stringOf(sets, str("outboundProxyServer")).trimmed();
    if (!wanted || server.isEmpty())
        return;
    const qint64 port = intOf(sets, str("outboundProxyPort"));
    const QString options = SIP::getOptionString(sets);
    cfg->proxies = {port > 0 ? QStringLiteral("sip:%1:%2%3").arg(server).arg(port).arg(options)
                             : QStringLiteral("sip:%1%2").arg(server, options)};
}

// The media transport: on the VPN interface's address whenever it has one ("useVpnIfActive"
// concerns the SIP transports only).
void setupRtpTransport(stack::AccountConfig* cfg, const QVariantMap& sets)
{
    cfg->rtpAddress = SIP::vpnAddress();
    if (!cfg->rtpAddress.isEmpty())
        LOGI("setupBoundAndPublicAddr boundAddr=%@", cfg->rtpAddress);
    cfg->rtpPort = intOf(sets, str("rtpPort")) != 0 ? randomRtpPort(4000, 65530) : 0;
    LOGI(" using %d", cfg->rtpPort);
}

// False when a piece is overlong; invalid pieces are left out.
bool addProxyList(stack::AccountConfig* cfg, const QVariantMap& sets)
{
    const QString list = stringOf(sets, str("proxyServer"));
    if (list.isEmpty())
        return true;
    const QString suffix = SIP::getOptionString(QVariantMap{{str("transportType"), sets.value(str("transportType"))}});
    const qint64 port = intOf(sets, str("port"));
    for (const QString& raw : list.split(QLatin1Char(','))) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty())
            continue;
        if (cfg->proxies.size() >= kMaxProxies) {
            LOGE("Error: too many proxy servers");
            break;
        }
        const QString proxy = QStringLiteral("sip:%1:%2;lr%3;hide").arg(piece).arg(port).arg(suffix);
        if (!fits("a proxy address", proxy))
            return false;
        if (!validSipUrl(proxy)) {
            LOGE("invalid SIP URL '%@' in proxy argument (%d)", proxy, stack::code(stack::Status::InvalidArgument));
            continue;
        }
        cfg->proxies.append(proxy);
    }
    return true;
}

// Static credentials only: dynamic ones and hashed passwords have no counterpart in the stack.
bool setupTurn(stack::AccountConfig* cfg, const QVariantMap& sets)
{
    cfg->turn = boolOf(sets, str("useTURN"));
    const QString server = stringOf(sets, str("turnServer"));
    if (!server.isEmpty()) {
        const qint64 port = intOf(sets, str("turnPort"));
        cfg->turnServer = port > 0 ? QStringLiteral("%1:%2").arg(server).arg(port) : server;
    }
    cfg->turnTcp = stringOf(sets, str("turnConnType")) == QLatin1String("tcp");
    if (stringOf(sets, str("turnCredType")) == QLatin1String("dynamic")) {
        logNoCounterpart({"dynamic TURN credentials"});
        return fits("the TURN server", cfg->turnServer);
    }
    const QString user = stringOf(sets, str("turnUsername"));
    const QString password = stringOf(sets, str("turnPassword"));
    if (!user.isEmpty() && !password.isEmpty()) {
        if (stringOf(sets, str("trunPasswdDataType")) == QLatin1String("hashed")) {
            // Sent as plain text it would be the wrong password; better none.
            logNoCounterpart({"hashed TURN password (the TURN credentials are left out)"});
        } else {
            cfg->turnUsername = user;
            cfg->turnPassword = password;
            cfg->turnRealm = stringOf(sets, str("turnRealm"));
        }
    }
    return fits("the TURN server", cfg->turnServer) && fits("the TURN user name", cfg->turnUsername)
        && fits("the TURN password", cfg->turnPassword) && fits("the TURN realm", cfg->turnRealm);
}

// Contact parameters for client-initiated connections; the stack's own handling stays off.
// Values that would break the Contact header are left out.
QString rfc5626Params(const QVariantMap& sets)
{
    if (!boolOf(sets, str("useRFC5626")))
        return {};
    QString params;
    // The accounts manager stores the number 1, an imported account may carry the text "1".
    const QVariant stored = sets.value(str("RFC5626RegId"));
    const bool whole = stored.typeId() == QMetaType::Int || stored.typeId() == QMetaType::LongLong
        || stored.typeId() == QMetaType::UInt || stored.typeId() == QMetaType::ULongLong;
    const QString regId = whole ? QString::number(stored.toLongLong()) : stringOf(sets, str("RFC5626RegId"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    if (!regId.isEmpty()) {
        if (digits.match(regId).hasMatch())
            params += QStringLiteral(";reg-id=") + regId;
        else
            LOGE("setupAccCfg: RFC5626RegId is not a number, left out");
    }
    const QString instance = stringOf(sets, str("RFC5626InstanceId"));
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{32}"));
    if (!instance.isEmpty()) {
        if (hex.match(instance).hasMatch())
            params += QStringLiteral(";+sip.instance=\"") + UrnUuid::formUrnUuidRFC5626(instance) + QLatin1Char('"');
        else
            LOGE("setupAccCfg: RFC5626InstanceId does not start with 32 hexadecimal digits, left out");
    }
    return params;
}

// An account without an expiry of its own registers for the settings' default: an expiry of 0
// would ask the registrar to remove the binding at every attempt.
int registrationExpiry(const QVariantMap& sets)
{
    const qint64 own = intOf(sets, str("expiryTime"));
    if (own > 0)
        return int(std::min<qint64>(own, INT_MAX));
    const qint64 fallback = platform::UserDefaults::standard().integer(str("expiryTime"));
    if (fallback > 0) {
        LOGI("setupAccCfg: expiryTime %lld is no expiry, the settings' %lld s apply", own, fallback);
        return int(std::min<qint64>(fallback, INT_MAX));
    }
    const int stackDefault = stack::AccountConfig().regTimeoutSec;
    LOGW("setupAccCfg: neither the account nor the settings give an expiry, %d s apply", stackDefault);
    return stackDefault;
}

} // namespace

bool SipAccountConfig::setupAccCfg(const QVariantMap& sets, stack::AccountConfig* cfg)
{
    SIP::registerThreadToPjsip();
    // The stack keeps its memory with the running endpoint: no endpoint, nothing to add to.
    const SIP* engine = SIP::getInstance();
    if (!engine || engine->transports().empty()) {
        LOGE("No pool");
        return false;
    }
    const QString authname = stringOf(sets, str("authname"));
    const QString userName = authname.isEmpty() ? stringOf(sets, str("username")) : authname;
    const QString password = stringOf(sets, str("password"));
    LOGI("setupAccCfg %@", accounts::secrets::describeMasked(sets));
    if (!fits("the user name", userName) || !fits("the password", password))
        return false;

    *cfg = stack::AccountConfig();
    setupOutBoundProxy(cfg, sets);
    if (!cfg->proxies.isEmpty() && !fits("the outbound proxy", cfg->proxies.first()))
        return false;
    logNoCounterpart({"vid_in_auto_show", "vid_out_auto_transmit", "vid_stream_rc_cfg", "vid_cap_dev (video devices)",
                      "vid_rend_dev"});
    setupRtpTransport(cfg, sets);
    cfg->prack = boolOf(sets, str("usePrack")) ? stack::PrackUse::Supported : stack::PrackUse::Off;
    logNoCounterpart({"use_timer (call refresh)"});

    cfg->id = core::Transform::transform(sets, sip::kSipCoreUrlFull3Nodp, sets).toString();
    if (!usableSipUrl("the local id", "local id", cfg->id))
        return false;
    // REGISTER takes the account's routes, as every other request of the account does.
    if (!setupRegUri(cfg, sets)) {
        LOGE("failed setupRegUri");
        return false;
    }

    stack::Credential credential;
    credential.username = userName;
    credential.password = password;
    cfg->credentials = {credential};
    cfg->registerOnAdd = false;

    cfg->publishEnabled = boolOf(sets, str("enablePresence"));
    logNoCounterpart({"publish_opt.queue_request"});
    const QString contactRewrite = stringOf(sets, str("allowContactRewrite"));
    cfg->allowContactRewrite = contactRewrite != QLatin1String("disabled");
    cfg->contactRewriteMethod = contactRewrite == QLatin1String("single register") ? 2 : 1;
    cfg->allowViaRewrite = boolOf(sets, str("allowViaRewrite"));
    LOGI("sip_connect, allow_contact_rewrite:%d allow_via_rewrite:%d", cfg->allowContactRewrite ? 1 : 0,
         cfg->allowViaRewrite ? 1 : 0);

    cfg->regTimeoutSec = registrationExpiry(sets);
    cfg->regDelayBeforeRefreshSec = 5;
    cfg->keepAliveSec = int(std::clamp<qint64>(intOf(sets, str("keepAlive")), 0, INT_MAX));
    cfg->regRetryIntervalSec = int(std::clamp<qint64>(intOf(sets, str("regRetryInterval")), 0, INT_MAX));

    if (!addProxyList(cfg, sets))
        return false;

    const qint64 srtp = intOf(sets, str("useSRTP"));
    cfg->useSrtp = srtp == 1 ? stack::SrtpPolicy::Optional
        : srtp == 2          ? stack::SrtpPolicy::Mandatory
                             : stack::SrtpPolicy::Disabled;
    cfg->srtpSecureSignaling = stack::SecureSignalling::Any;
    // DTLS-SRTP is keyed by the media transport the engine's hook gives, when it gives one; a
    // peer without it gets plain RTP unless SRTP is mandatory.
    cfg->useDtlsSrtp = srtp == 2 ? stack::SrtpPolicy::Mandatory : stack::SrtpPolicy::Optional;
    cfg->mwiEnabled = boolOf(sets, str("enableMwi"));
    // A voicemail address that is no SIP address costs the account its message-waiting only.
    if (cfg->mwiEnabled && !setupMwiUri(cfg, sets))
        cfg->mwiEnabled = false;
    cfg->ice = boolOf(sets, str("useICE"));
    cfg->iceMaxHostCandidates = 4;
    // NO turns STUN off for this account; YES leaves the stack's global STUN servers in use.
    cfg->stun = boolOf(sets, str("useStunServer"));
    logNoCounterpart(
        {"lock_codec", "ice_opt.aggressive", "ice_opt.controlled_agent_want_nom_timeout", "use_stream_ka"});

    cfg->rtpPort = randomRtpPort(4000, 65534);

    if (!setupTurn(cfg, sets))
        return false;
    cfg->contactParams = rfc5626Params(sets);
    return fits("the Contact parameters", cfg->contactParams);
}

bool SipAccountConfig::setupMwiUri(stack::AccountConfig* cfg, const QVariantMap& sets)
{
    // The voicemail box the operator names ("vmNumber", a number or a SIP address), else its
    // server: the account's own address would come back to this program through the registrar.
    const QString voicemail = stringOf(sets, str("vmNumber")).trimmed();
    const QString uri = voicemail.isEmpty()
        ? cfg->registrarUri
        : core::Transform::transform(voicemail, sip::kSipCoreUrlFullNodp, sets).toString();
    if (!usableSipUrl("the voicemail address", "voicemail address", uri))
        return false;
    cfg->mwiUri = uri;
    LOGI("message-waiting subscription to %@", uri);
    return true;
}

bool SipAccountConfig::setupRegUri(stack::AccountConfig* cfg, const QVariantMap& sets)
{
    SIP::registerThreadToPjsip();
    QVariantMap data = sets;
    data.insert(str("doNotAddHost"), true);
    const QString uri
        = core::Transform::transform(stringOf(sets, str("server")), sip::kSipCoreUrlFullNodp, data).toString();
    if (!usableSipUrl("the registrar", "registrar", uri))
        return false;
    cfg->registrarUri = uri;
    LOGI("registrar %@", uri);
    return true;
}

} // namespace sip
