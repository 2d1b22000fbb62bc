/*
 * Runs one DTLS handshake over datagrams that the caller carries, and turns its result into SRTP
 * keys. OpenSSL works on two memory BIOs: receive() writes incoming bytes into one, and flush()
 * empties the other through the caller's send function. The caller must also call tick()
 * regularly, since it starts the client's handshake and drives retransmission. The association
 * becomes Keyed only after the peer's certificate, the SRTP profile and the exported keys have all
 * been accepted; Failed is final. Public entry points take m_mutex, and the helpers below them, as
 * well as the send function, run with it held.
 */
#include "media/DtlsAssociation.h"

#include "core/Log.h"
#include "media/DtlsCertificate.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace media {

namespace {

// Type (1 byte), version (2), epoch (2), sequence number (6) and body length (2).
constexpr int kRecordHeader = 13;
constexpr int kMtu = 1200;
constexpr int kKeyingLength = 2 * (SrtpPair::kKeyLength + SrtpPair::kSaltLength);

// A self-signed peer is proved by its fingerprint after the handshake, not by a chain.
int acceptChain(int, X509_STORE_CTX*) { return 1; }

// Gives the length of the record at this offset, header included, or -1 if the header or body runs
// past the end. Length bytes 0x01 0x02 mean a body of 258, so the result is 271.
int recordLength(const QByteArray& data, int at)
{
    if (at + kRecordHeader > data.size())
        return -1;
    const int body = (uchar(data.at(at + 11)) << 8) | uchar(data.at(at + 12));
    return at + kRecordHeader + body <= data.size() ? kRecordHeader + body : -1;
}

QString openSslError()
{
    const unsigned long e = ERR_get_error();
    // Only the earliest error is reported. The rest must go, because SSL_get_error also looks at
    // this queue and would blame a later call for them.
    ERR_clear_error();
    if (e == 0)
        return QStringLiteral("no reason given");
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

// Packs whole records greedily and never splits one. With a maximum of 1200, records of 500, 600
// and 300 bytes become datagrams of 1100 and 300. A single record above the maximum still goes
// out, alone.
QList<QByteArray> dtlsDatagrams(const QByteArray& records, int maxSize)
{
    QList<QByteArray> out;
    QByteArray current;
    for (int at = 0; at < records.size();) {
        const int length = recordLength(records, at);
        if (length < 0) {
            LOGW("DTLS: %d bytes that are no whole record, dropped", int(records.size() - at));
            break;
        }
        if (!current.isEmpty() && current.size() + length > maxSize) {
            out.append(current);
            current.clear();
        }
        current += records.mid(at, length);
        at += length;
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

QByteArray dtlsAuthenticatedRecords(const QByteArray& datagram)
{
    QByteArray kept;
    for (int at = 0; at < datagram.size();) {
        const int length = recordLength(datagram, at);
        if (length < 0)
            break;
        // Epoch 0 is the plaintext phase before the handshake switches to its negotiated keys. The
        // number alone proves nothing; OpenSSL still has to verify the records kept here.
        const int epoch = (uchar(datagram.at(at + 3)) << 8) | uchar(datagram.at(at + 4));
        if (epoch != 0)
            kept += datagram.mid(at, length);
        at += length;
    }
    return kept;
}

DtlsAssociation::DtlsAssociation(std::shared_ptr<const DtlsCertificate> certificate, bool client,
                                 QString peerFingerprint, QString name)
    : m_certificate(std::move(certificate))
    , m_client(client)
    , m_peerFingerprint(std::move(peerFingerprint))
    , m_name(std::move(name))
{
    if (!m_certificate || m_peerFingerprint.isEmpty()) {
        LOGE("%@: DTLS without %@", m_name, m_certificate ? "the peer's fingerprint" : "a certificate");
        return;
    }
    m_ctx = SSL_CTX_new(DTLS_method());
    if (!m_ctx) {
        LOGE("%@: Failed to create dtls: %@", m_name, openSslError());
        return;
    }
    // Certificates on both sides and real ciphers only: no anonymous key exchange, no null
    // encryption; no renegotiation that an unauthenticated peer could start.
    SSL_CTX_set_options(m_ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_QUERY_MTU);
    const bool ok = SSL_CTX_set_cipher_list(m_ctx, "HIGH:!aNULL:!eNULL:!NULL:!PSK:!SRP:!MD5:!RC4:!3DES") == 1
        && SSL_CTX_use_certificate(m_ctx, m_certificate->certificate()) == 1
        && SSL_CTX_use_PrivateKey(m_ctx, m_certificate->key()) == 1
        // 0 is success for this one.
        && SSL_CTX_set_tlsext_use_srtp(m_ctx, "SRTP_AES128_CM_SHA1_80:SRTP_AES128_CM_SHA1_32") == 0;
    if (!ok) {
        LOGE("%@: DTLS context not set up: %@", m_name, openSslError());
        return;
    }
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, acceptChain);
    m_ssl = SSL_new(m_ctx);
    m_rbio = BIO_new(BIO_s_mem());
    m_wbio = BIO_new(BIO_s_mem());
    if (!m_ssl || !m_rbio || !m_wbio) {
        LOGE("%@: Failed to create dtls", m_name);
        BIO_free(m_rbio);
        BIO_free(m_wbio);
        m_rbio = m_wbio = nullptr;
        return;
    }
    // An empty BIO then reads as "try again" instead of end of stream, so a handshake waiting for
    // the next datagram reports WANT_READ and not a failure.
    BIO_set_mem_eof_return(m_rbio, -1);
    BIO_set_mem_eof_return(m_wbio, -1);
    SSL_set_bio(m_ssl, m_rbio, m_wbio); // the connection owns both now
    // A memory BIO has no path MTU to ask for, and querying is switched off above, so the size for
    // splitting handshake messages has to be given here.
    SSL_set_mtu(m_ssl, kMtu);
    if (m_client)
        SSL_set_connect_state(m_ssl);
    else
        SSL_set_accept_state(m_ssl);
    m_state = State::Handshaking;
    LOGI("%@: DTLS as %@", m_name, m_client ? "client" : "server");
}

DtlsAssociation::~DtlsAssociation()
{
    std::lock_guard lock(m_mutex);
    // Frees both BIOs too; they must not be freed separately.
    SSL_free(m_ssl);
    SSL_CTX_free(m_ctx);
}

DtlsAssociation::State DtlsAssociation::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

QString DtlsAssociation::suite() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Keyed ? srtpProfileName(m_srtp.profile()) : QString();
}

// Expects m_mutex to be held already. Afterwards receive() and tick() return at once.
void DtlsAssociation::fail(const char* why)
{
    m_state = State::Failed;
    m_srtp.stop();
    LOGE("%@: %@: no media on this component", m_name, QString::fromLatin1(why));
}

void DtlsAssociation::receive(const QByteArray& datagram, const Send& send)
{
    std::lock_guard lock(m_mutex);
    if (!m_ssl || m_state == State::Failed)
        return;
    if (m_state == State::Keyed) {
        // Only records under the agreed keys reach the connection (OpenSSL checks them): a
        // ClientHello or an alert in the clear cannot reset what the handshake set up.
        const QByteArray records = dtlsAuthenticatedRecords(datagram);
        if (records.isEmpty()) {
            LOGW("%@: an unauthenticated DTLS record on an established association, ignored", m_name);
            return;
        }
        BIO_write(m_rbio, records.constData(), int(records.size()));
        char sink[2048];
        // Reading is what makes OpenSSL process the records. Decrypted application data is
        // discarded, and whatever OpenSSL writes in answer leaves through flush().
        while (SSL_read(m_ssl, sink, sizeof sink) > 0) {}
        ERR_clear_error();
        flush(send);
        return;
    }
    if (BIO_write(m_rbio, datagram.constData(), int(datagram.size())) != int(datagram.size())) {
        LOGE("%@: BIO_write failed", m_name);
        return;
    }
    // Set for a client too: if a datagram arrives before its first tick, the handshake starts here
    // and tick() goes straight to the timeout handling.
    m_started = true;
    handshake(send);
}

void DtlsAssociation::tick(const Send& send)
{
    std::lock_guard lock(m_mutex);
    if (!m_ssl || m_state != State::Handshaking)
        return;
    if (m_client && !m_started) {
        m_started = true;
        handshake(send);
        return;
    }
    // A positive result means the timer had expired and the last flight was written again. A
    // server that has heard nothing yet has no flight to repeat.
    if (m_started && DTLSv1_handle_timeout(m_ssl) > 0)
        flush(send);
}

void DtlsAssociation::handshake(const Send& send)
{
    const int result = SSL_do_handshake(m_ssl);
    // Sent before the result is judged, because a completed handshake may leave a last flight that
    // the peer still needs, and a failed one an alert.
    flush(send);
    if (result == 1) {
        finish();
        return;
    }
    const int kind = SSL_get_error(m_ssl, result);
    if (kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE && kind != SSL_ERROR_NONE)
        fail(qPrintable(QStringLiteral("DTLS handshake failed (%1)").arg(openSslError())));
}

void DtlsAssociation::finish()
{
    // This call takes a reference of its own, hence the X509_free, which accepts null.
    X509* peer = SSL_get1_peer_certificate(m_ssl);
    const bool proved = peer && DtlsCertificate::matches(peer, m_peerFingerprint);
    X509_free(peer);
    if (!proved) {
        fail("the peer's certificate does not match the fingerprint of its SDP");
        return;
    }
    const SRTP_PROTECTION_PROFILE* profile = SSL_get_selected_srtp_profile(m_ssl);
    if (!profile || (profile->id != SRTP_AES128_CM_SHA1_80 && profile->id != SRTP_AES128_CM_SHA1_32)) {
        fail("the peer agreed no SRTP profile");
        return;
    }
    unsigned char keying[kKeyingLength] = {};
    static const char label[] = "EXTRACTOR-dtls_srtp";
    // The label goes in without its terminating zero, and no context is used; both ends must do
    // the same to derive equal keys.
    if (SSL_export_keying_material(m_ssl, keying, sizeof keying, label, sizeof label - 1, nullptr, 0, 0) != 1) {
        fail("the keying material cannot be exported");
        return;
    }
    // RFC 5764: client key, server key, client salt, server salt.
    const auto part = [&](int at, int size) { return QByteArray(reinterpret_cast<const char*>(keying + at), size); };
    constexpr int K = SrtpPair::kKeyLength;
    constexpr int S = SrtpPair::kSaltLength;
    // For a 16-byte key and a 14-byte salt, the client's parts start at 0 and 32, the server's at
    // 16 and 46.
    const QByteArray clientKey = part(0, K) + part(2 * K, S);
    const QByteArray serverKey = part(K, K) + part(2 * K + S, S);
    OPENSSL_cleanse(keying, sizeof keying);
    const SrtpProfile srtpProfile
        = profile->id == SRTP_AES128_CM_SHA1_32 ? SrtpProfile::Aes128Sha1_32 : SrtpProfile::Aes128Sha1_80;
    // Own role's key first, the peer's second, so the two ends pass them in opposite order.
    if (!m_srtp.start(srtpProfile, m_client ? clientKey : serverKey, m_client ? serverKey : clientKey)) {
        fail("failed to start SRTP");
        return;
    }
    m_state = State::Keyed;
    LOGI("%@: DTLS established as %@, SRTP %@", m_name, m_client ? "client" : "server", srtpProfileName(srtpProfile));
}

void DtlsAssociation::flush(const Send& send)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(m_wbio, &data);
    if (size <= 0)
        return;
    // Copied before the reset, since data points into the BIO's own buffer. The BIO also keeps no
    // boundaries between writes, which is why the bytes are cut into datagrams again.
    const QByteArray pending(data, int(size));
    (void)BIO_reset(m_wbio);
    for (const QByteArray& datagram : dtlsDatagrams(pending, kMtu))
        if (!send(datagram))
            LOGW("%@: a DTLS datagram of %d bytes was not sent", m_name, int(datagram.size()));
}

} // namespace media
