#pragma once
// Symmetric block and stream ciphers over a buffer, with the key and vector brought to the
// algorithm's length first (cut or padded with zero bytes). Codes are the platform cryptor's.
#include <QByteArray>
#include <QVariant>
#include <optional>

namespace core {

class Crypto {
public:
    enum Algorithm { AES = 0, DES = 1, TripleDES = 2, CAST = 3, RC4 = 4, RC2 = 5, Blowfish = 6 };
    enum Operation { Encrypt = 0, Decrypt = 1 };
    enum Option { PKCS7Padding = 1, ECBMode = 2 };
    enum Status {
        Success = 0,
        ParamError = -4300,
        BufferTooSmall = -4301,
        MemoryFailure = -4302,
        AlignmentError = -4303,
        DecodeError = -4304,
        Unimplemented = -4305,
    };

    // AES with PKCS#7 padding, CBC, zero vector; a failure is logged and answers nothing.
    static std::optional<QByteArray> encryptAES128WithKey(const QByteArray& data, const QVariant& key);
    static std::optional<QByteArray> decryptAES128WithKey(const QByteArray& data, const QVariant& key);
    static std::optional<QByteArray> encryptBlowfishWithKey(const QByteArray& data, const QVariant& key);
    static std::optional<QByteArray> decryptBlowfishWithKey(const QByteArray& data, const QVariant& key);

    // `key` a QByteArray or a QString (UTF-8); `iv` invalid, a QByteArray or a QString. Any other
    // type is a programming error. A failure stores its status and answers nothing.
    static std::optional<QByteArray> dataEncryptedByAlgorithm(const QByteArray& data, int algorithm, int operation,
                                                              const QVariant& key, const QVariant& iv, int options,
                                                              int* status = nullptr);

    static void fixKeyLengths(int algorithm, QByteArray& key, QByteArray* iv);
};

} // namespace core
