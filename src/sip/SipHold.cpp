// Hold and conference. The engine remembers the calls it put on hold itself, so that turning back
// to a call takes only those off hold; a conference is the two calls' bridge ports joined both
// ways, with the membership kept in the call objects.
#include "core/Log.h"
#include "sip/SIP.h"
#include "sip/SipCall.h"

namespace sip {

namespace {
const QString kConfTag = QStringLiteral("medisStateSelectedSipCall");

// Joins or parts two ports one way; a link already in the wanted state counts as done.
bool link(stack::AudioBridge& bridge, int source, int sink, bool join)
{
    // A negative port number is no port, and counts as a failure for parting as well as for
    // joining.
    if (source < 0 || sink < 0)
        return false;
    if (bridge.isConnected(source, sink) == join)
        return true;
    return join ? bridge.connect(source, sink) : bridge.disconnect(source, sink);
}
} // namespace

bool SIP::withMedia(const std::function<void(stack::Endpoint&, stack::AudioBridge&)>& work) const
{
    // The lock is held for the whole of "work", so the endpoint and bridge cannot be swapped under
    // it by code that takes the same lock. False means that "work" did not run; how it fared has
    // to come back through what it captures.
    std::lock_guard guard(stackLock);
    if (!mEndpoint || !mBridge)
        return false;
    work(*mEndpoint, *mBridge);
    return true;
}

bool SIP::readCallInfo(int callId, stack::CallInfo* info) const
{
    if (callId < 0)
        return false;
    // "found" stays false when there is no endpoint, so callers see a missing stack and an unknown
    // call alike.
    bool found = false;
    (void)withEndpoint([&](stack::Endpoint& ep) {
        found = ep.callInfo(callId, info);
        return stack::Status::Success;
    });
    return found;
}

void SIP::logStackError(const QString& title, int status) { LOGE("SIP: %@: status %d", title, status); }

void SIP::hold_addCallid(int callId)
{
    LOGI("hold_addCallid %d", callId);
    if (callId < 0 || callId >= 2)
        return;
    std::lock_guard guard(sentHoldsLock);
    // Each id is kept at most once, however often the call is held.
    if (mSentHoldsCallIds.contains(callId)) {
        LOGI("addObject not adding %d", callId);
        return;
    }
    mSentHoldsCallIds.append(callId);
}

void SIP::hold_removeCallid(int callId)
{
    std::lock_guard guard(sentHoldsLock);
    LOGI("hold_removeCallid %d", callId);
    mSentHoldsCallIds.removeAll(callId);
}

// Tells whether this engine's own hold is on record, not whether the call is on hold: a hold by
// the remote party is not in the list.
bool SIP::hold_check(int callId) const
{
    std::lock_guard guard(sentHoldsLock);
    return mSentHoldsCallIds.contains(callId);
}

bool SIP::setHoldOn(int callId)
{
    registerThreadToPjsip();
    stack::CallInfo info;
    if (!readCallInfo(callId, &info)) {
        LOGE("error in pjsua_call_get_info callid:%d", callId);
        callDump(callId);
        logStackError(QStringLiteral("pjsua_call_get_info"), stack::code(stack::Status::NotFound));
        return false;
    }
    // Only active media can be put on hold. For other states this answers true without sending or
    // recording anything, so a call that the remote party holds does not pass for one held here.
    if (info.mediaStatus != stack::MediaStatus::Active)
        return true;
    const auto status = withEndpoint([callId](stack::Endpoint& ep) { return ep.holdCall(callId); });
    if (!status || !stack::ok(*status)) {
        LOGE("error in hold callid:%d", callId);
        callDump(callId);
        logStackError(QStringLiteral("pjsua_call_set_hold"), status ? stack::code(*status) : -1);
        return false;
    }
    // Recorded only after the stack accepted the hold; a failed attempt leaves no trace for
    // hold_check() to find.
    hold_addCallid(callId);
    LOGI("succes in hold callid:%d", callId);
    return true;
}

bool SIP::setHoldOff(int callId)
{
    registerThreadToPjsip();
    stack::CallInfo info;
    if (!readCallInfo(callId, &info)) {
        callDump(callId);
        logStackError(QStringLiteral("setHoldOff pjsua_call_get_info"), stack::code(stack::Status::NotFound));
        return false;
    }
    // Media already active needs no new negotiation. The list of own holds is not consulted here;
    // addToConf() asks hold_check() before it calls.
    if (info.mediaStatus == stack::MediaStatus::Active)
        return true;
    const auto status = withEndpoint([callId](stack::Endpoint& ep) { return ep.resumeCall(callId); });
    if (!status || !stack::ok(*status)) {
        callDump(callId);
        logStackError(QStringLiteral("setHoldOff pjsua_call_reinvite2"), status ? stack::code(*status) : -1);
        return false;
    }
    hold_removeCallid(callId);
    return true;
}

void SIP::holdAllCalls(int keepCallId)
{
    registerThreadToPjsip();
    const std::vector<int> calls = enumCalls();
    if (calls.empty()) {
        logStackError(QStringLiteral("holdAllCalls pjsua_enum_calls"), 0);
        return;
    }
    for (const int callId : calls) {
        // -1 keeps no call. With calls 0 and 1 and 1 to keep, 0 is put on hold and 1 is resumed.
        // Conference members other than the kept call are passed over, so the conference goes on.
        if (keepCallId != -1 && callId == keepCallId)
            setHoldOff(callId);
        else if (!checkIfisInConference(callId))
            setHoldOn(callId);
    }
}

void SIP::holdAllCalls2(const QVariant& keepCallId)
{
    bool isNumber = false;
    // A value that does not convert to a number, such as an empty QVariant, becomes -1 and no call
    // is kept.
    const int id = keepCallId.toInt(&isNumber);
    holdAllCalls(isNumber ? id : -1);
}

void SIP::updateCall(int callId)
{
    registerThreadToPjsip();
    const auto status = withEndpoint([callId](stack::Endpoint& ep) { return ep.refreshCall(callId); });
    if (!status || !stack::ok(*status)) {
        callDump(callId);
        logStackError(QStringLiteral("updateCall"), status ? stack::code(*status) : -1);
        return;
    }
    LOGI("succes in updateCall callid:%d", callId);
}

void SIP::updateCalls()
{
    // A call that fails to refresh is logged by updateCall() and does not stop the ones after it.
    registerThreadToPjsip();
    for (const int callId : enumCalls())
        updateCall(callId);
}

bool SIP::checkIfisInConference(int callId) const
{
    const auto call = getAssociatedSipCall(callId);
    // A call the user is hanging up no longer counts as a member, even while its flag is still
    // set.
    return call && !call->hangupByUser() && call->inConference();
}

bool SIP::everyBodyInConference() const
{
    const std::vector<int> calls = enumCalls();
    int inConference = 0;
    for (const int callId : calls)
        inConference += checkIfisInConference(callId) ? 1 : 0;
    LOGI("Everybody in conf: %d %d", int(calls.size()), inConference);
    // No calls at all is not a conference; without the first test 0 == 0 would answer true.
    return !calls.empty() && inConference == int(calls.size());
}

bool SIP::addToConf(int callId, bool)
{
    registerThreadToPjsip();
    // Held to the end so that joining and parting do not interleave. It is taken before the
    // stackLock inside withMedia(), and new code should keep that order.
    std::lock_guard conference(conferenceLock);
    stack::CallInfo info;
    if (!readCallInfo(callId, &info)) {
        logStackError(QStringLiteral("addToConf pjsua_call_get_info"), stack::code(stack::Status::NotFound));
        return false;
    }
    bool lastOk = true;
    bool found = false;
    const bool running = withMedia([&](stack::Endpoint& ep, stack::AudioBridge& bridge) {
        const std::vector<int> calls = ep.calls();
        found = !calls.empty();
        const int own = ep.callPort(callId);
        // Joins the call to every other call of the stack, whether or not that one is flagged as a
        // member yet. With calls 0 and 1, adding 0 makes both links; adding 1 then finds them in
        // place, which link() counts as done, and sets the second flag.
        for (const int other : calls) {
            if (other == callId)
                continue;
            const int port = ep.callPort(other);
            lastOk = link(bridge, own, port, true);
            if (lastOk)
                LOGI("createConf->connect conf %d->%d", own, port);
            else {
                logStackError(QStringLiteral("addToConf pjsua_conf_connect"), -1);
                LOGE("failed createConf->connect conf %d->%d", own, port);
            }
            lastOk = link(bridge, port, own, true);
            if (lastOk)
                LOGI("createConf->connect conf %d<-%d", own, port);
            else {
                logStackError(QStringLiteral("addToConf pjsua_conf_connect"), -1);
                LOGE("failed createConf->connect conf %d<-%d", own, port);
            }
        }
    });
    if (!running) {
        logStackError(QStringLiteral("addToConf pjsua_enum_calls"), -1);
        return false;
    }
    if (found) {
        if (const auto call = getAssociatedSipCall(callId)) {
            call->setInConference(true);
            LOGI("###addToConf### %@ setInConference", call->remoteSipUri());
            // Only a hold made by this engine is lifted; one made by the remote party is left as
            // it is.
            if (hold_check(callId))
                setHoldOff(callId);
            // "info" was read before the ports were joined, so the notification carries the call's
            // state from before any resume.
            postCallStateNotification(callId, &info, nullptr, kConfTag);
        } else
            LOGW("addToConf: call %d has no call object", callId);
    }
    return lastOk;
}

bool SIP::createConf(const QList<int>& callIds, bool forceAdd)
{
    // Unlike the add of one call, this answers whether the conference was made: every listed
    // call ends up in it.
    if (callIds.isEmpty())
        return false;
    // Calls already in the conference are skipped. addToConf() stands to the left of &&, so one
    // failure makes the answer false but the remaining calls are still tried.
    bool made = true;
    for (const int callId : callIds)
        if (!checkIfisInConference(callId))
            made = addToConf(callId, forceAdd) && made;
    return made;
}

bool SIP::removeFromConf(int callId)
{
    registerThreadToPjsip();
    std::lock_guard conference(conferenceLock);
    stack::CallInfo info;
    if (!readCallInfo(callId, &info)) {
        logStackError(QStringLiteral("removeFromConf pjsua_call_get_info"), stack::code(stack::Status::NotFound));
        return false;
    }
    // The members are gathered before withMedia(), which keeps the look-up of call objects outside
    // the stack lock. The bare flag is read instead of checkIfisInConference(), so a member that
    // is being hung up is still parted.
    std::vector<int> others;
    for (const int other : enumCalls())
        if (other != callId) {
            const auto call = getAssociatedSipCall(other);
            if (call && call->inConference())
                others.push_back(other);
        }
    // Starts as true so that a call with no other members left, and thus nothing to part, still
    // gets its flag cleared below.
    bool lastOk = true;
    const bool running = withMedia([&](stack::Endpoint& ep, stack::AudioBridge& bridge) {
        const int own = ep.callPort(callId);
        for (const int other : others) {
            const int port = ep.callPort(other);
            // Each pair has a link in both directions, and link() accepts one that is already
            // gone.
            for (const auto& [from, to] : {std::pair{own, port}, std::pair{port, own}}) {
                lastOk = link(bridge, from, to, false);
                if (!lastOk)
                    logStackError(QStringLiteral("removeFromConf pjsua_conf_disconnect %1->%2").arg(from).arg(to), -1);
            }
        }
    });
    if (!running) {
        logStackError(QStringLiteral("removeFromConf pjsua_enum_calls"), -1);
        return false;
    }
    if (lastOk) {
        if (const auto call = getAssociatedSipCall(callId)) {
            call->setInConference(false);
            postCallStateNotification(callId, &info, nullptr, kConfTag);
        } else
            LOGW("Cannot update SipCall object (setInConference=NO)");
    }
    return lastOk;
}

void SIP::mergeAlltoConference()
{
    registerThreadToPjsip();
    // With no calls this test is false: the empty list is logged below and createConf() turns it
    // away.
    if (everyBodyInConference())
        return;
    const std::vector<int> calls = enumCalls();
    if (calls.empty())
        logStackError(QStringLiteral("mergeAlltoConference pjsua_enum_calls"), 0);
    createConf(QList<int>(calls.begin(), calls.end()));
}

void SIP::splitConference()
{
    registerThreadToPjsip();
    const std::vector<int> calls = enumCalls();
    if (calls.empty())
        logStackError(QStringLiteral("splitConference pjsua_enum_calls"), 0);
    // Members leave one at a time. With 0 and 1 joined, removing 0 parts both links and clears its
    // flag; removing 1 then finds no other member, parts nothing and clears the last flag.
    for (const int callId : calls)
        if (const auto call = getAssociatedSipCall(callId); call && call->inConference())
            removeFromConf(callId);
}

} // namespace sip
