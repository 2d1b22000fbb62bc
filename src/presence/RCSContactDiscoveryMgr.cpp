/*
 * Finds the RCS capabilities of an address, from memory while a result is fresh and otherwise
 * through a SIP OPTIONS query. processRequest and isRCSClient lead to sendOptionsTo, which hands
 * the work to sendOPTIONSThread; the outcome comes back to onOutcome, which decodes it, keeps it
 * and serves the waiting request. addressKey ties these steps together, since results and waiting
 * requests are filed under the same normalised address. The lock guards both hashes and the
 * transport, and is released before a callback or delivery runs. Until setDatabase has given a
 * connection, requests are delayed.
 */
#include "presence/RCSContactDiscoveryMgr.h"

#include "core/AdaptiveExecutor.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/QueuedRequest.h"
#include "core/SQLiteHelper.h"
#include "platform/UserDefaults.h"
#include "presence/Keys.h"
#include "presence/RcsCapabilityTags.h"
#include "presence/RichCommunicationSuite.h"

#include <QDateTime>
#include <QUrl>

namespace presence {

namespace {

const QUrl kScheme(QStringLiteral("rcsOpt:"));

double now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// The address inside a From or To header value.
QString uriOfHeader(const QString& value)
{
    const qsizetype open = value.indexOf(QLatin1Char('<'));
    if (open >= 0) {
        const qsizetype close = value.indexOf(QLatin1Char('>'), open);
        // An opening bracket without a closing one yields an empty string, which onOutcome takes
        // as no usable From.
        return close < 0 ? QString() : value.mid(open + 1, close - open - 1).trimmed();
    }
    // Without brackets, what follows the first semicolon belongs to the header and not to the
    // address, as in sip:ann@host;tag=1.
    return value.section(QLatin1Char(';'), 0, 0).trimmed();
}

} // namespace

void RCSDiscoveryData::setCapability(qint64 bit, bool present)
{
    // Works on the bits given and leaves the others alone: clearing 8 in 40 leaves 32.
    rawPrivateData = present ? (rawPrivateData | bit) : (rawPrivateData & ~bit);
}

QString RCSDiscoveryData::description() const
{
    // The four values go in through one arg call, so a percent sign inside an address is not taken
    // for a place marker. The capability bits are printed in hexadecimal, 40 as 28.
    return QStringLiteral("[RCSDiscoveryData destURL:%1, accURL:%2 rawPrivateData:%3, discoveryTime:%4]")
        .arg(destURL, accURL, QString::number(rawPrivateData, 16),
             QDateTime::fromMSecsSinceEpoch(qint64(discoveryTime * 1000)).toString(Qt::ISODate));
}

RCSContactDiscoveryMgr::RCSContactDiscoveryMgr(RichCommunicationSuite* suite)
    : suite(suite)
{
    const double configured
        = platform::UserDefaults::standard().number(QStringLiteral("RCS.RCSContactDiscoveryMgr.validTime"));
    // A setting of zero or less would make results stale almost at once, so the default replaces
    // it.
    validTime = configured > 0 ? configured : defaultValidTime;
}

std::shared_ptr<RCSContactDiscoveryMgr> RCSContactDiscoveryMgr::create(RichCommunicationSuite* suite)
{
    // The constructor is private, so make_shared cannot reach it. The object needs a shared owner
    // before any query, because weak_from_this is what the callbacks hold.
    std::shared_ptr<RCSContactDiscoveryMgr> mgr(new RCSContactDiscoveryMgr(suite));
    core::Askable::registerConstValue(mgr, presence::kRcsDiscoveryInstance);
    core::AdaptiveExecutor::instance().registerRequestExecutor(mgr, kScheme);
    mgr->registered = true;
    return mgr;
}

RCSContactDiscoveryMgr::~RCSContactDiscoveryMgr() = default;

void RCSContactDiscoveryMgr::shutdown()
{
    if (!registered)
        return;
    // Cleared first, so a second call returns early and does not unregister keys that a newer
    // manager may have taken.
    registered = false;
    core::AdaptiveExecutor::instance().unregisterRequestExecutor(kScheme);
    core::Askable::unregisterKey(presence::kRcsDiscoveryInstance);
}

void RCSContactDiscoveryMgr::setTransport(Transport value)
{
    QMutexLocker locker(&lock);
    transport = std::move(value);
}

void RCSContactDiscoveryMgr::setDatabase(sqlite3* connection)
{
    db = connection;
    if (!db) {
        // Detaching the connection sends processRequest back to delaying its requests.
        ready = false;
        LOGV("DB not ready, delay execution");
        return;
    }
    // Nothing else makes the table: it is created before the first result is stored.
    if (!core::SQLiteHelper::doQuery(QStringLiteral("CREATE TABLE IF NOT EXISTS discovery (destURL TEXT, accURL TEXT, "
                                                    "rawPrivateData INTEGER, discoveryTime REAL)"),
                                     db))
        LOGE("the table discovery could not be created");
    // Set last, so a thread that sees the manager as ready also sees the connection assigned
    // above.
    ready = true;
}

QString RCSContactDiscoveryMgr::addressKey(const QString& address)
{
    // Traced for <sip:Ann@Host:5060;transport=tcp>: the brackets go, then the scheme, then the
    // parameters, leaving Ann@Host:5060; the port is cut and the host lowered, which gives
    // Ann@host. The user part keeps its case, because SIP compares it case-sensitively.
    QString text = address.trimmed();
    const qsizetype open = text.indexOf(QLatin1Char('<'));
    if (open >= 0)
        text = text.mid(open + 1).section(QLatin1Char('>'), 0, 0);
    for (const char* scheme : {"sips:", "sip:", "tel:"})
        if (text.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            text = text.mid(qsizetype(qstrlen(scheme)));
    text = text.section(QLatin1Char(';'), 0, 0);
    // The last @ separates the host, so an earlier one stays in the user part.
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    QString user = at < 0 ? QString() : text.left(at);
    QString host = at < 0 ? text : text.mid(at + 1);
    if (host.startsWith(QLatin1Char('['))) {
        // An IPv6 host contains colons itself, so it is cut at its closing bracket: [::1]:5060
        // becomes [::1].
        host = host.section(QLatin1Char(']'), 0, 0) + QLatin1Char(']');
    } else {
        host = host.section(QLatin1Char(':'), 0, 0);
    }
    host = host.toLower();
    // Text without an @ was handled as a host, so tel:+4912 ends up as the key +4912.
    return user.isEmpty() ? host : user + QLatin1Char('@') + host;
}

bool RCSContactDiscoveryMgr::isFresh(const RCSDiscoveryData& data) const
{
    // The limit is inclusive: a result from second 1000 with a valid time of 259200 is fresh up to
    // second 260200.
    return data.discoveryTime + validTime >= now();
}

std::optional<RCSDiscoveryData> RCSContactDiscoveryMgr::discoveredUser(const QString& address) const
{
    QMutexLocker locker(&lock);
    // Freshness is not checked here, so the caller may get a result that is past its valid time.
    const auto it = discoveredUsers.constFind(addressKey(address));
    if (it == discoveredUsers.constEnd())
        return std::nullopt;
    return *it;
}

int RCSContactDiscoveryMgr::pendingCount() const
{
    QMutexLocker locker(&lock);
    return int(requesSentByOptions.size());
}

void RCSContactDiscoveryMgr::processRequest(const std::shared_ptr<core::QueuedRequest>& request)
{
    if (!ready) {
        core::AdaptiveExecutor::instance().delayRequest(request);
        return;
    }
    const QString text = request->uid().toString();
    // Cuts at the first colon, so a scheme inside the address survives: rcsOpt:sip:ann@host gives
    // sip:ann@host.
    const QString address = text.mid(text.indexOf(QLatin1Char(':')) + 1);
    const QString key = addressKey(address);
    std::optional<RCSDiscoveryData> fresh;
    {
        // The request is filed before the query goes out, so even an outcome that arrives at once
        // finds it.
        QMutexLocker locker(&lock);
        const auto it = discoveredUsers.constFind(key);
        if (it != discoveredUsers.constEnd() && isFresh(*it))
            fresh = *it;
        else
            requesSentByOptions.insert(key, request);
    }
    if (fresh) {
        // Delivered after the lock is released: the mutex is not recursive, and a receiver that
        // called back into the manager would deadlock.
        request->deliver(QVariant::fromValue(*fresh));
        return;
    }
    // An account of -1 leaves the choice of the sending account to the transport's resolve
    // function.
    sendOptionsTo(address, -1);
}

bool RCSContactDiscoveryMgr::isRCSClient(const QString& address)
{
    if (!ready)
        return false;
    std::optional<RCSDiscoveryData> known;
    {
        QMutexLocker locker(&lock);
        const auto it = discoveredUsers.constFind(addressKey(address));
        if (it != discoveredUsers.constEnd())
            known = *it;
    }
    // Does not wait for the query: the return value comes from what was known on entry, even if
    // stale. A new address therefore gives false now, and a later call can use the answer.
    if (!known || !isFresh(*known))
        sendOptionsTo(address, -1);
    return known && known->rawPrivateData != 0;
}

void RCSContactDiscoveryMgr::sendOptionsTo(const QString& address, int account, const QString& callId)
{
    std::function<void(std::function<void()>)> post;
    {
        QMutexLocker locker(&lock);
        post = transport.post;
    }
    const std::weak_ptr<RCSContactDiscoveryMgr> weak = weak_from_this();
    auto work = [weak, address, account, callId] {
        if (const auto self = weak.lock())
            self->sendOPTIONSThread(address, account, callId);
    };
    // With no post function the work runs right here on the calling thread.
    if (post)
        post(std::move(work));
    else
        work();
}

void RCSContactDiscoveryMgr::sendOPTIONSThread(const QString& address, int account, const QString& callId)
{
    Transport t;
    {
        QMutexLocker locker(&lock);
        // The whole transport is copied, so resolve and send come from the same setTransport call
        // and both run without the lock.
        t = transport;
    }
    const auto query = t.resolve ? t.resolve(account, address) : std::nullopt;
    if (!query || !t.send) {
        LOGW("no account to ask %@ for its capabilities", address);
        return;
    }
    const QStringList tags = suite ? suite->obtainCapabilities(callId) : QStringList();
    stack::PagerRequest request;
    request.account = query->account;
    request.method = QStringLiteral("OPTIONS");
    request.to = query->target;
    request.from = query->from;
    request.callId = callId;
    request.body.clear();
    request.contactTags = tags;
    if (!tags.isEmpty())
        request.headers.append({QStringLiteral("Accept-Contact"), tags.join(QLatin1Char(','))});
    // Computed as in processRequest, so the outcome finds the request waiting under this key.
    const QString key = addressKey(address);
    const std::weak_ptr<RCSContactDiscoveryMgr> weak = weak_from_this();
    const Query sent = *query;
    if (!t.send(request, [weak, key, sent](const stack::PagerOutcome& outcome) {
            if (const auto self = weak.lock())
                self->onOutcome(key, sent, outcome);
        }))
        LOGE("sendOptions pjsip_endpt_send_request");
}

qint64 RCSContactDiscoveryMgr::decodeCapabilities(const QStringList& tags, bool video)
{
    qint64 bits = 0;
    for (const QString& text : tags) {
        bool known = false;
        for (const RcsCapabilityTag& tag : rcsCapabilityTags())
            if (tag.text == text) {
                // Texts must match a table entry exactly. File transfer over HTTP and mmtel give 8
                // + 32 = 40, and the video flag raises that to 104.
                bits |= tag.bit;
                known = true;
            }
        if (!known)
            LOGW("Unknown capability tag, ignored: %@", text);
    }
    // The video tag is the mmtel tag with a ";video" parameter of no value.
    if (video && (bits & RcsVoiceCall))
        bits |= RcsVideoCall;
    return bits;
}

void RCSContactDiscoveryMgr::onOutcome(const QString& key, const Query& query, const stack::PagerOutcome& outcome)
{
    RCSDiscoveryData data;
    data.destURL = key;
    data.accURL = addressKey(query.from);
    data.discoveryTime = now();
    // A 403 counts as an answer just like a 200. If its Contact holds no known tag, the result is
    // 0 bits, which is remembered, so the address is not queried again while that result is fresh.
    const bool answered = outcome.statusCode == 200 || outcome.statusCode == 403;
    if (answered) {
        const QString from = uriOfHeader(stack::headerValue(outcome.headers, QStringLiteral("From")));
        // The account address set from the query stays in place when the answer's From cannot be
        // read.
        if (!from.isEmpty())
            data.accURL = addressKey(from);
        bool video = false;
        const QStringList tags
            = contactTagTexts(stack::headerValue(outcome.headers, QStringLiteral("Contact")), &video);
        data.rawPrivateData = decodeCapabilities(tags, video);
        {
            QMutexLocker locker(&lock);
            discoveredUsers.insert(key, data);
        }
        store(data);
        LOGI("capabilities of %@: %@", key, data.description());
    } else {
        // An error answer, a time-out or a failed send: the asker hears "no RCS", nothing is kept.
        LOGI("capability query to %@ failed: %d %@", key, outcome.statusCode, outcome.reason);
    }
    // Reached on success and failure alike, so a waiting request is not left open; after a failure
    // the data still holds 0 bits.
    deliverPending(key, data);
}

void RCSContactDiscoveryMgr::store(const RCSDiscoveryData& data)
{
    if (!db)
        return;
    // The table has no unique key, so the earlier row for this pair of addresses is removed first;
    // otherwise each answer would add another.
    core::SQLiteHelper::removeData({{QStringLiteral("destURL"), data.destURL}, {QStringLiteral("accURL"), data.accURL}},
                                   QStringLiteral("discovery"), db);
    core::SQLiteHelper::storeData({{QStringLiteral("destURL"), data.destURL},
                                   {QStringLiteral("accURL"), data.accURL},
                                   {QStringLiteral("rawPrivateData"), data.rawPrivateData},
                                   {QStringLiteral("discoveryTime"), data.discoveryTime}},
                                  QStringLiteral("discovery"), db);
}

void RCSContactDiscoveryMgr::deliverPending(const QString& key, const RCSDiscoveryData& data)
{
    std::shared_ptr<core::QueuedRequest> pending;
    {
        QMutexLocker locker(&lock);
        // Taking the entry out under the lock means that two outcomes cannot deliver the same
        // request twice. The result is null when nobody waits, as after a query started by
        // isRCSClient.
        pending = requesSentByOptions.take(key);
    }
    if (pending)
        pending->deliver(QVariant::fromValue(data));
}

} // namespace presence
