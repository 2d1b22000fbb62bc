// DTLS-SRTP on the media transport, two ends wired to each other in memory: the handshake and
// the keys, the checks on what comes in (fingerprint, peer address, replay, unauthenticated
// records), the first-byte demultiplexing and the certificate kept on disk.
#include "media/DtlsAssociation.h"
#include "media/DtlsCertificate.h"
#include "media/DtlsSrtpTransport.h"
#include "media/SrtpPair.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <deque>
#include <optional>

using namespace media;

namespace {

// Stands in for the socket: datagrams queue up in order with their RTCP flag and go nowhere until
// a test takes them out. Sending never fails.
class QueueWire : public stack::MediaWire {
public:
    bool send(const QByteArray& datagram, bool rtcp) override
    {
        sent.push_back({datagram, rtcp});
        return true;
    }
    std::deque<std::pair<QByteArray, bool>> sent;
};

struct End {
    // Members are initialized in the order they are declared, not as listed here. The certificate
    // must stay declared before the transport, whose constructor is given it.
    explicit End(std::shared_ptr<DtlsCertificate> cert)
        : certificate(std::move(cert))
        , transport(std::make_shared<DtlsSrtpTransport>(certificate))
        , wire(std::make_shared<QueueWire>())
    {
        // The transport needs its wire before the first tick, as that is where its handshake
        // datagrams go.
        transport->onAttach(wire);
    }
    std::shared_ptr<DtlsCertificate> certificate;
    std::shared_ptr<DtlsSrtpTransport> transport;
    std::shared_ptr<QueueWire> wire;
};

// Bytes 4 to 11, timestamp and SSRC, are the same in every packet, so all of them belong to one
// stream and only the sequence number tells them apart. It is big-endian: 100 is stored as 0, 100.
QByteArray rtpPacket(quint16 seq, int payload = 160)
{
    QByteArray p(12 + payload, char(0x55));
    // Version 2 in the top two bits, with no padding, extension or CSRC entries, so the header is
    // exactly 12 bytes.
    p[0] = char(0x80);
    p[1] = 0;
    p[2] = char(seq >> 8);
    p[3] = char(seq & 0xff);
    for (int i = 4; i < 12; ++i)
        p[i] = char(i);
    return p;
}

QByteArray rtcpPacket()
{
    // An empty receiver report with its SSRC.
    QByteArray p(8, 0);
    p[0] = char(0x80);
    p[1] = char(201);
    // RTCP gives its length in 32-bit words less one: 8 bytes are two words, so 1.
    p[3] = 1;
    p[7] = 7;
    return p;
}

class DtlsSrtp : public testing::Test {
protected:
    // The two certificates are shared by the whole suite. googletest calls this before it builds
    // the first fixture object, so a and b find them set.
    static void SetUpTestSuite()
    {
        first = DtlsCertificate::generate();
        second = DtlsCertificate::generate();
    }
    static void TearDownTestSuite()
    {
        first.reset();
        second.reset();
    }

    // a is the client (it sent active), b the server; each knows the other's fingerprint
    // unless told another.
    void key(const QString& bExpects = {})
    {
        // The second value is the DTLS role, true for the client. Exactly one end may have it, or
        // neither would answer the other's handshake.
        a.transport->onKeying({true, true, b.certificate->fingerprint(), false});
        // b can be told a wrong fingerprint while a keeps the right one, so a mismatch is tested
        // on the server's side alone.
        b.transport->onKeying({true, false, bExpects.isEmpty() ? a.certificate->fingerprint() : bExpects, false});
    }
    // Ticks both ends and delivers what each sent to the other, until both are keyed.
    bool pump(int rounds = 40, bool fromPeer = true)
    {
        // Within a round a's datagrams reach b before b's queue is emptied, so b's replies travel
        // back in the same round. False means the rounds ran out with at least one end still
        // without keys.
        for (int i = 0; i < rounds; ++i) {
            a.transport->onTick();
            b.transport->onTick();
            deliver(a, b, fromPeer);
            deliver(b, a, fromPeer);
            if (a.transport->encrypting(nullptr) && b.transport->encrypting(nullptr))
                return true;
        }
        return false;
    }
    static void deliver(End& from, End& to, bool fromPeer)
    {
        // Anything the receiver sends in reply goes to its own wire, not to the one being emptied,
        // so the loop ends.
        while (!from.wire->sent.empty()) {
            auto [data, rtcp] = from.wire->sent.front();
            from.wire->sent.pop_front();
            stack::MediaPacket p{data, rtcp, fromPeer};
            // onReceive returns true for a packet meant for the stream. Handshake records are used
            // up by the transport and must give false.
            EXPECT_FALSE(to.transport->onReceive(p)) << "DTLS reached the stream";
        }
    }
    // a sends, b takes in: what b's stream gets, or nothing.
    static std::optional<QByteArray> carry(End& from, End& to, const QByteArray& packet, bool rtcp = false)
    {
        // onSend and onReceive change the packet in place. The input is copied into out first, so
        // callers can compare the result with what they passed in.
        stack::MediaPacket out{packet, rtcp};
        if (!from.transport->onSend(out))
            return std::nullopt;
        stack::MediaPacket in{out.data, rtcp, true};
        if (!to.transport->onReceive(in))
            return std::nullopt;
        return in.data;
    }

    static inline std::shared_ptr<DtlsCertificate> first;
    static inline std::shared_ptr<DtlsCertificate> second;
    // Each test gets its own pair of transports, since the fixture is built anew for every test.
    // Only the certificates carry over.
    End a{first};
    End b{second};
};

TEST_F(DtlsSrtp, HandshakeKeysBothEndsAndCarriesRtpAndRtcp)
{
    key();
    ASSERT_TRUE(pump());
    QString suite;
    EXPECT_TRUE(a.transport->encrypting(&suite));
    EXPECT_EQ(suite, QStringLiteral("AES_CM_128_HMAC_SHA1_80"));

    const QByteArray packet = rtpPacket(1);
    stack::MediaPacket out{packet, false};
    ASSERT_TRUE(a.transport->onSend(out));
    EXPECT_EQ(out.data.size(), packet.size() + 10); // the 80-bit tag
    EXPECT_NE(out.data.mid(12), packet.mid(12));
    stack::MediaPacket in{out.data, false, true};
    ASSERT_TRUE(b.transport->onReceive(in));
    EXPECT_EQ(in.data, packet);
    // The way back is checked too, since each direction has keys of its own.
    EXPECT_EQ(carry(b, a, rtpPacket(9)), rtpPacket(9));
    EXPECT_EQ(carry(a, b, rtcpPacket(), true), rtcpPacket());
}

TEST_F(DtlsSrtp, NothingLeavesOrEntersInTheClearBeforeTheKeys)
{
    // The roles are set but pump is not called, so DTLS is agreed on while no keys exist yet.
    key();
    stack::MediaPacket out{rtpPacket(1), false};
    EXPECT_FALSE(a.transport->onSend(out));
    stack::MediaPacket in{rtpPacket(1), false, true};
    EXPECT_FALSE(b.transport->onReceive(in));
    // A packet refused for lack of keys is counted, not just dropped silently.
    EXPECT_EQ(b.transport->rejectedMedia(), 1u);
}

TEST_F(DtlsSrtp, ReplayedPacketIsDroppedAndFreshOnesStillPass)
{
    key();
    ASSERT_TRUE(pump());
    stack::MediaPacket out{rtpPacket(100), false};
    ASSERT_TRUE(a.transport->onSend(out));
    // once and again are separate copies of the protected packet. Receiving decrypts in place, so
    // passing the same object twice would not be a replay.
    stack::MediaPacket once{out.data, false, true};
    ASSERT_TRUE(b.transport->onReceive(once));
    stack::MediaPacket again{out.data, false, true};
    EXPECT_FALSE(b.transport->onReceive(again));
    EXPECT_EQ(carry(a, b, rtpPacket(101)), rtpPacket(101));
    // The replay state was not reset by the failure: the old packet stays refused.
    stack::MediaPacket third{out.data, false, true};
    EXPECT_FALSE(b.transport->onReceive(third));
}

TEST_F(DtlsSrtp, ForgedPacketIsDropped)
{
    key();
    ASSERT_TRUE(pump());
    stack::MediaPacket out{rtpPacket(5), false};
    ASSERT_TRUE(a.transport->onSend(out));
    // Byte 20 lies in the payload, past the 12-byte header. Flipping a single bit there must
    // already make the authentication tag fail.
    out.data[20] = char(out.data[20] ^ 1);
    stack::MediaPacket in{out.data, false, true};
    EXPECT_FALSE(b.transport->onReceive(in));
}

TEST_F(DtlsSrtp, CertificateNotMatchingTheSignalledFingerprintGivesNoKeys)
{
    // A third certificate's fingerprint, which neither end holds. b must refuse a's certificate
    // although nothing else is wrong with the handshake.
    key(DtlsCertificate::generate()->fingerprint());
    EXPECT_FALSE(pump(20));
    EXPECT_FALSE(b.transport->encrypting(nullptr));
    stack::MediaPacket out{rtpPacket(1), false};
    EXPECT_FALSE(b.transport->onSend(out));
    // Nothing comes through whether a refuses to send or b refuses to receive; carry gives nullopt
    // for both.
    EXPECT_EQ(carry(a, b, rtpPacket(2)), std::nullopt);
}

TEST_F(DtlsSrtp, DtlsFromAnotherAddressIsIgnored)
{
    key();
    // The same datagrams that key the two ends elsewhere are delivered here as not coming from the
    // peer, so only the sender's address makes the difference.
    EXPECT_FALSE(pump(5, false));
    EXPECT_GT(b.transport->foreignDtls(), 0u);
    EXPECT_FALSE(b.transport->encrypting(nullptr));
}

TEST_F(DtlsSrtp, ClientHelloInTheClearDoesNotResetAnEstablishedAssociation)
{
    key();
    ASSERT_TRUE(pump());
    // A handshake record of epoch 0 with a ClientHello, as a stranger on the peer's address
    // could send it.
    QByteArray hello(13 + 12 + 40, char(0));
    hello[0] = 22;
    hello[1] = char(0xfe);
    hello[2] = char(0xfd);
    hello[11] = 0;
    hello[12] = char(hello.size() - 13);
    hello[13] = 1;
    stack::MediaPacket in{hello, false, true};
    EXPECT_FALSE(b.transport->onReceive(in));
    EXPECT_TRUE(b.transport->encrypting(nullptr));
    EXPECT_EQ(carry(a, b, rtpPacket(7)), rtpPacket(7));
    // Both directions still work afterwards, so the keys were not replaced on either way.
    EXPECT_EQ(carry(b, a, rtpPacket(8)), rtpPacket(8));
}

TEST_F(DtlsSrtp, WithoutDtlsInTheNegotiationPacketsPassAsTheyAre)
{
    // Default keying means DTLS is off. The transport then passes media through unchanged, unlike
    // the case of DTLS agreed on but not yet keyed, where it blocks.
    a.transport->onKeying({});
    const QByteArray packet = rtpPacket(3);
    stack::MediaPacket out{packet, false};
    EXPECT_TRUE(a.transport->onSend(out));
    EXPECT_EQ(out.data, packet);
    stack::MediaPacket in{packet, false, true};
    EXPECT_TRUE(a.transport->onReceive(in));
    EXPECT_EQ(in.data, packet);
    EXPECT_FALSE(a.transport->encrypting(nullptr));
}

// A peer that offers only key exchanges without certificates (or only null encryption) gets no
// association with us.
TEST_F(DtlsSrtp, AnonymousOrNullCipherPeerIsRefused)
{
    // OpenSSL leaves these ciphers out at its usual security level, so the string lowers it to 0;
    // otherwise the client would have nothing to offer.
    for (const char* ciphers : {"aNULL:@SECLEVEL=0", "eNULL:@SECLEVEL=0"}) {
        DtlsAssociation server(first, false, second->fingerprint(), QStringLiteral("server"));
        SSL_CTX* ctx = SSL_CTX_new(DTLS_client_method());
        ASSERT_TRUE(ctx);
        SSL_CTX_set_security_level(ctx, 0);
        // The cipher list set below governs versions up to 1.2, so the client must not go beyond
        // that.
        SSL_CTX_set_max_proto_version(ctx, DTLS1_2_VERSION);
        ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, ciphers), 1);
        SSL_CTX_set_tlsext_use_srtp(ctx, "SRTP_AES128_CM_SHA1_80");
        SSL* ssl = SSL_new(ctx);
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        // An empty memory BIO normally reports end of file, which would end the handshake. With -1
        // it asks for a retry, and the client waits for the next flight.
        BIO_set_mem_eof_return(in, -1);
        // The SSL object takes over both BIOs, so SSL_free releases them at the end and they must
        // not be freed separately.
        SSL_set_bio(ssl, in, out);
        SSL_set_connect_state(ssl);
        std::deque<QByteArray> toClient;
        const auto send = [&](const QByteArray& d) {
            toClient.push_back(d);
            return true;
        };
        for (int round = 0; round < 10; ++round) {
            // The result is ignored on purpose: the call returns an error value whenever it needs
            // more input, which is normal between flights.
            SSL_do_handshake(ssl);
            char* data = nullptr;
            const long size = BIO_get_mem_data(out, &data);
            if (size > 0) {
                // data points into the BIO's own buffer, so the bytes are copied before the reset
                // discards them.
                const QByteArray flight(data, int(size));
                (void)BIO_reset(out);
                server.receive(flight, send);
            }
            while (!toClient.empty()) {
                BIO_write(in, toClient.front().constData(), int(toClient.front().size()));
                toClient.pop_front();
            }
        }
        // Failed is a stronger demand than merely not being connected: the server must have given
        // up, not be waiting for more.
        EXPECT_EQ(server.state(), DtlsAssociation::State::Failed) << ciphers;
        EXPECT_FALSE(server.srtp().active());
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
}

TEST(SrtpPair, Sha1_32ProfileHasA32BitRtpTagAnd80BitRtcpTag)
{
    const QByteArray k1(30, char(1));
    const QByteArray k2(30, char(2));
    SrtpPair one, two;
    // The keys are swapped between the two ends, as what one sends with is what the other receives
    // with.
    ASSERT_TRUE(one.start(SrtpProfile::Aes128Sha1_32, k1, k2));
    ASSERT_TRUE(two.start(SrtpProfile::Aes128Sha1_32, k2, k1));
    QByteArray rtp = rtpPacket(1);
    ASSERT_TRUE(one.protect(rtp, false));
    // 32 bits of tag add 4 bytes to RTP. RTCP keeps the 80-bit tag even in this profile, as
    // checked below.
    EXPECT_EQ(rtp.size(), rtpPacket(1).size() + 4);
    ASSERT_TRUE(two.unprotect(rtp, false));
    EXPECT_EQ(rtp, rtpPacket(1));
    QByteArray rtcp = rtcpPacket();
    ASSERT_TRUE(one.protect(rtcp, true));
    EXPECT_EQ(rtcp.size(), rtcpPacket().size() + 4 + 10); // index word and tag
    // Key and salt take 30 bytes together, so 29 must be refused at the start instead of being
    // padded or read past the end.
    EXPECT_FALSE(SrtpPair().start(SrtpProfile::Aes128Sha1_80, k1.left(29), k2));
}

struct KindCase {
    int firstByte; // -1: empty
    MediaPacketKind kind;
};

class Demultiplex : public testing::TestWithParam<KindCase> {};

TEST_P(Demultiplex, FirstByteTellsTheKind)
{
    // The other 19 bytes repeat the first, so nothing but the first byte varies between cases; -1
    // stands for a datagram without any.
    const QByteArray datagram = GetParam().firstByte < 0 ? QByteArray() : QByteArray(20, char(GetParam().firstByte));
    EXPECT_EQ(mediaPacketKind(datagram), GetParam().kind);
}

// The cases sit on both sides of each border: 0 to 3 is STUN, 20 to 63 DTLS, 64 to 79 TURN
// channels and 128 to 191 RTP. What lies between, and an empty datagram, is Other.
INSTANTIATE_TEST_SUITE_P(Rfc7983, Demultiplex,
                         testing::Values(KindCase{0, MediaPacketKind::Stun}, KindCase{3, MediaPacketKind::Stun},
                                         KindCase{4, MediaPacketKind::Other}, KindCase{19, MediaPacketKind::Other},
                                         KindCase{20, MediaPacketKind::Dtls}, KindCase{22, MediaPacketKind::Dtls},
                                         KindCase{63, MediaPacketKind::Dtls},
                                         KindCase{64, MediaPacketKind::TurnChannel},
                                         KindCase{79, MediaPacketKind::TurnChannel},
                                         KindCase{80, MediaPacketKind::Other}, KindCase{127, MediaPacketKind::Other},
                                         KindCase{128, MediaPacketKind::Rtp}, KindCase{191, MediaPacketKind::Rtp},
                                         KindCase{192, MediaPacketKind::Other}, KindCase{255, MediaPacketKind::Other},
                                         KindCase{-1, MediaPacketKind::Other}));

TEST(DtlsRecords, DatagramsHoldWholeRecordsAndEpochZeroIsStripped)
{
    // Builds a 13-byte DTLS record header and a body, with the epoch in bytes 3 and 4 and the body
    // length in 11 and 12. A body of 700 is stored as 2, 188.
    const auto record = [](int epoch, int body) {
        QByteArray r(13 + body, char(0x11));
        r[0] = 22;
        r[3] = char(epoch >> 8);
        r[4] = char(epoch & 0xff);
        r[11] = char(body >> 8);
        r[12] = char(body & 0xff);
        return r;
    };
    const QByteArray flight = record(0, 500) + record(0, 700) + record(1, 100);
    // With headers the records are 513, 713 and 113 bytes. The first two make 1226, over the limit
    // of 1200, so a new datagram starts; the last two make 826 and share it.
    const QList<QByteArray> datagrams = dtlsDatagrams(flight, 1200);
    ASSERT_EQ(datagrams.size(), 2);
    EXPECT_EQ(datagrams[0], record(0, 500));
    EXPECT_EQ(datagrams[1], record(0, 700) + record(1, 100));
    // Epoch 0 is the part of a handshake before encryption, so its records prove nothing about
    // their sender. Only the record of epoch 1 is kept.
    EXPECT_EQ(dtlsAuthenticatedRecords(flight), record(1, 100));
    // A cut record is no record.
    EXPECT_EQ(dtlsAuthenticatedRecords(record(1, 100).left(50)), QByteArray());
    EXPECT_TRUE(dtlsDatagrams(record(0, 100).left(20), 1200).isEmpty());
}

TEST(DtlsCertificateStore, IsMadeOnceAndKeptWithAPrivateKey)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The dtls directory does not exist yet, so this call has to create it along with the
    // certificate and the key.
    const auto made = DtlsCertificate::loadOrCreate(dir.path() + QStringLiteral("/dtls"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^sha-256 ([0-9A-F]{2}:){31}[0-9A-F]{2}$"))
                    .match(made->fingerprint())
                    .hasMatch())
        << made->fingerprint().toStdString();
    const auto again = DtlsCertificate::loadOrCreate(dir.path() + QStringLiteral("/dtls"));
    ASSERT_TRUE(again);
    // A peer knows us by this value, so a second load must return the stored certificate and not
    // make another.
    EXPECT_EQ(again->fingerprint(), made->fingerprint());
    const QFile::Permissions keyPermissions = QFile::permissions(dir.path() + QStringLiteral("/dtls/dtls-key.pem"));
    // Neither group nor others may read or write the private key file.
    EXPECT_EQ(keyPermissions & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    // Hex digits match in either case, as a peer may write them in lower case. A fingerprint under
    // md5 does not match.
    EXPECT_TRUE(DtlsCertificate::matches(made->certificate(), made->fingerprint().toLower()));
    EXPECT_FALSE(DtlsCertificate::matches(made->certificate(), QStringLiteral("md5 00:11")));

    // A damaged file is replaced by a fresh certificate.
    QFile broken(dir.path() + QStringLiteral("/dtls/dtls-certificate.pem"));
    // Opening for writing empties the file, so no part of the old certificate remains. It is
    // closed before the next load so that the new content is on disk.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a certificate");
    broken.close();
    const auto fresh = DtlsCertificate::loadOrCreate(dir.path() + QStringLiteral("/dtls"));
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->fingerprint(), made->fingerprint());
}

} // namespace
