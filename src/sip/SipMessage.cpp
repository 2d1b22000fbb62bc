/*
 * Builds one outgoing SIP request from the message's fields, hands it to the stack and tells the
 * delegate about each step. send() runs on the caller's thread and queues sendThread() on the
 * engine's core thread, where buildAndSend() checks every part before the stack sees it; the
 * answer comes back through onOutcome(). Failures and outcomes meet in finish(), which lets a
 * single final state through. Two locks are in play: mutex guards the fields for short reads and
 * writes, sendOrder keeps the Sent state ahead of the outcome.
 */
#include "sip/SipMessage.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/RunLoopingThread.h"
#include "core/Transform.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipAccountTable.h"
#include "stack/Endpoint.h"
#include "stack/SipAddress.h"

#include <QDateTime>

namespace sip {

namespace {

// May give null, so callers check it; the shared pointer keeps the engine alive while they use it.
std::shared_ptr<SIP> registeredEngine()
{
    auto engine = core::Askable::askFor(sip::kSipManagerInstance);
    if (!engine)
        LOGE("Askable not returning SIP instance");
    return engine;
}

QString statusText(stack::Status status) { return QString::number(int(status)); }

} // namespace

SipMessage::SipMessage() { LOGI("SipMessage init"); }

SipMessage::~SipMessage() { LOGI("SipMessage dealloc"); }

QString SipMessage::description() const
{
    return QStringLiteral("[SipMessage to %1]@0x%2").arg(destination()).arg(quintptr(this), 0, 16);
}

bool SipMessage::send()
{
    const auto engine = registeredEngine();
    // Null rather than an exception when no shared_ptr owns the message. The strong reference goes
    // into the queued call, so the message lives until sendThread() has run even if the caller
    // drops it.
    const auto self = weak_from_this().lock();
    if (!engine || !self) {
        if (!self)
            LOGE("SipMessage %@ is not shared, so it cannot wait for its answer", description());
        // Without a shared owner, forwardState() has nothing to pass to the delegate, so the error
        // is then only recorded in state().
        finish(kSipMessageError, 0, {});
        return false;
    }
    // Told before the work is queued, so it cannot come after the Sending state told on the core
    // thread.
    forwardState(kSipMessageWillSend);
    // The caller never waits for the network.
    QMetaObject::invokeMethod(
        engine->sipCoreThread()->context(), [self] { self->sendThread(); }, Qt::QueuedConnection);
    return true;
}

void SipMessage::forwardState(const QString& state)
{
    LOGI("forwardState %@ %@", description(), state);
    std::shared_ptr<SipMessageDelegateProtocol> target;
    {
        // The delegate is called after this lock is released: it may read state() or set a field,
        // and both take the same non-recursive mutex.
        QMutexLocker locker(&mutex);
        state_ = state;
        target = delegate_.lock();
    }
    if (auto self = weak_from_this().lock(); self && target)
        target->messageState(self, state);
}

void SipMessage::sendThread()
{
    forwardState(kSipMessageSending);
    if (const std::optional<QString> error = buildAndSend())
        fail(*error);
}

std::optional<QString> SipMessage::buildAndSend()
{
    const auto engine = registeredEngine();
    if (!engine)
        return QStringLiteral("Askable not returning SIP instance");
    // PJSIP wants a thread it did not create to be registered before that thread calls into it.
    SIP::registerThreadToPjsip();

    // -1 means that no account was chosen, and only then is the stack asked for its default. If it
    // has none either, index stays -1 and the check below refuses the message.
    int index = pjsipAccIndex();
    if (index == -1 && !engine->withEndpoint([&](stack::Endpoint& endpoint) {
            index = endpoint.defaultAccount();
            return stack::Status::Success;
        }))
        return QStringLiteral("SIP stack is not running");
    if (index == -1)
        return QStringLiteral("Invalid acc_index");
    const SipAccountTable* table = engine->accountTable();
    const std::optional<QVariantMap> settings = table ? table->getSetsForAccIndex(index) : std::nullopt;
    if (!settings)
        return QStringLiteral("Cant find settings for acc = %1").arg(index);
    const QString dest = destination();
    if (dest.isEmpty())
        return QStringLiteral("Can't find destination");
    // Counted in UTF-8 bytes, not characters: 128 Cyrillic letters make 256 bytes, one more than
    // the limit of 255.
    if (dest.toUtf8().size() > kMaxUriBytes)
        return QStringLiteral("destination of %1 bytes is longer than %2, refused")
            .arg(dest.toUtf8().size())
            .arg(kMaxUriBytes);
    const QString target = core::Transform::transform(dest, sip::kSipCoreUrlFull, *settings).toString();

    // The call's own Call-ID goes first, then a string in callid, then a fresh one. The type check
    // keeps a number or the null object from being turned into a text and used as an id.
    QString callId = callCallId();
    if (callId.isEmpty()) {
        const QVariant given = callid();
        callId = given.typeId() == QMetaType::QString ? given.toString() : QString();
    }
    if (callId.isEmpty())
        callId = SIP::fetchUniqueString();
    // Written back so that callid() gives the id the request carries, also when it was made here.
    setCallid(callId);

    const QByteArray text = body().toUtf8();
    if (text.size() > kMaxBodyBytes)
        return QStringLiteral("message body of %1 bytes is longer than %2, refused")
            .arg(text.size())
            .arg(kMaxBodyBytes);
    // An empty sender is allowed and goes to the stack as it is; only a given one has to parse.
    const QString sender = from();
    if (!sender.isEmpty() && (sender.toUtf8().size() > kMaxUriBytes || !stack::parseSipAddress(sender)))
        return QStringLiteral("sender is no SIP address of at most %1 bytes: %2").arg(kMaxUriBytes).arg(sender);
    // The transform makes a new text from the destination, so the length check above says nothing
    // about this one, which is what the request carries.
    if (target.toUtf8().size() > kMaxUriBytes || !stack::parseSipAddress(target))
        return QStringLiteral("destination %1 gives no SIP address of at most %2 bytes: '%3'")
            .arg(dest)
            .arg(kMaxUriBytes)
            .arg(target);

    stack::PagerRequest request;
    request.account = index;
    // Anything but the INFO type goes out as MESSAGE, an unknown method type included.
    request.method = methodType() == kSipMessageMethodInfo ? QStringLiteral("INFO") : QStringLiteral("MESSAGE");
    request.to = target;
    request.from = sender;
    request.body = text;
    request.callId = callId;
    request.timeoutMs = timeout();
    if (const QString id = imdnId(); !id.isEmpty() && request.method == QLatin1String("MESSAGE")) {
        // The peer's delivery notification names the message by this id.
        request.headers.append({QStringLiteral("NS"), QStringLiteral("imdn <urn:ietf:params:imdn>")});
        request.headers.append({QStringLiteral("imdn.Message-ID"), id});
        request.headers.append({QStringLiteral("DateTime"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
        request.headers.append({QStringLiteral("imdn.Disposition-Notification"), QStringLiteral("positive-delivery")});
    }
    // Weak, so a pending request does not keep the message alive: whoever wants the final state
    // has to hold the message until then.
    std::weak_ptr<SipMessage> token = weak_from_this();
    auto done = [token](const stack::PagerOutcome& outcome) {
        if (const auto message = token.lock())
            message->onOutcome(outcome);
        else
            LOGW("sipMessageCallback no sipMessage in token");
    };
    // Starts as a failure, so only a Success from sendRequest() leads to the Sent state.
    stack::Status status = stack::Status::InvalidOperation;
    {
        // The answer waits until Sent is told, so the states keep their order.
        QMutexLocker order(&sendOrder);
        if (!engine->withEndpoint(
                [&](stack::Endpoint& endpoint) { return status = endpoint.sendRequest(request, done); }))
            return QStringLiteral("SIP stack is not running");
        if (status != stack::Status::Success)
            return QStringLiteral("SendMESAGE %1 to %2 failed with status %3")
                .arg(request.method, target, statusText(status));
        forwardState(kSipMessageSent);
    }
    // Every request the stack took ends with one outcome: an answer, its time limit, or the end of
    // its transaction (a resend after a challenge runs on the transaction's own time-outs).
    return std::nullopt;
}

void SipMessage::onOutcome(const stack::PagerOutcome& outcome)
{
    {
        // Locked and released at once, just to wait until buildAndSend() has left its block.
        // finish() needs no such lock, as its own flag settles any race.
        QMutexLocker order(&sendOrder);
    }
    LOGI("got message confirmation %d %@ for %@", outcome.statusCode, outcome.reason, outcome.callId);
    finish(outcome.delivery == stack::Delivery::Delivered ? kSipMessageDelivered : kSipMessageNotDelivered,
           outcome.statusCode, outcome.reason);
}

void SipMessage::finish(const QString& state, int statusCode, const QString& reason)
{
    // The exchange is atomic: of two threads arriving together, one reads false and goes on, the
    // other reads true and stops. The flag is never set back, so a message object serves one
    // send().
    if (finished.exchange(true)) {
        LOGI("%@: %@ (%d) after its final state, ignored", description(), state, statusCode);
        return;
    }
    // Code and reason are stored before the state is told, so a delegate can read both from inside
    // its callback.
    lastStatusCode_.store(statusCode);
    write(lastMessage_, reason);
    forwardState(state);
}

void SipMessage::fail(const QString& error)
{
    LOGE("%@: %@", description(), error);
    // Passes the stored code and reason through unchanged, 0 and empty before any outcome; the
    // error text itself goes to the log only.
    finish(kSipMessageError, lastStatusCode(), lastMessage());
}

} // namespace sip
