// Video between phones in two network namespaces, signalled through Kamailio: over ICE with
// coturn as the STUN server, the video line checks its own pair on the lab addresses, and a caller
// whose address changes takes its pictures along to the new one.
#include "LabCall.h"

using namespace stack;
using namespace stack_test;

namespace {

// Fixture for video calls in the lab. The sinks are passed to videoCallThroughProxy, aFrames for
// alice and bFrames for bob.
class VideoNetnsCall : public LabCall {
protected:
    // Takes a total for each side, so a test can add to two different baselines.
    bool bothSee(int aAtLeast, int bAtLeast)
    {
        return waitUntil([&] { return aFrames->remoteFrames() >= aAtLeast && bFrames->remoteFrames() >= bAtLeast; },
                         kVideoWaitMs);
    }
    std::shared_ptr<VideoFrames> aFrames = std::make_shared<VideoFrames>();
    std::shared_ptr<VideoFrames> bFrames = std::make_shared<VideoFrames>();
};

TEST_F(VideoNetnsCall, VideoLineCompletesItsOwnIceChecksAndIsDecoded)
{
    // The STUN server has to be up before the phones gather their candidates.
    startCoturn();
    auto alice = icePhone('a', QStringLiteral("alice"), 440);
    auto bob = icePhone('b', QStringLiteral("bob"), 1000);
    auto [a, b] = videoCallThroughProxy(*alice, *bob, aFrames, bFrames);
    const QByteArray offer = bob->events.info(b).remoteOffer;
    const QByteArray video = offer.mid(offer.indexOf("m=video"));
    // Without a video line mid(-1) would return the whole offer, which the startsWith check
    // catches. The srflx candidate is the address learned through STUN.
    EXPECT_TRUE(video.startsWith("m=video ") && video.contains("a=ice-ufrag:") && video.contains(" typ srflx "))
        << offer.toStdString();
    // Twenty bytes are the 12 of "a=ice-ufrag:" and the next 8. The first such attribute in the
    // offer comes before the video line, so the video must carry credentials of its own.
    EXPECT_NE(video.mid(video.indexOf("a=ice-ufrag:"), 20), offer.mid(offer.indexOf("a=ice-ufrag:"), 20));
    ASSERT_TRUE(bothSee(10, 10)) << aFrames->remoteFrames() << " " << bFrames->remoteFrames();
    ASSERT_TRUE(waitUntil(
        [&] {
            return alice->endpoint->callVideoStatistics(a).iceState == QLatin1String("Completed")
                && bob->endpoint->callVideoStatistics(b).iceState == QLatin1String("Completed");
        },
        kCallWaitMs));
    const QString pair = alice->endpoint->callVideoStatistics(a).icePair;
    // Both lab addresses must be in the chosen pair, which shows that the pictures run directly
    // between the namespaces.
    EXPECT_TRUE(pair.contains(addressOf('a')) && pair.contains(addressOf('b'))) << pair.toStdString();
    EXPECT_NE(pair, alice->endpoint->callStatistics(a).icePair); // another socket
    hangUp(*alice, a, *bob, b);
}

TEST_F(VideoNetnsCall, PicturesFollowTheCallerToItsNewAddress)
{
    auto alice = phoneIn('a', QStringLiteral("alice"), 440);
    auto bob = phoneIn('b', QStringLiteral("bob"), 1000);
    auto [a, b] = videoCallThroughProxy(*alice, *bob, aFrames, bFrames);
    ASSERT_TRUE(bothSee(5, 5));
    moveAlice(*alice, a, *bob, b);
    // A fatal assertion inside a helper returns from that helper alone, so the test has to stop
    // itself here.
    ASSERT_FALSE(HasFatalFailure());
    const QByteArray offer = bob->events.info(b).remoteOffer;
    EXPECT_TRUE(offer.mid(offer.indexOf("m=video")).startsWith("m=video ")) << offer.toStdString();
    // The counts include pictures from before the move, so ten more are asked of each side.
    const int aSeen = aFrames->remoteFrames();
    const int bSeen = bFrames->remoteFrames();
    ASSERT_TRUE(bothSee(aSeen + 10, bSeen + 10))
        << aFrames->remoteFrames() - aSeen << " " << bFrames->remoteFrames() - bSeen;
    CallInfo bi;
    ASSERT_TRUE(bob->endpoint->callInfo(b, &bi));
    EXPECT_EQ(bi.videoStatus, MediaStatus::Active);
    hangUp(*alice, a, *bob, b);
}

} // namespace
