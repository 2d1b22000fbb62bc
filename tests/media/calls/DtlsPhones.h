#pragma once
// What the DTLS-SRTP call tests share: one kept certificate per side, and a transport that
// signals a fingerprint of another certificate than the one it shakes hands with, as an SDP
// changed on its way would.
#include "../../stack/media/CallEvents.h"
#include "../../stack/media/VideoFrames.h"

#include "media/DtlsCertificate.h"
#include "media/DtlsSrtpTransport.h"

namespace dtls_test {

class TamperedTransport : public media::DtlsSrtpTransport {
public:
    TamperedTransport(std::shared_ptr<const media::DtlsCertificate> real, QString signalled)
        : DtlsSrtpTransport(std::move(real))
        , m_signalled(std::move(signalled))
    {
    }
    QString localFingerprint() const override { return m_signalled; }

    // The hook that gives every call such a transport.
    static stack::MediaTransportHook hook(std::shared_ptr<const media::DtlsCertificate> real)
    {
        const QString wrong = media::DtlsCertificate::generate()->fingerprint();
        return [real, wrong](int, int) -> std::shared_ptr<stack::MediaTransportModifier> {
            return std::make_shared<TamperedTransport>(real, wrong);
        };
    }

private:
    QString m_signalled;
};

// Our transport, watching the video packets it takes in before it checks and decrypts them.
class TappedTransport : public media::DtlsSrtpTransport {
public:
    TappedTransport(std::shared_ptr<const media::DtlsCertificate> certificate, int call, int mediaIndex,
                    std::shared_ptr<stack_test::VideoWire> wire)
        : DtlsSrtpTransport(std::move(certificate), call, mediaIndex)
        , m_video(mediaIndex == 1)
        , m_wire(std::move(wire))
    {
    }
    bool onReceive(stack::MediaPacket& packet) override
    {
        if (m_video && !packet.rtcp)
            m_wire->see(packet.data);
        return DtlsSrtpTransport::onReceive(packet);
    }
    static stack::MediaTransportHook hook(std::shared_ptr<const media::DtlsCertificate> certificate,
                                          std::shared_ptr<stack_test::VideoWire> wire)
    {
        return [certificate, wire](int call, int mediaIndex) -> std::shared_ptr<stack::MediaTransportModifier> {
            return std::make_shared<TappedTransport>(certificate, call, mediaIndex, wire);
        };
    }

private:
    const bool m_video;
    std::shared_ptr<stack_test::VideoWire> m_wire;
};

struct Certificates {
    static void make()
    {
        alice = media::DtlsCertificate::generate();
        bob = media::DtlsCertificate::generate();
    }
    static void drop()
    {
        alice.reset();
        bob.reset();
    }
    static inline std::shared_ptr<media::DtlsCertificate> alice;
    static inline std::shared_ptr<media::DtlsCertificate> bob;
};

inline QVariantMap stats(stack_test::Phone& p, int call) { return p.endpoint->callStatistics(call).toInfo(); }

// Until both sides' media are keyed.
inline bool waitBothActive(stack_test::Phone& alice, int a, stack_test::Phone& bob, int b)
{
    return testing_support::waitUntil(
        [&] {
            return stats(alice, a).value("srtp_active") == QLatin1String("active")
                && stats(bob, b).value("srtp_active") == QLatin1String("active");
        },
        stack_test::kCallWaitMs);
}

// After a while of a call whose keys Alice refused: nothing crossed, and once Alice hung up
// neither heard the other. Bob found Alice's certificate as signalled and may key his side.
inline void expectNothingCrossed(stack_test::Phone& alice, int a, stack_test::Phone& bob, int b)
{
    stack_test::runFor(2500, {});
    EXPECT_EQ(stats(alice, a).value("srtp_active").toString(), QStringLiteral("not active"));
    EXPECT_EQ(alice.endpoint->callStatistics(a).rxPackets, 0u);
    EXPECT_EQ(bob.endpoint->callStatistics(b).rxPackets, 0u);
    EXPECT_EQ(alice.endpoint->hangupCall(a), stack::Status::Success);
    EXPECT_TRUE(alice.events.waitReached(a, stack::CallState::Disconnected)
                && bob.events.waitReached(b, stack::CallState::Disconnected));
    EXPECT_LT(stack_test::peakToneAmplitude(alice.heard(), stack_test::Phone::kRate, 1000, 500), 500.0);
    EXPECT_LT(stack_test::peakToneAmplitude(bob.heard(), stack_test::Phone::kRate, 440, 500), 500.0);
}

} // namespace dtls_test
