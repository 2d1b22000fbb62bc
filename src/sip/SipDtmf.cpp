// DTMF: each digit goes out in every way the call's account switches on: tones mixed into the
// call's outgoing audio, SIP INFO, and telephone events.
#include "core/Log.h"
#include "sip/SIP.h"
#include "sip/Settings.h"
#include "sip/SipAccount.h"
#include "sip/SipCall.h"
#include "stack/TonePlayer.h"

namespace sip {

namespace {
constexpr int kDigitMs = 100;
constexpr int kDigitVolume = 0x3FFF;

// The call's tone port, made at its first in-band digit.
struct ToneGenData {
    int port = stack::AudioBridge::NoPort;
};
} // namespace

bool SIP::sip_call_play_digit(int callId, char digit)
{
    return sip_call_play_digits(callId, QString(QChar::fromLatin1(digit)));
}

// The whole string is checked before anything is sent, so "12x" sends neither the 1 nor the 2. The
// result is true when at least one of the switched-on ways worked, and false when the account has
// none switched on.
bool SIP::sip_call_play_digits(int callId, const QString& digits)
{
    // Only key-pad characters go out: anything else could end up inside an INFO body.
    for (const QChar c : digits)
        if (int low = 0, high = 0; !stack::TonePlayer::dtmfFrequencies(c, &low, &high)) {
            LOGE("dtmf: %d is not a key-pad digit; nothing sent for call %d", int(c.unicode()), callId);
            return false;
        }
    const auto call = getAssociatedSipCall(callId);
    if (!call) {
        LOGW("dtmf: call %d has no call object", callId);
        return false;
    }
    // A call without an account of its own, marked by a negative id, follows the default account's
    // DTMF settings.
    const int accId = call->accId() < 0 ? getDefaultAccId() : call->accId();
    const auto account = findPjAccountFor(accId);
    if (!account) {
        LOGW("dtmf: no account %d for call %d", accId, callId);
        return false;
    }
    const QVariantMap values = account->settings();
    bool sent = false;
    if (settings::boolOf(values, QStringLiteral("dtmfInband"))) {
        LOGI("dtmf sending inband digits");
        // The send stands to the left of || here and in the two branches below. The other way
        // round, a success in one way would short-circuit and skip the next one.
        sent = sip_call_play_inband_digits(callId, digits) || sent;
    }
    if (settings::boolOf(values, QStringLiteral("dtmfInfo"))) {
        LOGI("dtmf sending info digits");
        sent = sip_call_play_info_digits(callId, digits) || sent;
    }
    if (settings::boolOf(values, QStringLiteral("dtmfRfc"))) {
        LOGI("dtmf sending rfc digits");
        sent = sip_call_play_rfc_digits(callId, digits) || sent;
    }
    return sent;
}

bool SIP::sip_call_play_inband_digits(int callId, const QString& digits)
{
    registerThreadToPjsip();
    const auto call = getAssociatedSipCall(callId);
    if (!call)
        return false;
    // The cast is unchecked, so nothing but a ToneGenData may ever be stored as the call's tone
    // data.
    auto data = std::static_pointer_cast<ToneGenData>(call->tonegenCallData());
    bool playing = false;
    const bool made = withMedia([&](stack::Endpoint& ep, stack::AudioBridge& bridge) {
        // The remembered port is looked up again because it may have left the bridge since the
        // last digit; in that case a new one is made as for the first digit.
        if (!data || !bridge.hasPort(data->port)) {
            // One way only: the remote party hears the tones, the local device does not.
            const int callPort = ep.callPort(callId);
            const int port = bridge.addTone(stack::TonePlayer(), QStringLiteral("mycall"));
            // If any part fails, the half-made port is taken off the bridge again and nothing is
            // stored in the call, so the next digit starts afresh.
            if (callPort < 0 || port < 0 || !bridge.connect(port, callPort)) {
                if (port >= 0)
                    bridge.removePort(port);
                logStackError(QStringLiteral("Error: Error creating DTMF generator"), -1);
                data.reset();
                return;
            }
            data = std::make_shared<ToneGenData>(ToneGenData{port});
            call->setTonegenCallData(data);
        }
        // A new digit cuts off what is still playing.
        playing = bridge.setTone(data->port, stack::TonePlayer::dtmf(digits, kDigitMs, kDigitMs, kDigitVolume));
        if (!playing)
            LOGE("dtmf: tone port %d of call %d refused the digits", data->port, callId);
    });
    if (!made)
        LOGE("dtmf: no stack for call %d", callId);
    // "made" says only that the bridge was there to work on; "playing" says that the tone port
    // took the digits.
    return made && playing;
}

void SIP::sip_call_deinit_tonegen(int callId)
{
    registerThreadToPjsip();
    const auto call = getAssociatedSipCall(callId);
    if (!call)
        return;
    const auto data = std::static_pointer_cast<ToneGenData>(call->tonegenCallData());
    if (!data)
        return;
    onBridge([&](stack::AudioBridge& bridge) {
        // The kind is checked as well as the number, so a port of another kind that now has this
        // number is left alone.
        if (bridge.hasPort(data->port) && bridge.kind(data->port) == stack::AudioBridge::PortKind::Tone)
            bridge.removePort(data->port);
    });
    // Cleared even when the port was already gone; a later in-band digit then builds a new one.
    call->setTonegenCallData(nullptr);
}

bool SIP::sip_call_play_info_digits(int callId, const QString& digits)
{
    registerThreadToPjsip();
    // One INFO request per digit, in order: "12" sends "Signal=1" and then "Signal=2", each with
    // its duration line. The first failure ends the loop and returns false, though the digits
    // before it have already gone out.
    for (const QChar digit : digits) {
        const QByteArray body = QStringLiteral("Signal=%1\r\nDuration=160").arg(digit).toLatin1();
        const auto status = withEndpoint([&](stack::Endpoint& ep) {
            return ep.sendCallInfo(callId, QStringLiteral("application/dtmf-relay"), body);
        });
        if (!status || !stack::ok(*status)) {
            LOGE("sip_call_play_info_digits failed callid:%d", callId);
            return false;
        }
    }
    return true;
}

bool SIP::sip_call_play_rfc_digits(int callId, const QString& digits)
{
    registerThreadToPjsip();
    const auto status
        = withEndpoint([&](stack::Endpoint& ep) { return ep.sendDtmf(callId, digits, stack::DtmfMode::Rfc2833); });
    // Two kinds of failure: an empty status means there was no endpoint to ask and is logged as
    // -1, otherwise the stack's own code is logged.
    if (!status || !stack::ok(*status)) {
        logStackError(QStringLiteral("Unable to send DTMF"), status ? stack::code(*status) : -1);
        return false;
    }
    LOGI("DTMF digits enqueued for transmission");
    return true;
}

} // namespace sip
