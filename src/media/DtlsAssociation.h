#pragma once
// One DTLS-SRTP component of a call (RTP or RTCP): a DTLS handshake over OpenSSL through memory
// buffers, the use_srtp profile it agrees, the keys it exports, and the SRTP pair keyed from
// them once the peer's certificate matched the fingerprint its SDP signalled.
#include "media/SrtpPair.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;

namespace media {

class DtlsCertificate;

class DtlsAssociation {
public:
    // Hands one datagram to the wire.
    using Send = std::function<bool(const QByteArray&)>;
    enum class State { Handshaking, Keyed, Failed };

    // client: we send the ClientHello. peerFingerprint: "hash AB:CD:..." from the peer's SDP.
    DtlsAssociation(std::shared_ptr<const DtlsCertificate> certificate, bool client, QString peerFingerprint,
                    QString name);
    ~DtlsAssociation();
    DtlsAssociation(const DtlsAssociation&) = delete;
    DtlsAssociation& operator=(const DtlsAssociation&) = delete;

    // A DTLS datagram from the peer's address.
    void receive(const QByteArray& datagram, const Send& send);
    // Starts a client's handshake and retransmits a lost flight when its timer ran out.
    void tick(const Send& send);

    State state() const;
    bool client() const { return m_client; }
    const QString& peerFingerprint() const { return m_peerFingerprint; }
    QString suite() const;
    SrtpPair& srtp() { return m_srtp; }

private:
    void handshake(const Send& send);
    void finish();
    void flush(const Send& send);
    void fail(const char* why);

    mutable std::mutex m_mutex;
    std::shared_ptr<const DtlsCertificate> m_certificate;
    const bool m_client;
    const QString m_peerFingerprint;
    const QString m_name;
    ssl_ctx_st* m_ctx = nullptr;
    ssl_st* m_ssl = nullptr;
    bio_st* m_rbio = nullptr; // datagrams from the peer
    bio_st* m_wbio = nullptr; // what OpenSSL wrote, to be sent
    bool m_started = false;
    State m_state = State::Failed;
    SrtpPair m_srtp;
};

// Splits what OpenSSL wrote into datagrams of whole records, each at most maxSize bytes (a
// record longer than that goes alone).
QList<QByteArray> dtlsDatagrams(const QByteArray& records, int maxSize);
// The datagram without its records of epoch 0, which carry no authentication.
QByteArray dtlsAuthenticatedRecords(const QByteArray& datagram);

} // namespace media
