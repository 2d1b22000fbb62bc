/*
 * Tags outgoing one-to-one texts with an id and turns incoming items into receipts, confirmations
 * or stored messages. Going out, a text may be escaped and then gets a head made of prefix and
 * key. Coming in, ConfIDResponder answers an id item and leaves notes in the shared context, which
 * SipRawTextHandler reads when it stores the text, so the id has to be handled before its text.
 * ConfReciever decodes a returned receipt with the same prefix and base-36 code and marks the
 * stored message confirmed.
 */
#include "messaging/InBandIds.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"
#include "core/Value.h"
#include "messaging/FromToTransformer.h"
#include "messaging/Keys.h"
#include "messaging/SipSimpleMsgManager.h"
#include "platform/UserDefaults.h"

#include <QRandomGenerator>
#include <mutex>

namespace messaging {

namespace {

const QString kIdHead = QStringLiteral("~[ID:");
const QString kConfHead = QStringLiteral("~[CONF:");
const QString kPrefixKey = QStringLiteral("confPrefix");
// Set in the message's shared context when its sender escaped the text behind the id.
const QString kEscapedKey = QStringLiteral("escapedText");
// Eleven base-36 digits stay below 2^63.
constexpr qsizetype kMaxCodeDigits = 11;

// Held over both the read and the write in confirmationPrefix, so two first callers cannot each
// make a prefix of their own.
std::mutex prefixLock;

} // namespace

// Digits come out lowest first and are prepended: 71 gives 35 ("z"), then 1, hence "1z". Zero and
// negative values give "0".
QString base36(qint64 value)
{
    if (value <= 0)
        return QStringLiteral("0");
    QString digits;
    while (value > 0) {
        const int digit = int(value % 36);
        digits.prepend(QChar(digit < 10 ? '0' + digit : 'a' + digit - 10));
        value /= 36;
    }
    return digits;
}

// Undoes base36 from the left: "1z" is 1 * 36 + 35 = 71. The length check comes first so that the
// sum cannot overflow.
std::optional<qint64> fromBase36(const QString& code)
{
    if (code.isEmpty() || code.size() > kMaxCodeDigits)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : code) {
        int digit = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            digit = c.unicode() - 'a' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * 36 + digit;
    }
    return value;
}

QString confirmationPrefix()
{
    std::lock_guard guard(prefixLock);
    auto& defaults = platform::UserDefaults::standard();
    const QVariant stored = defaults.object(kPrefixKey);
    if (stored.isValid())
        return stored.toString();
    // Starting at 36, which is "10", the number has at least two digits, so left(2) gets a full
    // two-character prefix.
    const qint64 seed = 36 + qint64(QRandomGenerator::global()->bounded(quint32(0x7fffffff - 36)));
    const QString prefix = base36(seed).left(2);
    defaults.setObject(kPrefixKey, prefix);
    LOGI("No confirmation prefix detected, using new one: %@", prefix);
    return prefix;
}

// "a~b" becomes "a~~b"; SipRawTextHandler halves the tildes again, but only if the shared context
// says the text was escaped.
QVariant SipRawTextEscaper::processOut(const QVariant& message, QVariantMap&)
{
    return message.toString().replace(QLatin1Char('~'), QStringLiteral("~~"));
}

ConfIDGenerator::ConfIDGenerator()
    : prefix_(confirmationPrefix())
{
}

QVariant ConfIDGenerator::processOut(const QVariant& message, QVariantMap& context)
{
    bool ok = false;
    // The ok flag also catches a "pk" that is present but does not convert to a number.
    const qint64 key = context.value(QStringLiteral("pk")).toLongLong(&ok);
    if (!context.contains(QStringLiteral("pk")) || !ok)
        core::ProgrammingError::raise(QStringLiteral("Primary key is required!"));
    // Key 71 under prefix "k3" puts "~[ID:k31z]" in front of the text.
    return kIdHead + prefix_ + base36(key) + QLatin1Char(']') + message.toString();
}

bool ConfIDResponder::processIn(const QString& item, QVariantMap& context, core::IOLayer& layer)
{
    if (!item.startsWith(kIdHead))
        return false;
    const qsizetype close = item.indexOf(QLatin1Char(']'));
    // A head without "]" or with nothing inside, as in "~[ID:]", counts as handled: no receipt
    // goes out and the shared context stays unmarked.
    if (close < 0 || close == kIdHead.size()) {
        LOGW("SMS has ID prefix, but it is mallformed, will be not confirmed");
        return true;
    }
    const QString id = item.mid(kIdHead.size(), close - kIdHead.size());
    if (const auto shared = core::sharedDictOf(context.value(QStringLiteral("shrCtx")))) {
        shared->insert(kEscapedKey, true);
        // The same message sent again carries the same id, whatever its Call-ID.
        shared->insert(core::kInBandIdKey, id);
    }
    // The receipt goes back from the account the message arrived on.
    QVariantMap answer{{QStringLiteral("des"), context.value(QStringLiteral("from"))}};
    if (context.contains(QStringLiteral("pj_accId")))
        answer.insert(QStringLiteral("pj_accId_Str"), context.value(QStringLiteral("pj_accId")));
    layer.sendMessage(kConfHead + id + QLatin1Char(']'), answer);
    return true;
}

ConfReciever::ConfReciever()
    : prefix_(confirmationPrefix())
{
}

bool ConfReciever::processIn(const QString& item, QVariantMap& context, core::IOLayer&)
{
    if (!item.startsWith(kConfHead))
        return false;
    if (item.size() < 8) {
        LOGW("Confirmation malformed[1]: %@", item);
        return true;
    }
    // 7 is the length of kConfHead. For "~[CONF:k31z]" the rest is "k31z]"; its last character is
    // cut off whatever it is, leaving "k31z".
    const QString rest = item.mid(7);
    if (rest.size() <= 1) {
        LOGW("Confirmation malformed[2]: %@", item);
        return true;
    }
    processCode(rest.left(rest.size() - 1), context.value(QStringLiteral("from")).toString());
    return true;
}

void ConfReciever::processCode(const QString& code, const QString& fromAddress)
{
    // Ids under another prefix are dropped without a log line. With prefix "k3", "k31z" leaves
    // "1z", which is key 71.
    if (!prefix_.isEmpty() && !code.startsWith(prefix_))
        return;
    const std::optional<qint64> key = fromBase36(code.mid(prefix_.size()));
    if (!key) {
        LOGW("Confirmation code is not a message id: %@", code);
        return;
    }
    // The store is held weakly, so one that is gone or was not set ends in the same warning as an
    // unknown key.
    const auto store = provider.lock();
    const SmsRef sms = store ? store->smsByPrimKey(*key) : nullptr;
    if (!sms) {
        LOGW("Request of confirmation for non existing messge id: %d, ignored", *key);
        return;
    }
    // Anyone can send a MESSAGE: only the message's own recipient confirms it.
    if (sms->type() != ssstOutcomingSMS
        || FromToTransformer::matchKeyOf(sms->toWho()) != FromToTransformer::matchKeyOf(fromAddress)) {
        LOGW("Confirmation of message id: %d from another peer (%@), ignored", *key, fromAddress);
        return;
    }
    // Logged first: whoever sees the stored confirmation may look for this line.
    LOGI("Confirmed message id:%d", *key);
    sms->setConfirmed(true);
    store->update(sms);
}

bool SipRawTextHandler::processIn(const QString& item, QVariantMap& context, core::IOLayer& layer)
{
    // The transform builds the message from the context; text and arrival key are filled in below,
    // before the sink gets it.
    const auto sms
        = core::as<SipSimpleSms>(core::Transform::transform(context, messaging::kMessageCenterMsgInTransform));
    if (!sms) {
        LOGE("No incoming message transform, text dropped");
        return true;
    }
    const auto shared = core::sharedDictOf(context.value(QStringLiteral("shrCtx")));
    // The sender doubled every "~" behind its id; the text is stored as it was typed.
    QString text = item;
    if (shared && shared->value(kEscapedKey).toBool())
        text.replace(QStringLiteral("~~"), QStringLiteral("~"));
    sms->setText(text);
    // One MESSAGE may carry several texts (around an in-band item): each is an arrival of its own,
    // numbered within the request, so that only a retransmission of the whole request is dropped.
    int part = 0;
    if (shared) {
        part = shared->value(QStringLiteral("arrivalPart")).toInt();
        shared->insert(QStringLiteral("arrivalPart"), part + 1);
    }
    QString arrival = SipSimpleSms::arrivalKeyOf(
        sms->peerKey(), shared ? shared->value(core::kInBandIdKey).toString() : QString(),
        context.value(QStringLiteral("CallID")).toString(), context.value(QStringLiteral("CSeq")).toULongLong());
    // The first text keeps the plain key, the second gets "#1", the third "#2". An empty key stays
    // empty.
    if (!arrival.isEmpty() && part > 0)
        arrival += QStringLiteral("#%1").arg(part);
    sms->setArrivalKey(arrival);
    // A refused store is noted in the shared context, while the item itself still counts as
    // handled.
    const auto sink = layer.inSink();
    if (sink && !sink->ioStoreMessage(core::ref(sms)) && shared)
        shared->insert(core::kNotStoredKey, true);
    return true;
}

} // namespace messaging
