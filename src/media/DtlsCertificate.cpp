/*
 * Makes, stores, reloads and fingerprints a self-signed certificate for DTLS, and checks other
 * certificates against a fingerprint value. loadOrCreate reads the PEM pair from a folder and
 * falls back to generate, whose result it writes back through pemOf and writePrivate. Both routes
 * end in the private constructor, which takes over the two OpenSSL objects and computes the
 * fingerprint once. digestOf serves that fingerprint as well as matches, so both sides of a
 * comparison share one text form.
 */
#include "media/DtlsCertificate.h"

#include "core/Log.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

namespace media {

namespace {

const char* const kCertFile = "dtls-certificate.pem";
const char* const kKeyFile = "dtls-key.pem";

// An unlisted hash name gives nullptr, which digestOf turns into an empty string, so such a
// fingerprint matches nothing.
const EVP_MD* hashNamed(const QString& name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("sha-256"))
        return EVP_sha256();
    if (n == QLatin1String("sha-384"))
        return EVP_sha384();
    if (n == QLatin1String("sha-512"))
        return EVP_sha512();
    if (n == QLatin1String("sha-1"))
        return EVP_sha1();
    return nullptr;
}

// A non-null cert decides what is written, so a caller wanting the key passes nullptr for cert.
// The key goes out without a passphrase; any failure gives an empty array.
QByteArray pemOf(X509* cert, EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    const bool ok = cert ? PEM_write_bio_X509(bio, cert) == 1
                         : PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied before BIO_free.
    QByteArray pem = ok && size > 0 ? QByteArray(data, int(size)) : QByteArray();
    BIO_free(bio);
    return pem;
}

bool writePrivate(const QString& path, const QByteArray& data, bool secret)
{
    // The key's temporary file is 0600 from its creation on.
    return platform::AtomicFile::write(path, data, nullptr, {.mode = mode_t(secret ? 0600 : 0644)});
}

} // namespace

// Takes ownership of both objects: the destructor frees them, so a caller must not free them
// afterwards.
DtlsCertificate::DtlsCertificate(X509* cert, EVP_PKEY* key)
    : m_cert(cert)
    , m_key(key)
    , m_fingerprint(QStringLiteral("sha-256 ") + digestOf(cert, QStringLiteral("sha-256")))
{
}

DtlsCertificate::~DtlsCertificate()
{
    X509_free(m_cert);
    EVP_PKEY_free(m_key);
}

std::shared_ptr<DtlsCertificate> DtlsCertificate::generate()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // X.509 counts versions from zero, so 2 means version 3.
    bool ok = key && cert && X509_set_version(cert, 2) == 1;
    if (ok) {
        unsigned char serial[8];
        RAND_bytes(serial, sizeof serial);
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
        ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
        BN_free(bn);
    }
    if (ok) {
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("softphone"), -1,
                                   -1, 0);
        // Taking the subject as issuer makes it self-signed. The validity begins a day back, which
        // tolerates a peer whose clock runs behind. Signing comes last because the signature
        // covers every field set before it.
        ok = X509_set_issuer_name(cert, name) == 1 && X509_gmtime_adj(X509_getm_notBefore(cert), -86400)
            && X509_gmtime_adj(X509_getm_notAfter(cert), 3650L * 86400) && X509_set_pubkey(cert, key) == 1
            && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (!ok) {
        LOGE("Cannot make the DTLS certificate");
        X509_free(cert);
        EVP_PKEY_free(key);
        return nullptr;
    }
    return std::shared_ptr<DtlsCertificate>(new DtlsCertificate(cert, key));
}

std::shared_ptr<DtlsCertificate> DtlsCertificate::loadOrCreate(const QString& folder)
{
    const QString certPath = QDir(folder).filePath(QLatin1String(kCertFile));
    const QString keyPath = QDir(folder).filePath(QLatin1String(kKeyFile));
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly)) {
        const QByteArray certPem = certFile.readAll();
        const QByteArray keyPem = keyFile.readAll();
        BIO* cb = BIO_new_mem_buf(certPem.constData(), int(certPem.size()));
        BIO* kb = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
        X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
        BIO_free(cb);
        BIO_free(kb);
        // The pair must also belong together: two files that parse but hold different keys are
        // replaced like unreadable ones.
        if (cert && key && X509_check_private_key(cert, key) == 1)
            return std::shared_ptr<DtlsCertificate>(new DtlsCertificate(cert, key));
        X509_free(cert);
        EVP_PKEY_free(key);
        LOGW("The DTLS certificate in %@ does not load: making a new one", folder);
    }
    std::shared_ptr<DtlsCertificate> made = generate();
    if (!made)
        return nullptr;
    // The key is written first. If the certificate then fails to follow, an older certificate left
    // in the folder does not fit the new key, and the next start replaces the pair.
    if (!QDir().mkpath(folder) || !writePrivate(keyPath, pemOf(nullptr, made->key()), true)
        || !writePrivate(certPath, pemOf(made->certificate(), nullptr), false))
        LOGE("Cannot keep the DTLS certificate in %@: the next start makes another one", folder);
    return made;
}

QString DtlsCertificate::digestOf(X509* certificate, const QString& hashName)
{
    const EVP_MD* md = hashNamed(hashName);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!certificate || !md || X509_digest(certificate, md, digest, &size) != 1) {
        LOGW("error in X509_digest (%@)", hashName);
        return {};
    }
    // A SHA-256 digest of 32 bytes becomes 64 hex digits and 31 colons, 95 characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex(':').toUpper());
}

bool DtlsCertificate::matches(X509* certificate, const QString& fingerprint)
{
    const QString hash = fingerprint.section(QLatin1Char(' '), 0, 0);
    const QString expected = fingerprint.section(QLatin1Char(' '), 1).trimmed();
    const QString actual = digestOf(certificate, hash);
    // Without the emptiness test, an unknown hash with no digits after it would compare equal,
    // empty against empty.
    return !actual.isEmpty() && actual.compare(expected, Qt::CaseInsensitive) == 0;
}

} // namespace media
