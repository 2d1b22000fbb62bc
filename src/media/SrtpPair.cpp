/*
 * Encrypts and decrypts RTP and RTCP packets in place with one libsrtp context per direction. A
 * successful start must come first: it brings up the library and builds both contexts from the
 * keys, and until then protect and unprotect return false. One mutex covers the contexts, so
 * packets may be handled on one thread while another stops the pair; both directions share it and
 * take turns.
 */
#include "media/SrtpPair.h"

#include "core/Log.h"

#include <srtp2/srtp.h>

// mediastreamer2's count of libsrtp users; exported, not in its public headers.
extern "C" int ms_srtp_init(void);

namespace media {

namespace {

// mediastreamer2 owns libsrtp's initialisation: it aborts when the library was initialised
// before it, and shuts the library down when its last user goes. Taking one use of its count
// and never giving it back keeps the library up for our contexts.
bool ensureLibrary()
{
    // Runs once per process, and the result is kept: after a failure every later start fails as
    // well.
    static const int status = ms_srtp_init();
    if (status != 0)
        LOGE("Failed to initialize libsrtp: %@", SrtpPair::errorText(status));
    return status == 0;
}

srtp_policy_t policyFor(SrtpProfile profile, const QByteArray& key, bool sending)
{
    // Zeroing matters: the null next pointer ends libsrtp's list of policies.
    srtp_policy_t p{};
    if (profile == SrtpProfile::Aes128Sha1_32)
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&p.rtp);
    else
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&p.rtp);
    // SRTCP keeps its 80-bit tag with either profile.
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&p.rtcp);
    // A wildcard, so one context serves whatever SSRC appears in its direction, with no need to
    // know it beforehand.
    p.ssrc.type = sending ? ssrc_any_outbound : ssrc_any_inbound;
    // The policy only points into the caller's key bytes; the array must stay alive and unchanged
    // until srtp_create has returned.
    p.key = reinterpret_cast<unsigned char*>(const_cast<char*>(key.constData()));
    // Packets arriving up to about 128 sequence numbers late can still be accepted; older ones
    // fail the replay check.
    p.window_size = 128;
    // Protecting a second packet with an index already used fails, since that would reuse the key
    // stream.
    p.allow_repeat_tx = 0;
    return p;
}

} // namespace

QString srtpProfileName(SrtpProfile profile)
{
    return profile == SrtpProfile::Aes128Sha1_32 ? QStringLiteral("AES_CM_128_HMAC_SHA1_32")
                                                 : QStringLiteral("AES_CM_128_HMAC_SHA1_80");
}

SrtpPair::~SrtpPair() { stop(); }

bool SrtpPair::start(SrtpProfile profile, const QByteArray& sendKey, const QByteArray& recvKey)
{
    // 16 + 14 = 30 bytes. Wrong lengths are refused before stop is called, so a running pair
    // survives such a call.
    constexpr int kMaster = kKeyLength + kSaltLength;
    if (sendKey.size() != kMaster || recvKey.size() != kMaster) {
        LOGE("SRTP keys of %d and %d bytes, %d expected", int(sendKey.size()), int(recvKey.size()), kMaster);
        return false;
    }
    if (!ensureLibrary())
        return false;
    // Before the lock, because stop takes the same mutex, which is not recursive.
    stop();
    std::lock_guard lock(m_mutex);
    srtp_policy_t tx = policyFor(profile, sendKey, true);
    srtp_policy_t rx = policyFor(profile, recvKey, false);
    srtp_t made = nullptr;
    srtp_err_status_t status = srtp_create(&made, &tx);
    if (status == srtp_err_status_ok) {
        // Stored at once so that the error path can free it when the receiving context fails; m_rx
        // is then still null from stop.
        m_tx = made;
        status = srtp_create(&made, &rx);
        if (status == srtp_err_status_ok)
            m_rx = made;
    }
    if (status != srtp_err_status_ok) {
        LOGE("error in srtp_create: %@", errorText(status));
        if (m_tx)
            srtp_dealloc(m_tx);
        m_tx = nullptr;
        return false;
    }
    m_profile = profile;
    return true;
}

// Null contexts are skipped and both pointers are cleared, so repeated calls and a pair never
// started are fine.
void SrtpPair::stop()
{
    std::lock_guard lock(m_mutex);
    if (m_rx && srtp_dealloc(m_rx) != srtp_err_status_ok)
        LOGE("Failed to dealloc RX SRTP context");
    if (m_tx && srtp_dealloc(m_tx) != srtp_err_status_ok)
        LOGE("Failed to dealloc TX SRTP context");
    m_rx = nullptr;
    m_tx = nullptr;
}

bool SrtpPair::active() const
{
    std::lock_guard lock(m_mutex);
    return m_tx && m_rx;
}

bool SrtpPair::protect(QByteArray& packet, bool rtcp)
{
    std::lock_guard lock(m_mutex);
    // The fixed headers: 12 bytes for RTP, 8 for RTCP with its sender's SSRC. Anything shorter
    // cannot be handled by the library.
    if (!m_tx || packet.size() < (rtcp ? 8 : 12))
        return false;
    int length = int(packet.size());
    // libsrtp appends its trailer behind the payload, so the room must exist before the call, and
    // length still has to be the unpadded size. An RTP packet of 172 bytes ends as 182 with the
    // 80-bit tag or 176 with the 32-bit one.
    packet.resize(length + SRTP_MAX_TRAILER_LEN);
    const srtp_err_status_t status
        = rtcp ? srtp_protect_rtcp(m_tx, packet.data(), &length) : srtp_protect(m_tx, packet.data(), &length);
    if (status != srtp_err_status_ok) {
        // The packet still has its enlarged size here, and that is the size logged.
        LOGW("Failed to protect SRTP, pkt size=%d, err=%@", int(packet.size()), errorText(status));
        return false;
    }
    packet.resize(length);
    return true;
}

bool SrtpPair::unprotect(QByteArray& packet, bool rtcp, int* error)
{
    std::lock_guard lock(m_mutex);
    int length = int(packet.size());
    // Also the error reported for a packet that is too short or a pair that is not started.
    srtp_err_status_t status = srtp_err_status_no_ctx;
    if (m_rx && length >= (rtcp ? 8 : 12))
        status
            = rtcp ? srtp_unprotect_rtcp(m_rx, packet.data(), &length) : srtp_unprotect(m_rx, packet.data(), &length);
    // Written on success too, as 0.
    if (error)
        *error = status;
    if (status != srtp_err_status_ok)
        return false;
    // Cuts off the trailer, which the library has checked but left in the buffer.
    packet.resize(length);
    return true;
}

QString SrtpPair::errorText(int status)
{
    // Indexed by libsrtp's status number, so the order must not change: 7 is the authentication
    // failure, 9 and 10 are the replay errors. Numbers outside the table get the generic text.
    static const char* const texts[] = {"ok",
                                        "unspecified failure",
                                        "unsupported parameter",
                                        "couldn't allocate memory",
                                        "couldn't deallocate properly",
                                        "couldn't initialize",
                                        "can't process as much data as requested",
                                        "authentication failure",
                                        "cipher failure",
                                        "replay check failed (bad index)",
                                        "replay check failed (index too old)",
                                        "algorithm failed test routine",
                                        "unsupported operation",
                                        "no appropriate context found",
                                        "unable to perform desired validation",
                                        "can't use key any more",
                                        "error in use of socket",
                                        "error in use POSIX signals",
                                        "nonce check failed",
                                        "couldn't read data",
                                        "couldn't write data",
                                        "error pasring data",
                                        "error encoding data",
                                        "error while using semaphores",
                                        "error while using pfkey"};
    if (status >= 0 && status < int(std::size(texts)))
        return QString::fromLatin1(texts[status]);
    return QStringLiteral("Unknown libsrtp error %1").arg(status);
}

} // namespace media
