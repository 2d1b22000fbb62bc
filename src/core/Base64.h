#pragma once
// Base64 of RFC 4648 with "=" padding; encoded text may break lines with CR LF after every 64
// characters (48 input bytes). Decoding skips every character outside the alphabet.
#include <QByteArray>
#include <QString>

namespace core {

class Base64 {
public:
    static QByteArray NewBase64Encode(const QByteArray& bytes, bool separateLines);
    // `length` -1: up to the first zero byte.
    static QByteArray NewBase64Decode(const char* characters, qsizetype length);

    static QByteArray dataFromBase64String(const QString& text);
    // With line breaks.
    static QString base64EncodedString(const QByteArray& bytes);
};

} // namespace core
