#pragma once
// Digests and checksums as lower-case hexadecimal text. Texts are digested in their UTF-8 form;
// an empty input answers a null text.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace core {

// CRC-32 of ISO-HDLC (the zlib checksum), continued from `previous` (0 to start).
uint32_t commoncrypto_crc32(uint32_t previous, const void* bytes, size_t length);

class CryptoHashes {
public:
    static QString hashMD5(const QByteArray& data);
    static QString hashSHA1(const QByteArray& data);
    static QString hashSHA256(const QByteArray& data);
    static QString hashSHA512(const QByteArray& data);
    // "%lx" of the CRC-32: no leading zeros.
    static QString hashCRC(const QByteArray& data);

    static QString hashMD5(const QString& text) { return hashMD5(text.toUtf8()); }
    static QString hashSHA1(const QString& text) { return hashSHA1(text.toUtf8()); }
    static QString hashSHA256(const QString& text) { return hashSHA256(text.toUtf8()); }
    static QString hashSHA512(const QString& text) { return hashSHA512(text.toUtf8()); }
    static QString hashCRC(const QString& text) { return hashCRC(text.toUtf8()); }
    // 0 for the empty text.
    static qint64 hashCRCAsLong(const QString& text);
};

} // namespace core
