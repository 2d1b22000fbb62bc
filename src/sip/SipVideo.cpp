/*
 * Adds, stops and switches the video of a call. SipCall hands adding and removing to the core,
 * where the SIP methods ask the stack through withEndpoint. The active stream index decides
 * whether there is anything to do: adding needs it absent, removing and switching need it present.
 * The camera last switched to is remembered in mActiveVideoCapDev.
 */
#include "sip/SIP.h"
#include "sip/SipCall.h"

#include "core/Log.h"
#include "stack/Endpoint.h"

namespace sip {

namespace {
// The engine's call id -1 is "no call"; nothing is asked of the stack for it.
constexpr int kNoCall = -1;
constexpr size_t kMaxVideoDevices = 10;
} // namespace

int SIP::getVideoStreamIndex(int callId) const
{
    if (callId == kNoCall)
        return -1;
    int index = -1;
    (void)withEndpoint([&](stack::Endpoint& ep) {
        index = ep.callVideoStreamIndex(callId);
        return stack::Status::Success;
    });
    return index;
}

// Gives the index only when the media line at that position is Active; no call, no call info and
// an index outside mediaLines all end in -1. The bounds check matters because the info and the
// index are read in two separate steps, between which the call may change.
int SIP::getActiveVideoStreamIndex(int callId) const
{
    if (callId == kNoCall)
        return -1;
    registerThreadToPjsip();
    stack::CallInfo info;
    if (!readCallInfo(callId, &info)) {
        logStackError(QStringLiteral("getActiveVideoStreamIndex pjsua_call_get_info"),
                      stack::code(stack::Status::NotFound));
        return -1;
    }
    const int index = getVideoStreamIndex(callId);
    if (index < 0 || index >= info.mediaLines.size() || info.mediaLines[index].status != stack::MediaStatus::Active)
        return -1;
    return index;
}

bool SIP::addVideoStream(int callId)
{
    LOGI("AddvideoStream: %d", callId);
    registerThreadToPjsip();
    if (const int active = getActiveVideoStreamIndex(callId); active >= 0) {
        LOGI("Found alread videoStreamIndex=%d", active);
        return false;
    }
    // The direction of an existing video line is tried first, and setCallVideo only when that
    // fails. An empty withEndpoint result becomes NotFound and so counts as a failure in both
    // steps.
    stack::Status status = withEndpoint([&](stack::Endpoint& ep) {
                               return ep.setCallVideoDirection(callId, stack::MediaDirection::SendRecv);
                           }).value_or(stack::Status::NotFound);
    if (!stack::ok(status)) {
        // No video line yet: one is added.
        status = withEndpoint([&](stack::Endpoint& ep) {
                     return ep.setCallVideo(callId, true);
                 }).value_or(stack::Status::NotFound);
        if (!stack::ok(status))
            logStackError(QStringLiteral("addVideoStream pjsua_call_set_vid_strm PJSUA_CALL_VID_STRM_ADD"),
                          stack::code(status));
    }
    // Our stream sends as soon as the line is agreed both ways: starting the transmission is part
    // of the same request.
    return stack::ok(status);
}

bool SIP::remVideoStream(int callId)
{
    registerThreadToPjsip();
    if (getActiveVideoStreamIndex(callId) < 0)
        return false;
    const stack::Status status = withEndpoint([&](stack::Endpoint& ep) {
                                     return ep.setCallVideoDirection(callId, stack::MediaDirection::Inactive);
                                 }).value_or(stack::Status::NotFound);
    if (!stack::ok(status)) {
        logStackError(QStringLiteral("remVideoStream pjsua_call_set_vid_strm"), stack::code(status));
        return false;
    }
    return true;
}

// While the stored index is negative the answer comes from the device count: four or more give 2,
// fewer give 1. If the devices cannot be read, count stays 0 and the answer is 1.
int SIP::activeVideoCapDev() const
{
    if (const int known = mActiveVideoCapDev.load(); known >= 0)
        return known;
    size_t count = 0;
    (void)withEndpoint([&](stack::Endpoint& ep) {
        count = ep.videoDevices().size();
        return stack::Status::Success;
    });
    return count > 3 ? 2 : 1;
}

void SIP::toggleCamera(int callId)
{
    registerThreadToPjsip();
    const int active = getActiveVideoStreamIndex(callId);
    size_t count = kMaxVideoDevices;
    const auto listed = withEndpoint([&](stack::Endpoint& ep) {
        count = std::min(ep.videoDevices().size(), kMaxVideoDevices);
        return stack::Status::Success;
    });
    if (!listed)
        logStackError(QStringLiteral("toggleCamera pjsua_vid_enum_devs"), stack::code(stack::Status::InvalidOperation));
    if (active < 0)
        return;
    // With four devices the choice flips: 2 in use gives 1, otherwise 2. With three or fewer it is
    // 1 on every call.
    const int next = count > 3 ? (activeVideoCapDev() == 2 ? 1 : 2) : 1;
    const stack::Status status = withEndpoint([&](stack::Endpoint& ep) {
                                     return ep.setCallCaptureDevice(callId, next);
                                 }).value_or(stack::Status::NotFound);
    if (!stack::ok(status)) {
        // The stack keeps the camera it had.
        logStackError(QStringLiteral("toggleCamera"), stack::code(status));
        return;
    }
    // Stored only after the stack accepted the device, so the next toggle starts from the camera
    // really chosen.
    mActiveVideoCapDev = next;
}

bool SIP::supportsTelephony(const QString& model, const QString& carrierName)
{
    return model.startsWith(QLatin1String("iPhone")) && !carrierName.isEmpty();
}

bool SIP::supportsVeryHighVideoQuality(const QString& machine)
{
    // Whole strings are compared, so "iPhone3G" does not cover "iPhone3GS" and both are listed; an
    // unlisted string, even an empty one, gives true.
    for (const char* slow : {"iPhone1G", "iPhone3G", "iPhone3GS", "iPhone4", "iPad"})
        if (machine == QLatin1String(slow))
            return false;
    return true;
}

// The call id is read when the task runs, not when it is handed over. The caller gets no result; a
// refusal shows only in the log.
void SipCall::addVideoStream()
{
    const auto call = self();
    onCore([call] {
        if (!call->engine->addVideoStream(call->callId()))
            LOGI("addVideoStream: nothing sent for call %d", call->callId());
    });
}

void SipCall::remVideoStream()
{
    const auto call = self();
    onCore([call] {
        if (!call->engine->remVideoStream(call->callId()))
            LOGI("remVideoStream: nothing sent for call %d", call->callId());
    });
}

} // namespace sip
