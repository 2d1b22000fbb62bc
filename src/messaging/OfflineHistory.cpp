/*
 * Fetches message, call and voicemail records from the history web service and hands them to the
 * local stores. A registration, a raw SIP event or the end of a call leads to a list request;
 * onFinished gathers pages, processRequestResponse turns their records into entries, and inject
 * stores these on the handler thread and moves the first and last ids. Requests go out on the
 * object's own thread, one list request at a time. The lock guards the state both threads share
 * and is released before a waiting action runs.
 */
#include "messaging/OfflineHistory.h"

#include "accounts/Keys.h"
#include "accounts/MemberProtocol.h"
#include "calling/Keys.h"
#include "core/Askable.h"
#include "core/IOLayerImpl.h"
#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "core/NotificationCenter.h"
#include "core/RunLoopingThread.h"
#include "core/Utils.h"
#include "messaging/FromToTransformer.h"
#include "messaging/Keys.h"
#include "messaging/SipSimpleMsgManager.h"
#include "platform/ReplyLimits.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipSmsSender.h"
#include "webapi/WebAPIBuildInfo.h"
#include "webapi/WebApiHelper.h"

#include <QAuthenticator>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSemaphore>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <limits>

namespace messaging {

namespace {

using Guard = std::lock_guard<std::mutex>;

const QString kLastIdKey = QStringLiteral("offlineHistory.lastId");
const QString kFirstIdKey = QStringLiteral("offlineHistory.firstId");
// The two moments at which runAction may start the waiting action: when a list reply has arrived,
// or when its records have been put into the store.
const QString kAfterServerResponse = QStringLiteral("afterServerResponse");
const QString kAfterInject = QStringLiteral("afterInject");
// The largest value stands for "no first id yet", so that std::min in advanceIds takes the first
// real id it meets.
constexpr qint64 kNoFirstId = std::numeric_limits<qint64>::max();
// The count runs across requests: four challenges get credentials, the fifth gets none and starts
// the count again.
constexpr int kAnsweredChallenges = 4;

// These values travel in the call rows under "callState"; injectRecentCalls tests the two outgoing
// ones again.
enum RecentCallState { Missed = 1, AnsweredIncoming = 2, AnsweredOutgoing = 0x102, FailedOutgoing = 0x110 };

QVariant defaultAccount() { return core::Askable::askForObject(accounts::kAccountsAccountsDef); }

QString compactJson(const QVariantMap& parameters)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(parameters)).toJson(QJsonDocument::Compact));
}

// The scheme is compared without regard to case, so "HTTPS" passes too. Both the request headers
// and the answer to a challenge go through this test.
bool mayCarryCredentials(const QUrl& url, bool plainHttp)
{
    return plainHttp || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

OfflineHistory::OfflineHistory()
    : first(kNoFirstId)
    , plainHttp(OPERATOR_WEBAPI_ALLOW_HTTP != 0)
    , timeoutMs(platform::kDefaultTransferTimeoutMs)
{
}

// The handler thread is told to quit and waited for before the members go away, because its queued
// work uses them.
OfflineHistory::~OfflineHistory()
{
    if (const auto engine = sip::SIP::getInstance())
        engine->infoCenter().removeDelegate(this);
    if (handler) {
        handler->setQuit(true);
        handler->stopLoop();
        handler->wait();
    }
    // The key is removed only if it still leads to this object, so a different instance registered
    // under it stays reachable.
    if (core::Askable::keyRegistered(sip::kOfflineHistoryMgrInstance)
        && core::as<OfflineHistory>(core::Askable::askForObject(sip::kOfflineHistoryMgrInstance)).get() == this)
        core::Askable::unregisterKey(sip::kOfflineHistoryMgrInstance);
}

void OfflineHistory::bootSetup(const QString&)
{
    auto& defaults = platform::UserDefaults::standard();
    {
        Guard guard(lock);
        last = defaults.integer(kLastIdKey);
        first = defaults.integer(kFirstIdKey);
        // saveIds writes 0 when no first id is known; here it turns back into the marker.
        if (first == 0)
            first = kNoFirstId;
    }
    layer = std::make_shared<core::IOLayerImpl>();
    layer->setSender(std::make_shared<sip::SipSmsSender>());
    // The network manager belongs to the thread that runs this setup, which is why
    // sendWebApiRequest moves calls from other threads over before it posts.
    network = new QNetworkAccessManager(this);
    connect(network, &QNetworkAccessManager::authenticationRequired, this,
            [this](QNetworkReply* reply, QAuthenticator* authenticator) {
                int count = 0;
                {
                    Guard guard(lock);
                    count = ++challenges;
                    if (challenges > kAnsweredChallenges)
                        challenges = 0;
                }
                const auto account = core::as<accounts::MemberProtocol>(defaultAccount());
                // Returning with the authenticator left unfilled makes Qt end the request with an
                // authentication error, which onFinished handles like other failures of a list
                // request.
                if (count > kAnsweredChallenges || !account || !mayCarryCredentials(reply->url(), plainHttp)) {
                    LOGW("History server challenge not answered: %@", core::loggableUrl(reply->url()));
                    return;
                }
                authenticator->setUser(account->username());
                authenticator->setPassword(account->password());
            });
    handler = std::make_unique<core::RunLoopingThread>(QStringLiteral("OfflineHistoryHandler"));
    handler->start();
    // Registered last, when layer, network and handler thread exist, so whoever finds the service
    // through the registry can use them.
    core::Askable::registerConstValue(core::ref(shared_from_this()), sip::kOfflineHistoryMgrInstance);
}

void OfflineHistory::bootBind(const QString&)
{
    // The store is held weakly: injectMessages locks it for each batch and reports the messages as
    // not added if it is gone.
    store = core::Askable::askFor(messaging::kMessageCenterMgr);
    if (!core::Askable::keyRegistered(calling::kRecentCallsMgr))
        LOGW("No call history: history call records stay on the server");
    if (store.expired())
        LOGE("No message store: history messages stay on the server");
}

void OfflineHistory::bootFinalize(const QString&)
{
    // A flag that is absent reads as false, so its kind of record is skipped. The flags are read
    // once here; a later change of the setting has no effect on this object.
    const QVariantMap flags = platform::UserDefaults::standard().dictionary(QStringLiteral("offlineHistory"));
    {
        Guard guard(lock);
        messagesOn = flags.value(QStringLiteral("messages")).toBool();
        callsOn = flags.value(QStringLiteral("calls")).toBool();
        voicemailsOn = flags.value(QStringLiteral("voicemails")).toBool();
    }
    // Subscribing is the last boot step, so that an event which starts a fetch finds the store and
    // the flags already in place.
    if (const auto engine = core::Askable::askFor(sip::kSipManagerInstance)) {
        for (const QString& category :
             {sip::kInfoCenterCategoryRawSIP, sip::kInfoCenterCategoryCallStates, sip::kInfoCenterCategoryAccountStates,
              sip::kInfoCenterCategoryDefaultAccountStates})
            engine->infoCenter().addDelegate(shared_from_this(), category);
    }
}

// Made in bootSetup and null before that, so users such as MessagesCenterModule may ask for it
// only from the bind step on.
std::shared_ptr<core::IOLayer> OfflineHistory::sipMessagesIOLayer() const { return layer; }

void OfflineHistory::setProjectHelper(std::shared_ptr<OfflineHistoryProjectHelperProtocol> value)
{
    Guard guard(lock);
    helper = value;
}

std::shared_ptr<OfflineHistoryProjectHelperProtocol> OfflineHistory::projectHelper() const
{
    Guard guard(lock);
    return helper;
}

qint64 OfflineHistory::lastId() const
{
    Guard guard(lock);
    return last;
}

qint64 OfflineHistory::firstId() const
{
    Guard guard(lock);
    return first;
}

bool OfflineHistory::requestPending() const
{
    Guard guard(lock);
    return pending;
}

// Connects engine events to fetches. A first registration fetches what was missed, a raw SIP event
// fetches outside calls, and a call puts fetching off until it has ended.
void OfflineHistory::updateState(const QString& state, const QString& category, const QVariantMap&)
{
    if (category == sip::kInfoCenterCategoryAccountStates || category == sip::kInfoCenterCategoryDefaultAccountStates) {
        if (state != QLatin1String("AccountStateRegisteredOnlyOneTime"))
            return;
        fetchOnMain();
        // Only the first registration of a run fetches.
        if (const auto engine = sip::SIP::getInstance()) {
            // Dropping the delegate and adding it back for two categories only is what ends the
            // account-state updates.
            engine->infoCenter().removeDelegate(this);
            engine->infoCenter().addDelegate(shared_from_this(), sip::kInfoCenterCategoryRawSIP);
            engine->infoCenter().addDelegate(shared_from_this(), sip::kInfoCenterCategoryCallStates);
        }
    } else if (category == sip::kInfoCenterCategoryCallStates) {
        if (state == QLatin1String("CallConnected")) {
            setUseNowSip(true);
        } else if (state == QLatin1String("CallDisconnected")) {
            // The mark is lifted before the fetch, since onFinished throws list replies away while
            // useNowSip() holds.
            setUseNowSip(false);
            fetchOnMain();
        }
    } else if (category == sip::kInfoCenterCategoryRawSIP) {
        if (state == QLatin1String("RawSIP_on_pager2_leave") && !useNowSip())
            fetchOnMain();
    }
}

// Queued, so it may be called from another thread and returns at once. The weak pointer lets the
// object go away before the call is delivered.
void OfflineHistory::fetchOnMain()
{
    const std::weak_ptr<OfflineHistory> weak = weak_from_this();
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (const auto self = weak.lock())
                self->getNewRecords();
        },
        Qt::QueuedConnection);
}

void OfflineHistory::getNewRecords() { sendWebApiRequest(GetList, {{QStringLiteral("lid"), lastId()}}); }

void OfflineHistory::getNewRecordsAndPerformAction(std::function<void()> work)
{
    // On the object's own thread the reply can only come through the event loop, so the action
    // below is in place before onFinished looks for it.
    getNewRecords();
    Guard guard(lock);
    action = std::move(work);
    actionMoment = kAfterServerResponse;
}

void OfflineHistory::getOlderRecordsForThreadOwner(const QString& party)
{
    const auto help = projectHelper();
    setGettingOlderMesages(true);
    {
        Guard guard(lock);
        olderParty = party;
    }
    // The server knows a peer by login. Without a helper to translate the address, its SIP URL is
    // sent instead.
    const QString login = help ? help->sipUriToLogin(party) : FromToTransformer::sipUrlOf(party);
    sendWebApiRequest(GetList, {{QStringLiteral("fid"), firstId()}, {QStringLiteral("rs"), login}});
}

void OfflineHistory::getOlderRecordsForThreadOwner(const ContactRef& contact, std::function<void()> work)
{
    if (!contact)
        return;
    {
        // Contact and action are set before the request starts, as injectMessages and runAction
        // pick them up once the records are in.
        Guard guard(lock);
        olderContact = contact;
        action = std::move(work);
        actionMoment = kAfterInject;
    }
    getOlderRecordsForThreadOwner(contact->encodedFromTo());
}

// Negative ids are dropped, and the rest goes out in groups of at most kPageRecords: one id more
// than that makes two requests. An empty list sends nothing.
void OfflineHistory::markAsRead(const QVariantList& ids)
{
    QVariantList real;
    for (const QVariant& id : ids)
        if (id.toLongLong() >= 0)
            real << id;
    for (qsizetype start = 0; start < real.size(); start += kPageRecords)
        sendWebApiRequest(SetRead, {{QStringLiteral("id"), real.mid(start, kPageRecords)}});
}

// Holds one party per kind, the latest replacing the one before. injectMessages reads the entry
// for "m" and removes it after one batch.
void OfflineHistory::alreadySeenType(const QString& kind, const QString& party)
{
    Guard guard(lock);
    seenParties.insert(kind, party);
}

// A party that has not been asked about counts as having more, so a first request for older
// records is not held back.
bool OfflineHistory::isMoreMessagesHistoryFor(const QString& party) const
{
    Guard guard(lock);
    return moreHistory.value(party, true);
}

// Sends a list or read-mark request from the object's own thread. While a list request is out, a
// further list request is dropped, and read marks are kept for onFinished to send.
void OfflineHistory::sendWebApiRequest(Kind kind, const QVariantMap& parameters)
{
    if (QThread::currentThread() != thread()) {
        const std::weak_ptr<OfflineHistory> weak = weak_from_this();
        QMetaObject::invokeMethod(
            this,
            [weak, kind, parameters] {
                if (const auto self = weak.lock())
                    self->sendWebApiRequest(kind, parameters);
            },
            Qt::QueuedConnection);
        return;
    }
    // Only requests for one party's older records carry "rs", so its presence tells onFinished
    // which sort of reply it has.
    const bool older = parameters.contains(QStringLiteral("rs"));
    {
        Guard guard(lock);
        if (pending) {
            // Read marks wait for the list request instead of being lost.
            if (kind == SetRead)
                pendingReads << parameters.value(QStringLiteral("id")).toList();
            return;
        }
        // Read marks go out whenever they are made; only list replies are of no use while live.
        if (kind == GetList && nowSip.load() && !olderPending.load())
            return;
        // Set under the same lock that tested it. Read marks leave it alone and so do not block a
        // list request.
        if (kind == GetList)
            pending = true;
    }
    if (kind == SetRead && parameters.value(QStringLiteral("id")).toList().isEmpty())
        return;
    // For last id 120, getNewRecords ends up here with "cm" as getList and "pm" as {"lid":120}.
    QVariantMap fields{{QStringLiteral("cm"), kind == GetList ? QStringLiteral("getList") : QStringLiteral("setRead")}};
    if (!parameters.isEmpty())
        fields.insert(QStringLiteral("pm"), compactJson(parameters));
    const QByteArray body = webapi::WebApiHelper::buildPostBody(fields).toUtf8();

    const QUrl url(platform::UserDefaults::standard()
                       .dictionary(QStringLiteral("offlineHistory"))
                       .value(QStringLiteral("methodUrl"))
                       .toString());
    if (!url.isValid() || url.scheme().isEmpty()) {
        LOGE("No history server address set (offlineHistory.methodUrl)");
        // No reply will come to clear the mark, so it is cleared here; otherwise later list
        // requests would be dropped and read marks kept waiting.
        Guard guard(lock);
        pending = false;
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    webapi::WebApiHelper::setupEMCDHeaders(request, false);
    const auto account = core::as<accounts::MemberProtocol>(defaultAccount());
    if (account && mayCarryCredentials(url, plainHttp))
        webapi::WebApiHelper::addAuthHeaders(request, account->username(), account->password());
    else if (account)
        LOGW("History server over plain HTTP: no credentials sent to %@", core::loggableUrl(url));
    LOGI("History request %@ to %@", fields.value(QStringLiteral("cm")), core::loggableUrl(url));
    // A server that never answers would leave the list request pending for good, and every later
    // list request and read mark with it.
    platform::limitRequest(request, timeoutMs);
    QNetworkReply* reply = network->post(request, body);
    platform::capReply(reply);
    const bool isList = kind == GetList;
    // Only a list reply is read and passed on; the reply to a read mark is just released. The
    // values are captured because the reply itself does not tell what was asked.
    connect(reply, &QNetworkReply::finished, this, [this, reply, isList, older] {
        reply->deleteLater();
        if (isList)
            onFinished(reply, reply->readAll(), older);
    });
}

// Takes one list reply, then either asks for a further page or hands what was gathered to
// processRequestResponse. Failed and empty replies to an older request still end it, so its
// waiting action runs.
void OfflineHistory::onFinished(QNetworkReply* reply, const QByteArray& body, bool older)
{
    QVariantList reads;
    {
        // The mark is cleared before markAsRead is called, otherwise the waiting marks would be
        // put straight back into pendingReads.
        Guard guard(lock);
        pending = false;
        reads.swap(pendingReads);
    }
    if (!reads.isEmpty())
        markAsRead(reads);
    if (reply->error() != QNetworkReply::NoError) {
        LOGE("History request to %@ failed: %@", core::loggableUrl(reply->url()),
             core::loggableText(platform::replyError(reply)));
        if (older)
            endOlderRequest();
        return;
    }
    if (useNowSip() && !gettingOlderMesages())
        return;
    const QVariantList records = recordsOf(body);
    qsizetype gatheredCount = 0;
    QString party;
    {
        Guard guard(lock);
        // A full page means there may be more; a shorter one is taken as the end of this party's
        // history.
        if (older)
            moreHistory.insert(olderParty, records.size() == kPageRecords);
        gathered += records;
        gatheredCount = gathered.size();
        party = olderParty;
    }
    runAction(kAfterServerResponse);
    if (gatheredCount == 0) {
        // Nothing came: whoever shows "Loading..." for older records must hear the end.
        if (older)
            endOlderRequest();
        Guard guard(lock);
        // No injection follows an empty result, so an action still waiting is dropped rather than
        // left to run with a later, unrelated batch.
        action = nullptr;
        return;
    }
    QVariantMap oldest;
    {
        Guard guard(lock);
        // The newest record comes first, so the last one gathered is the oldest.
        oldest = gathered.back().toMap();
    }
    // Another page is fetched only while the limit is not reached, the page was full and its
    // oldest record is still unread. If that record has id 500 and "new" 1, the next request
    // carries fid 500; with "new" 0 the gathering stops.
    if (gatheredCount < kMaxGathered && records.size() == kPageRecords
        && oldest.value(QStringLiteral("new")).toInt() == 1) {
        QVariantMap next{{QStringLiteral("fid"), oldest.value(QStringLiteral("id")).toLongLong()}};
        if (older)
            next.insert(QStringLiteral("rs"), projectHelper() ? projectHelper()->sipUriToLogin(party) : party);
        sendWebApiRequest(GetList, next);
        return;
    }
    processRequestResponse(!older);
}

// A body that is no JSON array gives an empty list. The id must convert to a number, so 17 and
// "17" both pass, because paging, read marks and the saved ids all depend on it.
QVariantList OfflineHistory::recordsOf(const QByteArray& body)
{
    QVariantList records;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!body.isEmpty() && !document.isArray())
        LOGW("History reply is no list of records (%d bytes), read as empty", int(body.size()));
    for (const QJsonValue& value : document.array()) {
        const QVariantMap record = value.toObject().toVariantMap();
        bool ok = false;
        record.value(QStringLiteral("id")).toLongLong(&ok);
        if (ok)
            records << record;
        else
            LOGW("History record without id skipped");
    }
    return records;
}

void OfflineHistory::endOlderRequest()
{
    setGettingOlderMesages(false);
    runAction(kAfterInject);
}

void OfflineHistory::runAction(const QString& moment)
{
    // The action is taken out under the lock and run after its release, so it runs once and may
    // itself call methods that take the lock or set a new action.
    std::function<void()> work;
    {
        Guard guard(lock);
        if (!action || actionMoment != moment)
            return;
        work = std::move(action);
        action = nullptr;
    }
    work();
}

// The text carries no zone and is read as UTC: "1970-01-02T00:00:00" gives 86400. Text in another
// form gives 0.
double OfflineHistory::instantOf(const QString& text) const
{
    QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    when.setTimeZone(QTimeZone::utc());
    return when.isValid() ? double(when.toSecsSinceEpoch()) : 0;
}

// Turns a call record into a row for the recents sink. Nothing comes back without a helper, or for
// an empty name the helper does not accept; such a record stays out of the handled ids.
std::optional<OfflineHistory::Entry> OfflineHistory::createRecentCall(const QVariantMap& record)
{
    const auto help = projectHelper();
    const QString dn = record.value(QStringLiteral("dn")).toString();
    if (!help || (dn.isEmpty() && !help->createObjectWithEmptyDisplayName()))
        return std::nullopt;
    const qint64 duration = record.value(QStringLiteral("cd")).toLongLong();
    const bool out = record.value(QStringLiteral("sb")).toString() == QLatin1String("out");
    // Direction and duration decide the state: a zero duration is a missed call coming in and a
    // failed one going out, other durations mean an answered call.
    int state = Missed;
    if (out)
        state = duration != 0 ? AnsweredOutgoing : FailedOutgoing;
    else if (duration != 0)
        state = AnsweredIncoming;
    const QString remote = help->sipUriForDict(record);
    if (!out) {
        Guard guard(lock);
        // Remembers the address under login and name, so that createMessage can find it for a
        // later record of the same peer without asking the helper.
        sipUriMatcher.insert(record.value(QStringLiteral("rs")).toString(), QVariantMap{{dn, remote}});
    }
    // The start time is the record's time less the duration: a time of 600 seconds with a duration
    // of 60 gives 540.
    QVariantMap row{
        {QStringLiteral("time"), instantOf(record.value(QStringLiteral("sdt")).toString()) - double(duration)},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("cost"), 0},
        {QStringLiteral("seen"), record.value(QStringLiteral("new")).toInt() == 0},
        {QStringLiteral("callState"), state},
        {QStringLiteral("mySipUri"), help->localSipUri()},
        {QStringLiteral("remoteSipUri"), remote}};
    return Entry{record.value(QStringLiteral("id")).toLongLong(), QStringLiteral("c"), row, dn,
                 record.value(QStringLiteral("rs")).toString()};
}

// Builds an incoming or outgoing message that already counts as sent. The server's id becomes its
// foreign key, and an outgoing one is marked confirmed at once.
std::optional<OfflineHistory::Entry> OfflineHistory::createMessage(const QVariantMap& record)
{
    const auto help = projectHelper();
    const QString dn = record.value(QStringLiteral("dn")).toString();
    if (!help || (dn.isEmpty() && !help->createObjectWithEmptyDisplayName()))
        return std::nullopt;
    const bool incoming = record.value(QStringLiteral("sb")).toString() == QLatin1String("in");
    const QString login = record.value(QStringLiteral("rs")).toString();
    auto sms = std::make_shared<SipSimpleSms>();
    sms->setTransportState(ssstrSent);
    sms->setConfirmed(!incoming);
    sms->setText(record.value(QStringLiteral("mb")).toString());
    sms->setTime(instantOf(record.value(QStringLiteral("sdt")).toString()));
    sms->setForeignKey(record.value(QStringLiteral("id")).toLongLong());
    sms->setSeen(record.value(QStringLiteral("new")).toInt() == 0);
    QString remote;
    {
        Guard guard(lock);
        // An address remembered for this login and name wins over the helper's answer, so messages
        // of one peer get the same address.
        remote = sipUriMatcher.value(login).value(dn).toString();
    }
    if (remote.isEmpty()) {
        remote = help->sipUriForDict(record);
        if (incoming) {
            Guard guard(lock);
            // Kept under the name without quotes; injectMessages may later put this key into the
            // address of an outgoing message to the same login.
            sipUriMatcher.insert(login, QVariantMap{{QString(dn).remove(QLatin1Char('"')), remote}});
        }
    }
    const QString local = help->localSipUri();
    sms->setType(incoming ? ssstIncomingSMS : ssstOutcomingSMS);
    sms->setFromWho(incoming ? remote : local);
    sms->setToWho(incoming ? local : remote);
    return Entry{sms->foreignKey(), QStringLiteral("m"), core::ref(sms), dn, login};
}

// Sorts the gathered records into a batch of messages, calls and voicemails and queues it for the
// handler thread. Taking the records by swap leaves the list empty for the next request.
void OfflineHistory::processRequestResponse(bool newRecords)
{
    QVariantList records;
    bool messages = false, calls = false, voicemails = false;
    {
        Guard guard(lock);
        records.swap(gathered);
        messages = messagesOn;
        calls = callsOn;
        voicemails = voicemailsOn;
    }
    Batch batch;
    batch.newRecords = newRecords;
    // The server sends the newest first.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        const QVariantMap record = it->toMap();
        const qint64 id = record.value(QStringLiteral("id")).toLongLong();
        const QString kind = record.value(QStringLiteral("s")).toString();
        batch.all << id;
        std::optional<Entry> entry;
        if (kind == QLatin1String("m") && messages)
            entry = createMessage(record);
        else if ((kind == QLatin1String("c") || kind == QLatin1String("f")) && calls)
            entry = createRecentCall(record);
        else if (kind == QLatin1String("v") && voicemails)
            entry = Entry{id, QStringLiteral("v"), record, {}, {}};
        if (!entry) {
            // Kinds this phone does not take are done with; a record that could not be read is not.
            const bool wanted = (kind == QLatin1String("m") && messages)
                || ((kind == QLatin1String("c") || kind == QLatin1String("f")) && calls);
            // Voicemail needs no mention in the test above, since a wanted one always has an
            // entry. Counting unwanted ids as handled keeps them from stopping the ids in
            // advanceIds.
            if (!wanted)
                batch.handled << id;
            continue;
        }
        (entry->kind == QLatin1String("m")       ? batch.messages
             : entry->kind == QLatin1String("c") ? batch.calls
                                                 : batch.voicemails)
            << *entry;
    }
    {
        // The helper is called with the lock held, so its answer must not come through a method
        // here that takes the lock: the mutex is not recursive. Names from the conversations
        // replace what the records left for the same login.
        Guard guard(lock);
        for (const QVariant& conversation :
             helper ? helper->getDisplayNamesFromConversationThreads() : QVariantList()) {
            const QVariantMap item = conversation.toMap();
            sipUriMatcher.insert(item.value(QStringLiteral("login")).toString(),
                                 item.value(QStringLiteral("dictionary")).toMap());
        }
    }
    // The batch is copied into the call, so the handler thread works on its own data. Batches are
    // handled in the order they were queued.
    const std::weak_ptr<OfflineHistory> weak = weak_from_this();
    QMetaObject::invokeMethod(
        handler->context(),
        [weak, batch] {
            if (const auto self = weak.lock())
                self->inject(batch);
        },
        Qt::QueuedConnection);
}

// Runs on the handler thread and collects the ids that are done with, for advanceIds at the end.
// Calls, messages and voicemails go in separately, so one kind failing does not keep the others
// out.
void OfflineHistory::inject(const Batch& batch)
{
    QList<qint64> stored = batch.handled;
    stored += injectRecentCalls(batch.calls);
    bool anyAdded = false;
    stored += injectMessages(batch.messages, &anyAdded);
    if (!batch.voicemails.isEmpty()) {
        QVariantList records;
        for (const Entry& entry : batch.voicemails) {
            records << entry.object;
            stored << entry.id;
        }
        // The notification is posted from the object's own thread, not from the handler thread.
        // The records are captured by value, as this method may have returned by then.
        QMetaObject::invokeMethod(
            this,
            [records] {
                core::NotificationCenter::defaultCenter().postNotificationName(
                    kVoicemailNotification, {}, {{QStringLiteral("voiceMails"), records}});
            },
            Qt::QueuedConnection);
    }
    // injectMessages returns early on an empty list without ending the older request, so a page of
    // calls alone has to end it here.
    if (batch.messages.isEmpty() && !batch.newRecords)
        endOlderRequest();
    advanceIds(batch, stored);
}

// Hands the calls over as one array and succeeds or fails as a whole: after a failure no id is
// returned or marked read, so advanceIds stops at these records.
QList<qint64> OfflineHistory::injectRecentCalls(const QList<Entry>& calls)
{
    if (calls.isEmpty())
        return {};
    const auto help = projectHelper();
    QVariantList rows;
    QList<qint64> ids;
    for (const Entry& entry : calls) {
        QVariantMap row = entry.object.toMap();
        const int state = row.value(QStringLiteral("callState")).toInt();
        const QString remote = row.value(QStringLiteral("remoteSipUri")).toString();
        // Only outgoing calls are looked at, and only if the helper reports equal names but
        // different logins for the own and the remote address.
        if ((state == AnsweredOutgoing || state == FailedOutgoing) && help
            && help->displayNameEqualButLoginNotFrom(row.value(QStringLiteral("mySipUri")).toString(), remote)) {
            Guard guard(lock);
            const QVariantMap known = sipUriMatcher.value(help->sipUriToLogin(remote));
            // A row without a better name keeps the one it came with rather than being lost.
            if (!known.isEmpty())
                row.insert(QStringLiteral("remoteSipUri"), known.first());
        }
        rows << row;
        ids << entry.id;
    }
    const auto recents = core::Askable::askFor<RecentCallsSinkProtocol>(calling::kRecentCallsMgr);
    if (!recents || !recents->addToRecentsFromArray(rows)) {
        LOGE("%d history call records could not be stored; they stay unread on the server", int(rows.size()));
        if (help)
            help->handleNotAddedObjects(rows, QStringLiteral("c"));
        return {};
    }
    QVariantList read;
    for (const qint64 id : ids)
        read << id;
    markAsRead(read);
    return ids;
}

// Stores a batch of messages, then finishes what waits on it: the seen party, an older request's
// action and flag, the notification and the read marks. Returns the ids that were stored.
QList<qint64> OfflineHistory::injectMessages(const QList<Entry>& messages, bool* anyAdded)
{
    *anyAdded = false;
    if (messages.isEmpty())
        return {};
    const auto help = projectHelper();
    const auto target = store.lock();
    QList<qint64> ids;
    QVariantList read, notAdded;
    SmsRef newest;
    QString seenParty;
    {
        Guard guard(lock);
        seenParty = seenParties.value(QStringLiteral("m"));
    }
    if (target) {
        // This lock covers the edits in the loop and is given up before addMessages. The object's
        // own lock is taken inside it, so code holding that one must not ask for the conversations
        // lock, or the two could deadlock.
        std::unique_lock listGuard(target->conversationsLock());
        QList<SmsRef> batch;
        for (const Entry& entry : messages) {
            const auto sms = core::as<SipSimpleSms>(entry.object);
            // A message from the party noted by alreadySeenType is stored as seen, and its id is
            // sent back as read further down.
            if (sms && !seenParty.isEmpty() && sms->fromWho() == seenParty)
                sms->setSeen(true);
            if (sms && sms->type() == ssstOutcomingSMS) {
                Guard guard(lock);
                const QVariantMap known = sipUriMatcher.value(entry.login);
                // The record's name inside the recipient address is replaced by the one known for
                // the login.
                if (!known.isEmpty() && !entry.dn.isEmpty())
                    sms->setToWho(sms->toWho().replace(entry.dn, known.firstKey()));
            }
            // A null is appended too, so that both lists keep the same positions for the loop
            // after the commit.
            batch << sms;
        }
        listGuard.unlock();
        // A page of history is one commit, not one per message.
        const QList<SmsRef> failed = target->addMessages(batch);
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const Entry& entry = messages.at(i);
            const SmsRef& sms = batch.at(i);
            if (!sms || failed.contains(sms)) {
                notAdded << entry.object;
                continue;
            }
            ids << entry.id;
            // Entries run from oldest to newest, so the last one stored remains here.
            newest = sms;
            if (sms->seen() && !seenParty.isEmpty() && sms->fromWho() == seenParty)
                read << entry.id;
        }
    } else {
        for (const Entry& entry : messages)
            notAdded << entry.object;
    }
    *anyAdded = !ids.isEmpty();
    ContactRef older;
    {
        Guard guard(lock);
        older = olderContact;
        seenParties.remove(QStringLiteral("m"));
    }
    if (target && older)
        target->fixConversation(older);
    runAction(kAfterInject);
    // One notification stands for the whole batch, and only if its newest message is not the
    // user's own. The flag for older records must still be up at this point, or a scroll back
    // through history would notify; it is cleared just below.
    if (target && newest && !gettingOlderMesages() && help && newest->fromWho() != help->localSipUri()) {
        target->messageNotifications(newest);
        target->notifyBadgeProvider();
    }
    setGettingOlderMesages(false);
    markAsRead(read);
    if (!notAdded.isEmpty()) {
        LOGE("%d history messages could not be stored; they stay on the server", int(notAdded.size()));
        if (help)
            help->handleNotAddedObjects(notAdded, QStringLiteral("m"));
    }
    return ids;
}

// Moves the saved ids over the unbroken run of stored records at either end. With 11, 12 and 13
// fetched and 12 not stored, last moves to 11 and first to 13 at the lowest. Only a batch of new
// records moves last.
void OfflineHistory::advanceIds(const Batch& batch, const QList<qint64>& stored)
{
    QList<qint64> ascending = batch.all;
    std::sort(ascending.begin(), ascending.end());
    {
        Guard guard(lock);
        // The ids move only past records that were kept: a record that failed is asked for again.
        if (batch.newRecords) {
            for (const qint64 id : ascending) {
                if (!stored.contains(id))
                    break;
                last = std::max(last, id);
            }
        }
        // Goes down from the newest id, so first likewise stops above the highest record that was
        // not kept.
        for (auto it = ascending.crbegin(); it != ascending.crend(); ++it) {
            if (!stored.contains(*it))
                break;
            first = std::min(first, *it);
        }
    }
    saveIds();
}

// The values are copied under the lock and written after its release. A missing first id is saved
// as 0, which bootSetup reads back as none.
void OfflineHistory::saveIds()
{
    qint64 lastValue = 0, firstValue = 0;
    {
        Guard guard(lock);
        lastValue = last;
        firstValue = first == kNoFirstId ? 0 : first;
    }
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(kLastIdKey, lastValue);
    defaults.setObject(kFirstIdKey, firstValue);
}

// Blocks until the injections queued before this call are done, by queueing a release behind them.
// It must not be called on the handler thread, which would then wait for work only it can run.
void OfflineHistory::waitForInjections()
{
    if (!handler)
        return;
    QSemaphore done;
    QMetaObject::invokeMethod(
        handler->context(), [&done] { done.release(); }, Qt::QueuedConnection);
    done.acquire();
}

} // namespace messaging
