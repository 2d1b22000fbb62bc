/*
 * Computes digests through OpenSSL and CRC-32 through zlib. The digest methods share one helper
 * that hashes the whole buffer in a single call and returns the bytes as hexadecimal text, while
 * both CRC methods start the checksum function at 0.
 */
#include "core/CryptoHashes.h"

#include "core/Log.h"

#include <openssl/evp.h>
#include <zlib.h>

namespace core {

namespace {
QString digest(const EVP_MD* md, const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Two characters per byte: the 16 bytes of MD5 give 32. A failure is logged and answers null,
    // as an empty input does.
    if (EVP_Digest(data.constData(), size_t(data.size()), out, &length, md, nullptr) != 1) {
        LOGE("Digest %s failed", EVP_MD_get0_name(md));
        return {};
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(length)).toHex());
}
} // namespace

uint32_t commoncrypto_crc32(uint32_t previous, const void* bytes, size_t length)
{
    uLong crc = previous;
    const auto* p = static_cast<const Bytef*>(bytes);
    // zlib takes 32-bit lengths; feed large buffers in pieces.
    while (length > 0) {
        const uInt piece = length > 0x40000000u ? 0x40000000u : uInt(length);
        // Each piece continues from the checksum so far, so the result equals one pass over the
        // whole buffer: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
        crc = crc32(crc, p, piece);
        p += piece;
        length -= piece;
    }
    return uint32_t(crc);
}

QString CryptoHashes::hashMD5(const QByteArray& data) { return digest(EVP_md5(), data); }
QString CryptoHashes::hashSHA1(const QByteArray& data) { return digest(EVP_sha1(), data); }
QString CryptoHashes::hashSHA256(const QByteArray& data) { return digest(EVP_sha256(), data); }
QString CryptoHashes::hashSHA512(const QByteArray& data) { return digest(EVP_sha512(), data); }

QString CryptoHashes::hashCRC(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    // A checksum of 0x00ab12cd gives "ab12cd", so the text can be shorter than eight characters.
    return QString::number(commoncrypto_crc32(0, data.constData(), size_t(data.size())), 16);
}

qint64 CryptoHashes::hashCRCAsLong(const QString& text)
{
    const QByteArray data = text.toUtf8();
    // The unsigned 32-bit value is widened to 64 bits, so the result is never negative and at most
    // 4294967295.
    return data.isEmpty() ? 0 : qint64(commoncrypto_crc32(0, data.constData(), size_t(data.size())));
}

} // namespace core
