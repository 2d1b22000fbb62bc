/*
 * Keeps the RCS tags this client announces and connects them to the SIP engine, the RCS database
 * and contact discovery. Tags sit in three sets: one for all times, one for inside a call and one
 * for outside; obtainCapabilities merges the first with whichever of the others fits the Call-ID.
 * create builds the parts and shutdown takes them down, while setupAndEnable adds the engine's
 * transport and the default tags. doRegister ties the suite to an endpoint by plain pointer, so
 * doUnregister has to run before that endpoint is destroyed.
 */
#include "presence/RichCommunicationSuite.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/RunLoopingThread.h"
#include "core/SQLiteHelper.h"
#include "presence/Keys.h"
#include "presence/RCSAutoCapAnalyzer.h"
#include "presence/RCSContactDiscoveryMgr.h"
#include "presence/RcsCapabilityTags.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/SIP.h"
#include "sip/SipCall.h"
#include "stack/Endpoint.h"

namespace presence {

namespace {

bool engineCallInProgress(const QString& callId)
{
    sip::SIP* engine = sip::SIP::getInstance();
    const auto bsh = engine ? engine->bsh() : nullptr;
    // No engine, no helper or an empty Call-ID counts as no call, which selects the tags for
    // outside a call.
    if (!bsh || callId.isEmpty())
        return false;
    for (const auto& call : bsh->activeSipCalls())
        if (call && call->callIdFromSip() == callId)
            return true;
    return false;
}

// Queries go out from the engine's accounts on "SipCoreThread".
RCSContactDiscoveryMgr::Transport engineTransport()
{
    RCSContactDiscoveryMgr::Transport t;
    t.post = [](std::function<void()> work) {
        // The engine is looked up in each function when it runs, so the transport does not hold on
        // to an engine pointer.
        sip::SIP* engine = sip::SIP::getInstance();
        if (engine && engine->sipCoreThread())
            QMetaObject::invokeMethod(engine->sipCoreThread()->context(), std::move(work), Qt::QueuedConnection);
    };
    t.resolve = [](int account, const QString& address) -> std::optional<RCSContactDiscoveryMgr::Query> {
        sip::SIP* engine = sip::SIP::getInstance();
        if (!engine)
            return std::nullopt;
        // A negative account means the endpoint's default one. If the endpoint cannot be reached,
        // index stays -1 and the query is given up below.
        if (account < 0) {
            int index = -1;
            engine->withEndpoint([&](stack::Endpoint& endpoint) {
                index = endpoint.defaultAccount();
                return stack::Status::Success;
            });
            account = index;
        }
        const auto settings = account >= 0 ? engine->getSetsForAccIndex(account) : std::nullopt;
        if (!settings)
            return std::nullopt;
        RCSContactDiscoveryMgr::Query query;
        query.account = account;
        query.from = QStringLiteral("sip:%1@%2")
                         .arg(settings->value(QStringLiteral("username")).toString(),
                              settings->value(QStringLiteral("server")).toString());
        // With a port setting of 5060 and no stream transport, ann@host becomes sip:ann@host and
        // then sip:ann@host:5060. Over TCP or TLS the port comes from TCP_port, and the account's
        // option string follows it.
        QString target = address.startsWith(QLatin1String("sip:")) ? address : QStringLiteral("sip:") + address;
        const bool stream = engine->checkTransportTcpOrTlsByAccIndex(account);
        const int port = settings->value(stream ? QStringLiteral("TCP_port") : QStringLiteral("port")).toInt();
        // An address that names its port keeps it.
        if (port > 0 && !RCSContactDiscoveryMgr::addressKey(address).contains(QLatin1Char(':'))
            && !address.section(QLatin1Char('@'), -1).contains(QLatin1Char(':')))
            target += QLatin1Char(':') + QString::number(port);
        if (stream)
            target += engine->getOptionStringByAccIndex(account);
        query.target = target;
        return query;
    };
    t.send = [](const stack::PagerRequest& request, std::function<void(const stack::PagerOutcome&)> done) {
        sip::SIP* engine = sip::SIP::getInstance();
        if (!engine)
            return false;
        const auto sent = engine->withEndpoint(
            [&](stack::Endpoint& endpoint) { return endpoint.sendRequest(request, std::move(done)); });
        // Succeeds when the endpoint was reached and it also accepted the request.
        return sent && stack::ok(*sent);
    };
    return t;
}

} // namespace

std::shared_ptr<RichCommunicationSuite> RichCommunicationSuite::create(const QString& databaseName)
{
    std::shared_ptr<RichCommunicationSuite> suite(new RichCommunicationSuite);
    suite->analyzer = std::make_unique<RCSAutoCapAnalyzer>(suite.get());
    suite->discoveryMgr = RCSContactDiscoveryMgr::create(suite.get());
    suite->db = core::SQLiteHelper::openDB(databaseName, true, true);
    if (!suite->db)
        core::ProgrammingError::raise(QStringLiteral("Can't access RCS database"));
    suite->discoveryMgr->setDatabase(suite->db);
    suite->callInProgress = &engineCallInProgress;
    // Registered after the analyzer, discovery manager and database are in place, so whoever finds
    // the suite by its key gets a complete one.
    core::Askable::registerConstValue(suite, presence::kRcsInstance);
    suite->registered = true;
    return suite;
}

std::shared_ptr<RichCommunicationSuite> RichCommunicationSuite::setupAndEnable()
{
    LOGI("Enabling RichCommunicationSuite");
    auto suite = create();
    // create leaves the transport empty, and a query would then end for lack of an account to send
    // from.
    suite->discoveryMgr->setTransport(engineTransport());
    if (sip::SIP* engine = sip::SIP::getInstance())
        engine->extModules().append(suite);
    suite->enableDefaults();
    return suite;
}

RichCommunicationSuite::~RichCommunicationSuite() { shutdown(); }

void RichCommunicationSuite::shutdown()
{
    // Lets the destructor call this again after an explicit shutdown without closing the database
    // twice.
    if (!registered)
        return;
    registered = false;
    core::Askable::unregisterKey(presence::kRcsInstance);
    discoveryMgr->shutdown();
    // The manager lets go of the connection before it is closed, because others may still share
    // the manager and it would go on writing results to it.
    discoveryMgr->setDatabase(nullptr);
    core::SQLiteHelper::closeDB(db);
    db = nullptr;
}

void RichCommunicationSuite::enableDefaults()
{
    const QString mmtel = rcsTagFor(RcsVoiceCall);
    const QString video = rcsTagFor(RcsVideoCall);
    // The rule is set in both directions, each tag naming the other. The 3 is 1 + 2, so it goes
    // into the inCall and notInCall sets and not into always.
    setRuleFor(mmtel, video, core::RuleRemoveDependency, 3);
    setRuleFor(video, mmtel, core::RuleRemoveDependency, 3);
    // Announced from the start; a later analyzer update switches off those whose check fails.
    for (qint64 bit : {RcsChatWithFileTransfer, RcsFileTransferHttp, RcsVoiceCall})
        setCapability(rcsTagFor(bit), true, 0);
}

void RichCommunicationSuite::setCapability(const QString& tag, bool enabled, int mode)
{
    QMutexLocker locker(&lock);
    // Here mode is a plain value, not a mask: 1 is inCall, 2 is notInCall, and anything else, even
    // 3, falls to always.
    core::RuledSet<QString>& set = mode == 1 ? inCall : mode == 2 ? notInCall : always;
    const QString name = mode == 1 ? QStringLiteral("inCallCap")
        : mode == 2                ? QStringLiteral("notInCallCap")
                                   : QStringLiteral("alwaysCap");
    LOGV("%@ '%@': %@", enabled ? QStringLiteral("Enabling") : QStringLiteral("Disabling"), name, tag);
    if (enabled)
        set.addObject(tag);
    else
        set.removeObject(tag);
}

void RichCommunicationSuite::setRuleFor(const QString& tag, const QString& dependency, int rule, int modes)
{
    QMutexLocker locker(&lock);
    // Here modes is a bit mask, unlike the mode of setCapability, so one call can reach both sets.
    if (modes & 1)
        inCall.addRuleFor(tag, dependency, rule);
    if (modes & 2)
        notInCall.addRuleFor(tag, dependency, rule);
}

void RichCommunicationSuite::setCallInProgress(std::function<bool(const QString&)> check)
{
    QMutexLocker locker(&lock);
    callInProgress = std::move(check);
}

void RichCommunicationSuite::doRegister(stack::Endpoint& endpoint)
{
    LOGV("RichCommunicationSuite sip::doRegister start");
    stack::Endpoint* running = &endpoint;
    RCSAutoCapAnalyzer::Probes probes;
    probes.audioCodecs = [running] { return running->hasAudioCodecs(); };
    // Calls carry no video yet.
    probes.videoCodecs = [] { return false; };
    analyzer->setProbes(probes);
    // A weak pointer keeps the endpoint's callback from prolonging the suite's life; once the
    // suite is gone the callback gives no tags.
    const std::weak_ptr<RichCommunicationSuite> weak = weak_from_this();
    endpoint.setOptionsFeatureTags([weak](const stack::IncomingRequest& request) {
        const auto self = weak.lock();
        return self ? self->obtainCapabilities(request.callId) : QStringList();
    });
    discoveryMgr->doRegister();
    LOGI("RichCommunicationSuite registered to sip");
}

void RichCommunicationSuite::doUnregister(stack::Endpoint& endpoint)
{
    discoveryMgr->doUnregister();
    endpoint.setOptionsFeatureTags(nullptr);
    // Drops the probe that points at the endpoint. Until the next doRegister, audio and video
    // count as unavailable.
    analyzer->setProbes({});
    LOGV("RichCommunicationSuite sip::doUnregister");
}

QStringList RichCommunicationSuite::obtainCapabilities(const QString& callId)
{
    // Must run before the lock is taken, since a due update ends in setCapability, which takes the
    // same lock.
    analyzer->requestUpdate();
    std::function<bool(const QString&)> check;
    {
        QMutexLocker locker(&lock);
        // Copied so that the check, which may go into the engine, runs without the lock.
        check = callInProgress;
    }
    const bool inProgress = !callId.isEmpty() && check && check(callId);
    QStringList tags;
    QMutexLocker locker(&lock);
    // The always set goes first, so when maxTags is reached the call-dependent tags are the ones
    // left out. Tags over 254 bytes in UTF-8 are skipped, and one present in both sets is listed
    // once.
    for (const auto* set : {&always, inProgress ? &inCall : &notInCall})
        for (const QString& tag : set->objects())
            if (tags.size() < maxTags && tag.toUtf8().size() <= 254 && !tags.contains(tag))
                tags << tag;
    return tags;
}

bool RichCommunicationSuite::isRCSClient(const QString& uri) { return discoveryMgr->isRCSClient(uri); }

QSet<QString> RichCommunicationSuite::alwaysCaps() const
{
    QMutexLocker locker(&lock);
    // Returned by value, so the caller can go through the tags after the lock is released while
    // other threads change the set.
    return always.objects();
}

QSet<QString> RichCommunicationSuite::inCallCaps() const
{
    QMutexLocker locker(&lock);
    return inCall.objects();
}

QSet<QString> RichCommunicationSuite::notInCallCaps() const
{
    QMutexLocker locker(&lock);
    return notInCall.objects();
}

} // namespace presence
