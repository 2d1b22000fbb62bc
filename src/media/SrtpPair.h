#pragma once
// The two SRTP contexts of one DTLS-SRTP component over libsrtp2: ours for sending, the peer's
// for receiving, with replay protection on what comes in.
#include <QByteArray>
#include <QString>

#include <mutex>

struct srtp_ctx_t_;

namespace media {

// The protection profiles of the use_srtp extension we offer (RFC 5764), in our order.
enum class SrtpProfile { Aes128Sha1_80, Aes128Sha1_32 };

QString srtpProfileName(SrtpProfile profile);

class SrtpPair {
public:
    static constexpr int kKeyLength = 16;
    static constexpr int kSaltLength = 14;

    SrtpPair() = default;
    ~SrtpPair();
    SrtpPair(const SrtpPair&) = delete;
    SrtpPair& operator=(const SrtpPair&) = delete;

    // Keys are 16 key bytes followed by 14 salt bytes. False, with both contexts gone, when one
    // cannot be made.
    [[nodiscard]] bool start(SrtpProfile profile, const QByteArray& sendKey, const QByteArray& recvKey);
    void stop();
    bool active() const;
    SrtpProfile profile() const { return m_profile; }

    // In place; false (logged) leaves the packet not to be used.
    [[nodiscard]] bool protect(QByteArray& packet, bool rtcp);
    // In place; false for a forged, damaged or replayed packet. The replay state is never reset
    // here: a replayed packet is dropped and the next fresh one goes through.
    [[nodiscard]] bool unprotect(QByteArray& packet, bool rtcp, int* error = nullptr);

    // libsrtp's status text.
    static QString errorText(int status);

private:
    mutable std::mutex m_mutex;
    srtp_ctx_t_* m_tx = nullptr;
    srtp_ctx_t_* m_rx = nullptr;
    SrtpProfile m_profile = SrtpProfile::Aes128Sha1_80;
};

} // namespace media
