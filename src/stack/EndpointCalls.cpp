/*
 * Carries Endpoint's call operations from the caller to the stack's state in d, which belongs to
 * the stack's thread. Work goes as a lambda to d->loop, or to onCall when it acts on one call, and
 * that lambda works on the CallSlot it is given. Results come back through locals captured by
 * reference, so a lambda must have finished before its method returns. Those locals start with the
 * value a query gives when there is no such call or no media.
 */
#include "stack/CallHelpers.h"

#include "core/Log.h"
#include "stack/MediaEngine.h"

#include <QUrl>

namespace stack {

void Endpoint::setAudioBridge(AudioBridge* bridge)
{
    d->loop.tryCall([&] { d->attachBridge(bridge); });
}

void Endpoint::setAudioCodecs(const QList<CodecSpec>& codecs)
{
    // Assigning sets the optional even for an empty list, and that means no codec at all, not the
    // engine's whole table.
    d->loop.tryCall([&] { d->audioCodecs = codecs; });
}

QList<CodecSpec> Endpoint::audioCodecTable() const
{
    // The default table is the answer while no bridge is attached; with one, its engine's
    // available codecs replace it.
    QList<CodecSpec> table = defaultAudioCodecs();
    d->loop.tryCall([&] {
        if (d->bridge)
            table = d->bridge->engine().available(d->bridge->engine().codecTable());
    });
    return table;
}

bool Endpoint::hasAudioCodecs() const
{
    bool any = true;
    // An unset list stands for the engine's whole table and counts as having codecs. Only a list
    // that was set and is empty gives false.
    d->loop.tryCall([&] { any = !d->audioCodecs || !d->audioCodecs->isEmpty(); });
    return any;
}

void Endpoint::resetAudioCodecs()
{
    // Back to unset, so the engine's whole table applies again; assigning an empty list here would
    // turn audio off instead.
    d->loop.tryCall([&] { d->audioCodecs.reset(); });
}

void Endpoint::setConnectCallsToSoundDevice(bool connect)
{
    d->loop.tryCall([&] { d->connectCalls = connect; });
}

Status Endpoint::makeCall(const CallConfig& config, int* callId)
{
    Status result = Status::InvalidOperation;
    // startCall writes to a local so that callId may be null. The caller reads -1 when no id was
    // assigned.
    int id = -1;
    d->loop.callFor(result, [&] { result = d->startCall(config, &id); });
    if (callId)
        *callId = id;
    return result;
}

Status Endpoint::answerCall(int call, int code, const QString& reason, const HeaderList& headers)
{
    return onCall(d.get(), call, [&](CallSlot& c) { return d->answerIncoming(c, code, reason, headers); });
}

Status Endpoint::hangupCall(int call, int code, const QString& reason)
{
    return onCall(d.get(), call, [&](CallSlot& c) { return d->endCall(c, code, reason); });
}

void Endpoint::hangupAllCalls()
{
    d->loop.tryCall([&] {
        // The index is the call id, and both size and slot are looked up again on each pass
        // because endCall may change the table. A released slot is freed only after the current
        // stack event, so c->id can still be read for the log.
        for (int id = 0; id < int(d->calls.size()); ++id)
            if (CallSlot* c = d->call(id))
                if (!ok(d->endCall(*c, 0, {})))
                    LOGW("call %d: BYE or CANCEL did not go out", c->id);
    });
}

Status Endpoint::holdCall(int call)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        // Set before sendReinvite, as the re-INVITE asks for the wanted direction. If it fails or
        // is refused, the direction falls back.
        c.wanted = MediaDirection::SendOnly;
        return d->sendReinvite(c);
    });
}

Status Endpoint::resumeCall(int call)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        c.wanted = MediaDirection::SendRecv;
        return d->sendReinvite(c);
    });
}

Status Endpoint::refreshCall(int call)
{
    return onCall(d.get(), call, [&](CallSlot& c) { return d->reofferMedia(c); });
}

Status Endpoint::transferCall(int call, const QString& target)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        const QString to = bareAddress(target);
        // The parse only checks the target; the header is built from the text.
        if (!SipRef<belle_sip_uri_t>(belle_sip_uri_parse(to.toUtf8().constData())))
            return Status::InvalidRequestUri;
        // The angle brackets keep any URI parameters part of the URI instead of parameters of the
        // header. Success says nothing about the transfer's outcome, which the peer reports later
        // by NOTIFY.
        return d->sendInDialog(c, "REFER",
                               {{QStringLiteral("Refer-To"), QLatin1Char('<') + to + QLatin1Char('>')},
                                {QStringLiteral("Referred-By"), c.localUri}},
                               {}, {});
    });
}

Status Endpoint::transferCallReplaces(int call, int otherCall)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        CallSlot* other = d->call(otherCall);
        // The tags below come from the other call's dialog, so a call without one cannot be
        // replaced, nor can a call replace itself.
        if (!other || !other->dialog || other == &c)
            return Status::NotFound;
        // The tags are named from the side of the peer that will receive the Replaces: its own
        // tag, remote to us, is the to-tag. With Call-ID x, remote tag b2 and local tag a1 this
        // gives "x;to-tag=b2;from-tag=a1".
        const QString replaces = QStringLiteral("%1;to-tag=%2;from-tag=%3")
                                     .arg(other->callId, text(belle_sip_dialog_get_remote_tag(other->dialog)),
                                          text(belle_sip_dialog_get_local_tag(other->dialog)));
        // Replaces travels as a header inside the URI, so its separators must be escaped:
        // "x;to-tag=b2" becomes "x%3Bto-tag%3Db2".
        const QString target = bareAddress(other->remoteUri) + QStringLiteral("?Replaces=")
            + QString::fromLatin1(QUrl::toPercentEncoding(replaces));
        return d->sendInDialog(c, "REFER",
                               {{QStringLiteral("Refer-To"), QLatin1Char('<') + target + QLatin1Char('>')},
                                {QStringLiteral("Referred-By"), c.localUri}},
                               {}, {});
    });
}

Status Endpoint::sendCallInfo(int call, const QString& contentType, const QByteArray& body)
{
    return onCall(d.get(), call, [&](CallSlot& c) { return d->sendInDialog(c, "INFO", {}, contentType, body); });
}

Status Endpoint::sendDtmfInfo(int call, const QString& digits)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        // The whole string is checked before anything is queued: "12x" is refused without sending
        // 1 or 2. Lower-case a to d pass and are queued in upper case.
        for (QChar digit : digits) {
            if (!QStringLiteral("0123456789*#ABCD").contains(digit.toUpper()))
                return Status::InvalidArgument;
        }
        if (!c.dialog || belle_sip_dialog_get_state(c.dialog) != BELLE_SIP_DIALOG_CONFIRMED)
            return Status::InvalidOperation;
        c.infoDigits += digits.toUpper();
        // One DTMF INFO is in flight at a time, which keeps the digits in order. While one is out,
        // new digits only join the queue and wait for its answer.
        if (!c.dtmfInfoTx)
            d->sendNextDtmfInfo(c);
        return Status::Success;
    });
}

Status Endpoint::sendDtmf(int call, const QString& digits, DtmfMode mode)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        if (!c.media || !c.media->isRunning())
            return Status::InvalidOperation;
        return c.media->sendDtmf(digits, mode) ? Status::Success : Status::InvalidArgument;
    });
}

bool Endpoint::callInfo(int call, CallInfo* info) const
{
    bool found = false;
    d->loop.tryCall([&] {
        if (CallSlot* c = d->call(call)) {
            found = true;
            if (info)
                *info = d->infoOf(*c);
        }
    });
    return found;
}

Status Endpoint::setCallUserData(int call, std::shared_ptr<void> data)
{
    return onCall(d.get(), call, [&](CallSlot& c) {
        c.userData->set(std::move(data));
        return Status::Success;
    });
}

std::shared_ptr<void> Endpoint::callUserData(int call) const
{
    // Sharing the holder keeps it alive for the get() below, even if the call is released once the
    // lambda is done.
    std::shared_ptr<CallUserData> holder;
    d->loop.tryCall([&] {
        if (CallSlot* c = d->call(call))
            holder = c->userData;
    });
    return holder ? holder->get() : nullptr;
}

std::vector<int> Endpoint::calls() const
{
    std::vector<int> ids;
    d->loop.tryCall([&] {
        // Entries of released calls are null and skipped, so ids can have gaps, such as 0 and 2.
        for (auto& c : d->calls)
            if (c)
                ids.push_back(c->id);
    });
    return ids;
}

AudioBridge::PortId Endpoint::callPort(int call) const
{
    AudioBridge::PortId port = AudioBridge::NoPort;
    d->loop.tryCall([&] {
        if (CallSlot* c = d->call(call); c && c->media)
            port = c->media->port();
    });
    return port;
}

CallStatistics Endpoint::callStatistics(int call) const
{
    CallStatistics stats;
    d->loop.tryCall([&] {
        if (CallSlot* c = d->call(call); c && c->media)
            stats = c->media->statistics();
    });
    return stats;
}

QString Endpoint::callDump(int call) const
{
    CallInfo info;
    if (!callInfo(call, &info))
        return QString();
    // A second trip to the loop: the call may have ended since callInfo, and the statistics are
    // then default-constructed.
    const CallStatistics s = callStatistics(call);
    // Durations are cut to whole seconds: 61900 ms prints as 61.
    QString dump
        = QStringLiteral("Call %1 %2 %3 (%4 %5), %6 s connected of %7 s\n  local %8, remote %9, Call-ID %10\n")
              .arg(call)
              .arg(info.role == CallRole::Caller ? QStringLiteral("to") : QStringLiteral("from"), info.stateText)
              .arg(info.lastStatusCode)
              .arg(info.lastReason)
              .arg(info.connectDurationMs / 1000)
              .arg(info.totalDurationMs / 1000)
              .arg(info.localUri, info.remoteUri, info.callId);
    if (!s.active)
        return dump + QStringLiteral("  no audio");
    dump += QStringLiteral("  audio %1/%2 pt %3/%4 ptime %5 ms %6%7\n")
                .arg(s.codec)
                .arg(s.clockRate)
                .arg(s.txPayloadType)
                .arg(s.rxPayloadType)
                .arg(s.ptime)
                .arg(directionName(s.direction), s.srtp ? QStringLiteral(" SRTP ") + s.srtpSuite : QString());
    dump += QStringLiteral("  RX %1 packets %2 bytes, lost %3, jitter %4 ms (max %5)\n")
                .arg(s.rxPackets)
                .arg(s.rxBytes)
                .arg(s.rxLost)
                .arg(s.rxJitterMs)
                .arg(s.rxMaxJitterMs);
    dump += QStringLiteral("  TX %1 packets %2 bytes, peer reports lost %3, jitter %4 ms, RTT %5 ms")
                .arg(s.txPackets)
                .arg(s.txBytes)
                .arg(s.txLost)
                .arg(s.txJitterMs)
                .arg(s.rttMs, 0, 'f', 1);
    // The TX line ends without a line break, so the ICE line brings its own.
    if (!s.iceState.isEmpty())
        dump += QStringLiteral("\n  ICE %1 %2%3")
                    .arg(s.iceState, s.iceRole, s.icePair.isEmpty() ? QString() : QStringLiteral(", ") + s.icePair);
    return dump;
}

} // namespace stack
