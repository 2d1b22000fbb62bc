/*
 * Encrypts and decrypts whole buffers through OpenSSL's EVP interface. A call first brings key and
 * vector to a length the algorithm takes, then builds the cipher's name from the algorithm, key
 * size and mode, fetches it from a private library context, and runs init, update and final in
 * turn. Failures become a status code and an empty optional. The named AES and Blowfish methods go
 * through one helper that fixes the options and logs the status.
 */
#include "core/Crypto.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

namespace core {

namespace {

// DES, CAST, RC4, RC2 and Blowfish live in OpenSSL 3's legacy provider; a context of our own
// loads it without changing what the rest of the process gets from the default context.
OSSL_LIB_CTX* cipherContext()
{
    // Built once on first use, which the language makes thread-safe for a local static, and kept
    // from then on.
    static OSSL_LIB_CTX* context = [] {
        OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
        // The default provider must be loaded by name, because loading any provider explicitly, as
        // done for legacy, turns off OpenSSL's automatic fallback to it. AES comes from this one.
        if (!OSSL_PROVIDER_load(c, "default"))
            LOGE("OpenSSL default provider not loaded");
        if (!OSSL_PROVIDER_load(c, "legacy"))
            LOGW("OpenSSL legacy provider not loaded: DES, CAST, RC4, RC2 and Blowfish are unavailable");
        return c;
    }();
    return context;
}

QByteArray resized(QByteArray bytes, qsizetype length)
{
    // To a length of 8, a value of 10 bytes loses its last two and one of 5 gains three zeros. The
    // parameter is a copy, so the caller's bytes stay as they are.
    if (bytes.size() > length)
        bytes.truncate(length);
    else if (bytes.size() < length)
        bytes.append(QByteArray(length - bytes.size(), '\0'));
    return bytes;
}

QByteArray bytesOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
}

// Expects a key already brought to length, since the AES name is built from it: 16 bytes in CBC
// mode give "AES-128-CBC". RC4 is a stream cipher and has no mode. An unknown algorithm gives an
// empty name, which the caller reports as ParamError.
QByteArray cipherName(int algorithm, qsizetype keyLength, bool ecb)
{
    const QByteArray mode = ecb ? "ECB" : "CBC";
    switch (algorithm) {
    case Crypto::AES: return "AES-" + QByteArray::number(keyLength * 8) + "-" + mode;
    case Crypto::DES: return "DES-" + mode;
    case Crypto::TripleDES: return "DES-EDE3-" + mode;
    case Crypto::CAST: return "CAST5-" + mode;
    case Crypto::RC4: return "RC4";
    case Crypto::RC2: return "RC2-" + mode;
    case Crypto::Blowfish: return "BF-" + mode;
    default: return {};
    }
}

// One deleter for both OpenSSL types, so that the early returns below release whatever was already
// obtained.
struct CipherFree {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Lets a failing step store its code, if the caller wants one, and return in a single statement.
std::optional<QByteArray> failed(int* status, int code)
{
    if (status)
        *status = code;
    return std::nullopt;
}

std::optional<QByteArray> convenience(const char* name, const QByteArray& data, int algorithm, int operation,
                                      const QVariant& key)
{
    int status = Crypto::Success;
    // The options leave ECBMode out, which selects CBC, and the invalid vector becomes zero bytes
    // later on.
    auto out
        = Crypto::dataEncryptedByAlgorithm(data, algorithm, operation, key, QVariant(), Crypto::PKCS7Padding, &status);
    if (!out)
        LOGE("%s failed, error:%d", name, status);
    return out;
}

} // namespace

void Crypto::fixKeyLengths(int algorithm, QByteArray& key, QByteArray* iv)
{
    const qsizetype n = key.size();
    switch (algorithm) {
    // Rounds up to the next AES key size: 10 bytes become 16, 20 become 24, and 40 are cut to 32.
    case AES: key = resized(key, n <= 16 ? 16 : n <= 24 ? 24 : 32); break;
    case DES: key = resized(key, 8); break;
    case TripleDES: key = resized(key, 24); break;
    // CAST takes a range of lengths, so a key of 5 to 16 bytes stays unchanged.
    case CAST:
        if (n < 5)
            key = resized(key, 5);
        else if (n > 16)
            key = resized(key, 16);
        break;
    case RC4:
        if (n > 512)
            key = resized(key, 512);
        break;
    case 8: key = resized(key, 8); break;
    default: break;
    }
    // Here the vector follows the key's length; dataEncryptedByAlgorithm later cuts or pads it to
    // what the cipher needs. A null vector is left alone.
    if (iv && !iv->isNull())
        *iv = resized(*iv, key.size());
}

std::optional<QByteArray> Crypto::dataEncryptedByAlgorithm(const QByteArray& data, int algorithm, int operation,
                                                           const QVariant& key, const QVariant& iv, int options,
                                                           int* status)
{
    const auto isBytes
        = [](const QVariant& v) { return v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::QString; };
    if (!isBytes(key))
        ProgrammingError::raise("Invalid parameter not satisfying: %s", "key is bytes or text");
    if (iv.isValid() && !isBytes(iv))
        ProgrammingError::raise("Invalid parameter not satisfying: %s", "iv is none, bytes or text");

    QByteArray keyBytes = bytesOf(key);
    QByteArray ivBytes = iv.isValid() ? bytesOf(iv) : QByteArray();
    if (iv.isValid() && ivBytes.isNull())
        ivBytes = QByteArray("");
    // Must come before cipherName, which reads the AES variant from the key's final size.
    fixKeyLengths(algorithm, keyBytes, iv.isValid() ? &ivBytes : nullptr);

    if (operation != Encrypt && operation != Decrypt)
        return failed(status, ParamError);
    const QByteArray name = cipherName(algorithm, keyBytes.size(), options & ECBMode);
    if (name.isEmpty())
        return failed(status, ParamError);
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(cipherContext(), name.constData(), nullptr));
    // A known name can still be missing, for instance a Blowfish one when the legacy provider did
    // not load.
    if (!cipher)
        return failed(status, Unimplemented);
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return failed(status, MemoryFailure);

    const int block = EVP_CIPHER_get_block_size(cipher.get());
    const bool padding = options & PKCS7Padding;
    // Without padding the input must fill whole blocks: 20 bytes with AES leave 4 over and are
    // refused before any work. A stream cipher has a block size of 1 and takes any length.
    if (block > 1 && !padding && data.size() % block != 0)
        return failed(status, AlignmentError);

    const int enc = operation == Encrypt ? 1 : 0;
    // The first init sets only the cipher and direction. The key follows in a second init, because
    // its length has to be settled before OpenSSL reads it.
    if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, enc, nullptr) != 1)
        return failed(status, ParamError);
    // Only ciphers with a variable key length, such as Blowfish or CAST, should get here with a
    // different size; OpenSSL refuses it for the others.
    if (EVP_CIPHER_CTX_get_key_length(ctx.get()) != keyBytes.size()
        && EVP_CIPHER_CTX_set_key_length(ctx.get(), int(keyBytes.size())) != 1)
        return failed(status, ParamError);
    // The cipher decides the vector's length: 16 bytes for AES in CBC, 8 for Blowfish, none for
    // ECB or RC4. With a 32-byte AES key, a given vector was brought to 32 bytes and is cut to 16
    // here. A vector that was not given becomes all zeros.
    const int ivLength = EVP_CIPHER_CTX_get_iv_length(ctx.get());
    const QByteArray vector = resized(ivBytes, qMax(0, ivLength));
    if (EVP_CipherInit_ex2(ctx.get(), nullptr, reinterpret_cast<const unsigned char*>(keyBytes.constData()),
                           ivLength > 0 ? reinterpret_cast<const unsigned char*>(vector.constData()) : nullptr, enc,
                           nullptr)
        != 1)
        return failed(status, ParamError);
    // OpenSSL pads by default, so it has to be switched off explicitly when the option is missing.
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);

    // Room for the whole input plus the final block.
    QByteArray out(data.size() + qMax(block, 1), Qt::Uninitialized);
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()))
        != 1)
        return failed(status, ParamError);
    // When decrypting with padding, this step checks and strips the padding, so a wrong key or
    // damaged data often shows only here, as DecodeError.
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &last) != 1)
        return failed(status, enc ? AlignmentError : DecodeError);
    // Encrypting 20 bytes with AES and padding writes 16 in the update and 16 in the final step,
    // so the 36-byte buffer is cut to 32.
    out.truncate(written + last);
    if (status)
        *status = Success;
    return out;
}

std::optional<QByteArray> Crypto::encryptAES128WithKey(const QByteArray& data, const QVariant& key)
{
    // The key's length chooses the AES variant: up to 16 bytes give AES-128, 17 to 24 give AES-192
    // and longer keys AES-256. Decryption follows the same rule, so it needs the same key.
    return convenience("encryptAES128WithKey", data, AES, Encrypt, key);
}

std::optional<QByteArray> Crypto::decryptAES128WithKey(const QByteArray& data, const QVariant& key)
{
    return convenience("decryptAES128WithKey", data, AES, Decrypt, key);
}

std::optional<QByteArray> Crypto::encryptBlowfishWithKey(const QByteArray& data, const QVariant& key)
{
    // fixKeyLengths leaves a Blowfish key as it is, so the cipher is set to the length of the key
    // passed in.
    return convenience("encryptBlowfishWithKey", data, Blowfish, Encrypt, key);
}

std::optional<QByteArray> Crypto::decryptBlowfishWithKey(const QByteArray& data, const QVariant& key)
{
    return convenience("decryptBlowfishWithKey", data, Blowfish, Decrypt, key);
}

} // namespace core
