/*
 * Stateless text helpers that work on UTF-16 characters and return new values. GetStringBetween is
 * the core of the separator search: it reports positions and advances the caller's range, and
 * extractFrom turns its answer into text. The number conversions differ in strictness, so their
 * input rules matter when choosing one.
 */
#include "core/StringUtils.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace core {

QString StringUtils::TrimString(const QString& text) { return TrimString(text, QLatin1Char(' ')); }

QString StringUtils::TrimString(const QString& text, QChar ch)
{
    if (text.isNull() || text.isEmpty())
        return text;
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start] == ch)
        ++start;
    while (end > start && text[end - 1] == ch)
        --end;
    return text.mid(start, end - start);
}

// A missing first separator starts the section at the range's start; a missing second one lets it
// run to the range's end and leaves the range empty. For "a<b>c<d>" with "<" and ">" over {0, 8},
// the first call returns {2, 1} and leaves {4, 4}; the second returns {6, 1} and leaves {8, 0},
// where a walk should stop.
StringRange StringUtils::GetStringBetween(const QString& text, const QString& separator1, const QString& separator2,
                                          StringRange& range)
{
    const qsizetype rangeEnd = std::min(range.end(), text.size());
    // The view is cut at the range's end, so no separator is matched across it.
    const QStringView inRange = QStringView(text).left(rangeEnd);
    qsizetype start = range.location;
    const qsizetype first = inRange.indexOf(separator1, range.location, Qt::CaseInsensitive);
    if (first >= 0 && first + separator1.size() <= rangeEnd)
        start = first + separator1.size();
    const qsizetype second = inRange.indexOf(separator2, start, Qt::CaseInsensitive);
    if (second >= 0 && second + separator2.size() <= rangeEnd) {
        range = {second + separator2.size(), rangeEnd - (second + separator2.size())};
        return {start, second - start};
    }
    range = {rangeEnd, 0};
    return {start, rangeEnd - start};
}

QString StringUtils::extractFrom(const QString& text, const QString& separator1, const QString& separator2,
                                 StringRange* range)
{
    // Without a caller's range the advance goes into this local and is lost, so each such call
    // finds the first section again.
    StringRange whole{0, text.size()};
    StringRange& in = range ? *range : whole;
    const StringRange found = GetStringBetween(text, separator1, separator2, in);
    return text.mid(found.location, found.length);
}

QString StringUtils::removeCharacters(const QString& characters, const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (characters.contains(c))
            out.append(c);
    return out;
}

quint64 StringUtils::intValueWithBase(const QString& text, int base)
{
    quint64 value = 0;
    for (QChar c : text) {
        const int code = c.unicode();
        // 'a' is 97, so 97 - 87 = 10, and '0' is 48. In base 16 "ff" gives 15 * 16 + 15 = 255.
        // Letters must be lower case, and results beyond 64 bits wrap.
        const int digit = code >= 'a' ? code - 87 : code - 48;
        value = value * quint64(base) + quint64(qint64(digit));
    }
    return value;
}

quint32 StringUtils::intValueFromHex(const QString& text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    quint32 value = 0;
    for (QChar c : t) {
        const int d = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        // Stops at the first non-hex character and keeps what was read: "0x1Fg" gives 1 * 16 + 15
        // = 31. Beyond eight digits only the low 32 bits remain.
        if (d < 0)
            break;
        value = value * 16 + quint32(d);
    }
    return value;
}

QString StringUtils::stringFromInt(qint64 value, int base)
{
    if (base < 2 || base > 36)
        return {};
    if (value == 0)
        return QStringLiteral("0");
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const bool negative = value < 0 && base == 10;
    // Negated as unsigned because the smallest qint64 has no positive counterpart in its own type.
    quint64 rest = negative ? quint64(0) - quint64(value) : quint64(value);
    // Base 2 needs up to 64 digits, the longest case.
    char buffer[65];
    int n = 0;
    while (rest > 0) {
        buffer[n++] = digits[rest % quint64(base)];
        rest /= quint64(base);
    }
    QString out;
    if (negative)
        out.append(QLatin1Char('-'));
    // Digits were produced lowest first, so they are read backwards: 26 in base 16 stores 'a',
    // then '1', and gives "1a".
    while (n > 0)
        out.append(QLatin1Char(buffer[--n]));
    return out;
}

bool StringUtils::isCorrectEmail(const QString& text)
{
    // Anchored, so the whole text must match; the last domain label must have two to four letters.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Z0-9a-z]{1}[A-Z0-9a-z._-]*@([A-Za-z0-9-]+\\.)+[A-Za-z]{2,4}")));
    return !text.isEmpty() && pattern.match(text).hasMatch();
}

QString StringUtils::encodeToPercentEscape(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), "!*'();:@&=+$,/?%#[]"));
}

// A "+" stays a plus sign; only percent sequences are decoded, as UTF-8.
QString StringUtils::decodeFromPercentEscape(const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

} // namespace core
