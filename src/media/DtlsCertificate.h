#pragma once
// Our DTLS certificate: self-signed, ECDSA P-256, made once and kept in a folder of the app's
// data (the key readable by the user alone); its SHA-256 fingerprint goes into every offer.
#include <QString>

#include <memory>

struct x509_st;
struct evp_pkey_st;

namespace media {

class DtlsCertificate {
public:
    ~DtlsCertificate();
    DtlsCertificate(const DtlsCertificate&) = delete;
    DtlsCertificate& operator=(const DtlsCertificate&) = delete;

    // The certificate of the folder, made there when it has none or an unreadable one; nullptr
    // (logged) when it can be neither read nor made.
    static std::shared_ptr<DtlsCertificate> loadOrCreate(const QString& folder);
    // A fresh one that lives in memory only.
    static std::shared_ptr<DtlsCertificate> generate();

    // "sha-256 AB:CD:...", as the SDP carries it.
    QString fingerprint() const { return m_fingerprint; }
    x509_st* certificate() const { return m_cert; }
    evp_pkey_st* key() const { return m_key; }

    // The digest of a certificate as upper-case hex pairs joined by ":", with the hash an SDP
    // fingerprint names ("sha-256", "sha-1", ...); empty for an unknown hash.
    static QString digestOf(x509_st* certificate, const QString& hashName);
    // Whether a certificate matches a fingerprint value "hash AB:CD:..." (letter case aside).
    static bool matches(x509_st* certificate, const QString& fingerprint);

private:
    DtlsCertificate(x509_st* cert, evp_pkey_st* key);

    x509_st* m_cert = nullptr;
    evp_pkey_st* m_key = nullptr;
    QString m_fingerprint;
};

} // namespace media
