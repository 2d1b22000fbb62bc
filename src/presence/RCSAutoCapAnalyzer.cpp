/*
 * Refreshes four of the suite's capability tags from live checks. requestUpdate decides under the
 * lock whether a refresh is due, then runs the checks and passes each result to setCapability with
 * mode 0. Audio and video ask probes installed through setProbes, while chat and file transfer
 * count as available when their manager's key is registered.
 */
#include "presence/RCSAutoCapAnalyzer.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "messaging/Keys.h"
#include "platform/UserDefaults.h"
#include "presence/Keys.h"
#include "presence/RcsCapabilityTags.h"
#include "presence/RichCommunicationSuite.h"

#include <QDateTime>

namespace presence {

RCSAutoCapAnalyzer::RCSAutoCapAnalyzer(RichCommunicationSuite* suite)
    : rcsSuite(suite)
{
}

void RCSAutoCapAnalyzer::setProbes(Probes value)
{
    QMutexLocker locker(&lock);
    probes = std::move(value);
}

double RCSAutoCapAnalyzer::lastDiscovery() const
{
    QMutexLocker locker(&lock);
    return lastDiscovery_;
}

void RCSAutoCapAnalyzer::resetInterval()
{
    QMutexLocker locker(&lock);
    lastDiscovery_ = 0;
}

void RCSAutoCapAnalyzer::requestUpdate()
{
    {
        QMutexLocker locker(&lock);
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        // The stamp starts at 0, so the first request passes. With an interval of 15, a refresh at
        // second 100 makes a request at 110 return, while one at 115 refreshes again.
        if (now - lastDiscovery_ < maxInterval_)
            return;
        // Stamped before the checks run, so a second thread arriving meanwhile returns instead of
        // checking too.
        lastDiscovery_ = now;
    }
    // Probed without a lock held: they may wait for the stack's thread.
    const bool audio = isAudioEnabled();
    const bool video = isVideoEnabled();
    const bool chat = isChatAvailable();
    const bool fileTransfer = isFileTransferAvailable();
    rcsSuite->setCapability(rcsTagFor(RcsVoiceCall), audio, 0);
    rcsSuite->setCapability(rcsTagFor(RcsVideoCall), video, 0);
    rcsSuite->setCapability(rcsTagFor(RcsChatWithFileTransfer), chat, 0);
    rcsSuite->setCapability(rcsTagFor(RcsFileTransferHttp), fileTransfer, 0);
}

bool RCSAutoCapAnalyzer::isAudioEnabled() const
{
    std::function<bool()> probe;
    {
        QMutexLocker locker(&lock);
        // Copied out so that setProbes may replace the probe while this one runs.
        probe = probes.audioCodecs;
    }
    if (!probe) {
        LOGE("Problem in discovery audio codecs!");
        return false;
    }
    return probe();
}

bool RCSAutoCapAnalyzer::isVideoEnabled() const
{
    std::function<bool()> probe;
    {
        QMutexLocker locker(&lock);
        probe = probes.videoCodecs;
    }
    // The user setting comes first: with it off, the probe is not called and video counts as
    // unavailable.
    if (!platform::UserDefaults::standard().boolValue(QStringLiteral("videoCall")) || !probe) {
        LOGE("Problem in discovery video codecs!");
        return false;
    }
    return probe();
}

bool RCSAutoCapAnalyzer::isChatAvailable() const { return core::Askable::keyRegistered(messaging::kMessageCenterMgr); }

bool RCSAutoCapAnalyzer::isFileTransferAvailable() const
{
    return core::Askable::keyRegistered(presence::kFileTransferMgr);
}

} // namespace presence
