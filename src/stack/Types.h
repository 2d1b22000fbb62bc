#pragma once
// Configuration records and event records of the stack layer. The records carry every field the
// SIP engine sets; fields marked "media" are read by the media half of the layer.
#include "stack/MediaTypes.h"
#include "stack/SoundTypes.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

namespace stack {

using HeaderList = QList<QPair<QString, QString>>;

// Value of the first header of that name (case-insensitive), or an empty string.
QString headerValue(const HeaderList& headers, const QString& name);

enum class TransportType { Udp = 1, Tcp = 2, Tls = 3 };
QString transportName(TransportType type);

// Reliable provisional answers (100rel) on an account's INVITEs.
enum class PrackUse { Off = 0, Require = 1, Supported = 2 };

// What signalling counts as secure enough for SDES keys: a TLS hop, or a sips request URI too.
enum class SecureSignalling { Any = 0, TlsHop = 1, SipsUri = 2 };

// Endpoint::destroy: whether unregistrations and final requests go out, and whether to wait for
// their answers.
enum class DestroyMode { AwaitUnregistrations = -1, SendUnregistrations = 1, Offline = 3 };

enum class RegistrationAction { Unregister = 0, Renew = 1 };

struct TimerConfig {
    int t1Ms = 500;
    int t2Ms = 4000;
    int t4Ms = 5000;
    // Our own limit on a client transaction waiting for its final answer (an INVITE: for any
    // answer, as ringing may last longer).
    int transactionTimeoutMs = 32000;
    // How long a TCP/TLS connection may take to open; 0: belle-sip's own.
    int connectTimeoutMs = 0;
};

struct EndpointConfig {
    QString userAgent = QStringLiteral("Softphone");
    bool useSystemNameServers = true; // false: only nameServers
    QStringList nameServers; // at most 4
    bool dnsSrv = false;
    QStringList stunServers; // at most 8; media
    TimerConfig timers;
    bool rport = false;
    // belle-sip's NAT helper: automatic Contacts carry the address the peers report in Via
    // (received/rport); needs rport.
    bool natHelper = false;
    // A request that matches no account goes to the default account instead of a 404.
    bool incomingToDefaultAccount = false;
    bool forceLooseRoute = false;
    bool compactForm = false;
    bool unsolicitedMwi = false;
    int maxAccounts = 8;
    int maxCalls = 4; // call ids 0..maxCalls-1
    // REGISTER From-tag marker "ataga%02d"; 0 is off.
    int registerTagMarkerVersion = 0;
    QStringList allow{QStringLiteral("INVITE"),    QStringLiteral("ACK"),     QStringLiteral("CANCEL"),
                      QStringLiteral("BYE"),       QStringLiteral("OPTIONS"), QStringLiteral("NOTIFY"),
                      QStringLiteral("SUBSCRIBE"), QStringLiteral("REFER"),   QStringLiteral("INFO"),
                      QStringLiteral("UPDATE")};
    QStringList accept{QStringLiteral("application/sdp")};
    // media
    int clockRate = 48000;
    int sndClockRate = 48000;
    int echoTailMs = -1;
    int echoOptions = 0;
    bool ice = false;
    int jbInit = -1, jbMinPre = 80, jbMaxPre = -1, jbMax = 400;
    // A call that should receive audio and got no RTP and no RTCP for this long is reported
    // (EndpointListener::onCallMediaInactive) and ended; 0: never.
    int mediaTimeoutMs = 30000;
    // Keep-alive packets while a call sends no audio (held, inactive); 0: none.
    int rtpKeepAliveMs = 5000;
    int rtpDscp = 46; // EF
    // An account without an RTP port of its own takes a random even port from this range.
    int rtpPortMin = 4000;
    int rtpPortMax = 65530;
    // media: the sound card's capture path, applied to the bridge the endpoint is given. The
    // echo canceller's tail is echoTailMs (200 ms when not above 0).
    EchoMode echoMode = EchoMode::Off;
    bool txNoiseReduction = false;
};

struct TransportConfig {
    int port = 0; // 0: any free port
    QString boundAddress; // empty: 127.0.0.1 is not assumed; the stack binds to all (0.0.0.0)
    QString publicAddress;
    int dscp = -1; // -1: stack default
    bool verifyServer = true;
    bool verifyHostName = true;
    QString rootCaFile; // TLS: the certificates the server's is checked against
    QString certificateFile; // TLS: our own certificate and key (server side)
    QString keyFile;
};

struct TransportInfo {
    int id = -1;
    TransportType type = TransportType::Udp;
    QString address;
    int port = 0;
    QString publicAddress; // "host" or "host:port" put in our Contacts; empty: the local one
    int keepAliveSec = 0; // the smallest non-zero keep-alive of the accounts on it; 0: none
};

struct Credential {
    QString realm = QStringLiteral("*"); // "*": the account's own domain only
    QString scheme = QStringLiteral("Digest");
    QString username;
    QString password;
};

struct AccountConfig {
    QString id; // "sip:user@domain", may carry a display name
    QString registrarUri; // empty: the account does not register
    QList<Credential> credentials;
    // Realms whose challenges are answered; empty: the id's domain, the registrar's host and the
    // proxies' hosts.
    QStringList authRealms;
    QStringList proxies; // routes, first one is the next hop; at most 8
    int regTimeoutSec = 300;
    int regDelayBeforeRefreshSec = 5;
    int regRetryIntervalSec = 0; // 0: no automatic retry after a failure
    int keepAliveSec = 15;
    bool registerOnAdd = false;
    QString registerFromTag; // empty: a fresh tag; every REGISTER of the account reuses it
    QString contactParams; // appended to the Contact of REGISTER and every request, ";a=b;c"
    QString contactUriParams;
    HeaderList registerHeaders;
    // When the registrar reports another address for us (Via received/rport of the 200): 1
    // unregisters the old Contact and then registers the new one, 2 registers the new one only.
    bool allowContactRewrite = true;
    int contactRewriteMethod = 1;
    // Kept for the engine; belle-sip writes the Via sent-by itself when a request goes out, so
    // the Via is not rewritten: with rport on, the registrar answers the address it saw.
    bool allowViaRewrite = false;
    bool publishEnabled = false;
    bool mwiEnabled = false;
    int mwiExpiresSec = 3600;
    // The mailbox the message-summary subscription goes to; empty: the account's own address.
    QString mwiUri;
    // media
    PrackUse prack = PrackUse::Off;
    SrtpPolicy useSrtp = SrtpPolicy::Disabled; // SDES
    // What signalling SDES keys need: Any (no requirement) puts them in the SDP of every
    // transport; TlsHop and SipsUri keep them out where the INVITE does not travel so.
    SecureSignalling srtpSecureSignaling = SecureSignalling::Any;
    // DTLS-SRTP, keyed by the call's media transport (the engine's hook gives its certificate);
    // Optional takes plain RTP from a peer without a fingerprint, Mandatory refuses it.
    SrtpPolicy useDtlsSrtp = SrtpPolicy::Disabled;
    bool ice = false;
    int iceMaxHostCandidates = 4;
    bool turn = false;
    QString turnServer;
    bool turnTcp = false;
    QString turnUsername, turnPassword, turnRealm;
    bool stun = true;
    // ICE offers and checks relayed candidates only (the host ones stay private).
    bool iceRelayOnly = false;
    int rtpPort = 0; // 0: a random even port of EndpointConfig's range; a taken one is drawn again
    // The address the account's calls bind their media sockets to and offer (a VPN's); empty:
    // the transport's.
    QString rtpAddress;
    // TLS: our client certificate (PEM) and its key, shown to servers that ask for one; both or
    // neither. A key password is never logged.
    QString tlsCertificateFile;
    QString tlsKeyFile;
    QString tlsKeyPassword;
};

struct RegistrationInfo {
    int statusCode = 0;
    QString reason;
    int expires = 0;
    int contactCount = 0;
    HeaderList headers; // of the answer, empty for a locally made failure
};

struct AccountInfo {
    int index = -1;
    QString id;
    bool isDefault = false;
    bool hasRegistration = false; // a registration client exists
    int statusCode = 0; // last registration answer
    QString reason;
    int expires = 0;
    int secondsToRefresh = -1;
    QString registerFromTag;
    QString contactToken; // the Contact URI parameter "acct" that finds this account
    QString contactAddress; // "host:port" the Contact carries after a rewrite, empty: the local one
};

// What an incoming request and a received MESSAGE both carry.
struct IncomingContent {
    QString from;
    QString to;
    QString contact;
    QString contentType;
    QByteArray body;
    QString callId;
    unsigned cseq = 0; // the CSeq number: with the Call-ID it names the request across retransmissions
    HeaderList headers;
    int account = -1;
    // "address:port" the request arrived from, as the socket saw it (IPv6 in brackets); empty
    // when unknown. Via and From are what the sender wrote; this is what the network proves.
    QString source;
    // The source is the account's server: the registrar or first proxy of its configuration
    // (numeric hosts), or the server that answered its last successful REGISTER.
    bool fromAccountServer = false;
};

// The identity the account's server asserts for the sender of a request that came from it: its
// first P-Asserted-Identity. Empty when the request came from elsewhere or the server gave none.
QString serverAssertedIdentity(const IncomingContent& request);

struct IncomingRequest : IncomingContent {
    QString method;
    QString requestUri;
    QString fromTag;
    QString toTag;
    QByteArray raw; // the whole request as text, body included
    bool inDialog = false;
};

struct IncomingMessage : IncomingContent {
    IncomingMessage() = default;
    explicit IncomingMessage(const IncomingRequest& request)
        : IncomingContent(request)
    {
    }
    // Not 0 when the sender waits for the listener's answer (Endpoint::answerMessage), given once
    // the message is kept: a 200 then means it is stored, not merely received.
    quint64 answerToken = 0;
};

// The final answer to a held MESSAGE, by its answer token.
struct MessageAnswer {
    quint64 token = 0;
    int code = 0;
};

enum class Delivery { Delivered, NotDelivered };

struct PagerRequest {
    int account = -1; // -1: the default account
    QString method = QStringLiteral("MESSAGE"); // or "INFO", "OPTIONS"
    QString to;
    QString from; // empty: the account's id
    QString contentType = QStringLiteral("text/plain");
    QByteArray body;
    QString callId; // empty: a fresh one
    unsigned cseq = 0; // 0: the stack's choice
    HeaderList headers;
    int timeoutMs = 5000;
    // Feature tags ("name=value" or "name") put on the account's Contact; without any, no Contact.
    QStringList contactTags;
};

struct PagerOutcome {
    Delivery delivery = Delivery::NotDelivered;
    int statusCode = 0;
    QString reason;
    QString callId;
    HeaderList headers; // of the final answer, empty when none arrived
};

struct PublishConfig {
    int account = -1;
    QString to; // empty: the account's own address
    QString event = QStringLiteral("presence");
    QString contentType = QStringLiteral("application/pidf+xml");
    QByteArray body;
    int expiresSec = 3600;
};

enum class PublishState { Published, Refreshed, Failed, Removed };

// Feature tags as Contact parameters: a name given twice keeps both, in order.
struct ContactParameter {
    QString name;
    QString value; // empty: a parameter without value
};
QList<ContactParameter> contactParametersOf(const QStringList& tags);

// Default refresh delay of a subscription: expires - 5 above 5 seconds, else expires.
int defaultRefreshDelay(int expiresSec);

struct SubscriptionConfig {
    int account = -1;
    QString to; // target, also the request URI
    QString event; // "presence", "presence.winfo", "message-summary"
    QString accept; // empty: the event's usual body type
    int expiresSec = 3600;
    HeaderList headers;
    // Seconds from a granted expiry to the next refresh.
    std::function<int(int expiresSec)> refreshDelay = defaultRefreshDelay;
};

enum class SubscriptionState { Sent, Accepted, Pending, Active, Terminated };

struct NotifyInfo {
    QString subscriptionState; // "active", "pending", "terminated"
    int expires = -1;
    QString reason;
    QString contentType;
    QByteArray body;
    HeaderList headers;
    QByteArray raw; // the whole NOTIFY as text, body included
};

} // namespace stack
