#pragma once
// Text helpers: trimming, sections between separators, radix conversion, the e-mail check and
// percent encoding.
#include <QString>

namespace core {

struct StringRange {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    bool operator==(const StringRange&) const = default;
};

class StringUtils {
public:
    // Without leading and trailing blanks (character 32 only).
    static QString TrimString(const QString& text);
    // Without leading and trailing runs of `ch`; null for null.
    static QString TrimString(const QString& text, QChar ch);

    // The range between the two separators (case-insensitive) inside `range`, which moves past
    // the second separator, so repeated calls walk through repeated sections.
    static StringRange GetStringBetween(const QString& text, const QString& separator1, const QString& separator2,
                                        StringRange& range);
    // The same over the whole text when no range is given, as a substring.
    static QString extractFrom(const QString& text, const QString& separator1, const QString& separator2,
                               StringRange* range = nullptr);
    // The text reduced to the characters that are in `characters`.
    static QString removeCharacters(const QString& characters, const QString& text);

    // Digits "0"-"9" and "a"-"z"; no validation, no sign.
    static quint64 intValueWithBase(const QString& text, int base);
    // "0x" optional; 0 when nothing can be read.
    static quint32 intValueFromHex(const QString& text);
    // "-" only in base 10; a negative value in another base is written as its unsigned 64 bits.
    // Null for a base outside 2-36.
    static QString stringFromInt(qint64 value, int base);

    // The empty text is not an address.
    static bool isCorrectEmail(const QString& text);

    static QString encodeToPercentEscape(const QString& text);
    static QString decodeFromPercentEscape(const QString& text);
};

} // namespace core
