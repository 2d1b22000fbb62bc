/*
 * Decides on ringback and media protection for the SIP engine. The two ringback decisions work as
 * a pair through the call's flags: the stop decision records that the tone ended, and the start
 * decision reads it. Transport creation hands the same flags to the adapter, then sorts the
 * factory's answer into plain, failed or wrapped media.
 */
#include "media/SipImplementation.h"

#include "core/Log.h"
#include "media/MediaTransportAdapter.h"
#include "platform/UserDefaults.h"
#include "sip/SipCall.h"
#include "stack/MediaHooks.h"

namespace media {

namespace {

// A call class without the flags counts as one whose flags were never set.
std::shared_ptr<sip::RingbackToFirstRtp> flagsOf(const std::shared_ptr<sip::SipCall>& call)
{
    // A null call gives null too, so callers need a single check.
    return std::dynamic_pointer_cast<sip::RingbackToFirstRtp>(call);
}

QString describe(const std::shared_ptr<sip::SipCall>& call)
{
    if (!call)
        return QStringLiteral("(null)");
    return QStringLiteral("<%1 %2>").arg(QString::fromLatin1(call->metaObject()->className())).arg(call->callId());
}

} // namespace

std::shared_ptr<sip::SipCall> SipImplementation::createSipCall() { return sip::CustomSipCall::create(); }

bool SipImplementation::shouldEnableRingbackNow(int inviteState, int mediaState, int callStatusCode,
                                                const std::shared_ptr<sip::SipCall>& call)
{
    // With no active media and status 180 the tone is on; status 200 or active media turns it off
    // whatever the flags say. The invite state is only logged.
    const auto flags = flagsOf(call);
    const bool toFirstPacket = flags && flags->shouldDisableRingbackToFirstRTP;
    const bool stopped = flags && flags->ringbackStopped;
    // A ringback that runs to the first media packet is not started again once it stopped.
    const bool on = mediaState != MediaActive && callStatusCode < 200 && (!toFirstPacket || !stopped);
    LOGI("shouldEnableRingbackNow %d %d %d ON=%d", inviteState, mediaState, callStatusCode, on ? 1 : 0);
    return on;
}

bool SipImplementation::shouldDisableRingbackNow(int inviteState, int mediaState,
                                                 const std::shared_ptr<sip::SipCall>& call)
{
    const auto flags = flagsOf(call);
    bool stop = false;
    // Otherwise the media transport stops it at the first packet.
    if (!flags || !flags->shouldDisableRingbackToFirstRTP)
        stop = inviteState > Connecting || mediaState == MediaActive;
    // The flag is only ever raised here: once true, a later call that answers false does not clear
    // it. For a call that rings until the first packet, stop is false and the flag stays down.
    if (flags && !flags->ringbackStopped)
        flags->ringbackStopped = stop;
    LOGI("shouldDisableRingbackNow %d %d %@ ret %d", inviteState, mediaState, describe(call), stop ? 1 : 0);
    return stop;
}

std::shared_ptr<stack::MediaTransportModifier>
SipImplementation::on_create_media_transport(int callId, unsigned mediaIndex, const std::shared_ptr<sip::SipCall>& call)
{
    MediaTransportAdapterParams params;
    params.callId = callId;
    params.mediaIndex = mediaIndex;
    params.dtlsAllowed = dtlsAllowed();
    params.ringback = flagsOf(call);
    params.ringbackToFirstPacket = params.ringback && params.ringback->shouldDisableRingbackToFirstRTP;
    // Taken as a local copy, so replacing the installed factory meanwhile does not disturb this
    // call.
    const MediaTransportAdapterFactory factory = mediaTransportAdapterFactory();
    if (!factory) {
        LOGI("SipImplementation: call %d media %u: no transport adapter installed, plain media", callId, mediaIndex);
        return nullptr;
    }
    int status = 0;
    auto adapter = factory(params, &status);
    // The status tells two null answers apart: 0 means DTLS was not wanted and the media go plain,
    // anything else means it was wanted and could not be set up.
    if (!adapter && status == 0) {
        LOGI("SipImplementation: call %d media %u: DTLS is off, plain media", callId, mediaIndex);
        return nullptr;
    }
    if (!adapter) {
        // The stack then fails the call's media: plain media would pass for protected ones.
        LOGE("SipImplementation: Error creating adapter: status %d (call %d media %u)", status, callId, mediaIndex);
        return stack::failedMediaTransport();
    }
    return adapter;
}

bool SipImplementation::dtlsAllowed()
{
    // Read afresh for each transport, so a changed setting applies from the next one created, not
    // to those already made.
    auto& defaults = platform::UserDefaults::standard();
    return defaults.boolValue(QStringLiteral("enableDebuggingDTLS"))
        && defaults.boolValue(QStringLiteral("enableDebugging"));
}

} // namespace media
