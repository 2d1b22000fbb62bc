/*
 * Turns bytes into Base64 text and back by shifting bits between groups of three bytes and four
 * 6-bit values. The QString functions wrap the byte-level ones: encoding through them uses the
 * line-breaking form, decoding passes an explicit length. Because the decoder skips what valueOf
 * rejects, the CR LF breaks and the padding written by the encoder need no handling of their own
 * on the way back. No state is kept between calls.
 */
#include "core/Base64.h"

#include <cstring>

namespace core {

namespace {
const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int charactersPerLine = 64;

// Gives the 6-bit value of a character, or -1 for one outside the alphabet; "=" falls there too.
int valueOf(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

QByteArray Base64::NewBase64Encode(const QByteArray& bytes, bool separateLines)
{
    QByteArray plain;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    plain.reserve((bytes.size() + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    // The bound keeps in[i + 2] inside the array and leaves zero, one or two bytes for the padded
    // tail.
    for (; i + 2 < n; i += 3) {
        plain.append(alphabet[in[i] >> 2]);
        plain.append(alphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)]);
        plain.append(alphabet[((in[i + 1] & 0x0F) << 2) | (in[i + 2] >> 6)]);
        plain.append(alphabet[in[i + 2] & 0x3F]);
    }
    if (n - i == 1) {
        plain.append(alphabet[in[i] >> 2]);
        plain.append(alphabet[(in[i] & 0x03) << 4]);
        plain.append("==");
    } else if (n - i == 2) {
        plain.append(alphabet[in[i] >> 2]);
        plain.append(alphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)]);
        plain.append(alphabet[(in[i + 1] & 0x0F) << 2]);
        plain.append('=');
    }
    if (!separateLines)
        return plain;
    QByteArray out;
    out.reserve(plain.size() + plain.size() / charactersPerLine * 2);
    for (qsizetype at = 0; at < plain.size(); at += charactersPerLine) {
        // Breaks go between lines only, so the text does not end with CR LF.
        if (at > 0)
            out.append("\r\n");
        out.append(plain.mid(at, charactersPerLine));
    }
    return out;
}

QByteArray Base64::NewBase64Decode(const char* characters, qsizetype length)
{
    if (!characters)
        return {};
    if (length < 0)
        length = qsizetype(std::strlen(characters));
    QByteArray out;
    out.reserve((length + 3) / 4 * 3);
    int group[4];
    int filled = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const int v = valueOf(static_cast<unsigned char>(characters[i]));
        if (v < 0)
            continue;
        group[filled++] = v;
        if (filled == 4) {
            out.append(char((group[0] << 2) | (group[1] >> 4)));
            out.append(char(((group[1] & 0x0F) << 4) | (group[2] >> 2)));
            out.append(char(((group[2] & 0x03) << 6) | group[3]));
            filled = 0;
        }
    }
    // An incomplete last group yields only whole bytes: two characters carry 12 bits and give one
    // byte, three carry 18 and give two, and a single one has too few bits and is dropped. "TQ=="
    // leaves 19 and 16, so (19 << 2) | (16 >> 4) = 77, the letter M.
    if (filled >= 2)
        out.append(char((group[0] << 2) | (group[1] >> 4)));
    if (filled == 3)
        out.append(char(((group[1] & 0x0F) << 4) | (group[2] >> 2)));
    return out;
}

QByteArray Base64::dataFromBase64String(const QString& text)
{
    const QByteArray ascii = text.toLatin1();
    return NewBase64Decode(ascii.constData(), ascii.size());
}

QString Base64::base64EncodedString(const QByteArray& bytes)
{
    return QString::fromLatin1(NewBase64Encode(bytes, true));
}

} // namespace core
