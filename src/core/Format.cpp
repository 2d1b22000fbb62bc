/*
 * Expands printf-like templates from typed arguments and turns variants and objects into readable
 * text. formatList walks the template, readConversion parses each conversion into a Conversion,
 * render picks a function by its letter, and pad applies the width last. Since each argument
 * carries its own type, a letter that does not fit its argument leads to a conversion of the
 * value, not to a misread one. The describe functions serve "%@" and the string letters and call
 * each other for nested lists and maps.
 */
#include "core/Format.h"

#include "core/Value.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace core {

namespace {

QString describeList(const QVariantList& list)
{
    QStringList parts;
    for (const auto& v : list)
        parts << describe(v);
    return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// Entries come in key order: a=1 and b=2 give "{a = 1; b = 2}", and an empty map gives "{}".
QString describeMap(const QVariantMap& map)
{
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        parts << it.key() + QStringLiteral(" = ") + describe(it.value());
    return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
}

// Applies width, zero padding and left alignment of a conversion to its rendered text.
QString pad(QString text, int width, bool zero, bool left)
{
    // The width is a minimum: longer text is returned whole, never cut.
    if (width <= 0 || text.size() >= width)
        return text;
    if (left)
        return text.leftJustified(width, QLatin1Char(' '));
    if (zero) {
        // Zeros go between sign and digits: "-5" at width 4 becomes "-005".
        int signLen = (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) ? 1 : 0;
        return text.left(signLen) + QString(width - text.size(), QLatin1Char('0')) + text.mid(signLen);
    }
    return text.rightJustified(width, QLatin1Char(' '));
}

// Templates come from the settings file and from servers: a width such as 99999999999 would
// overflow and then ask for gigabytes, so sizes stop at a bound no real text needs.
constexpr int kMaxFieldSize = 1024;

int readFieldSize(const QString& format, int& j)
{
    int size = 0;
    while (j < format.size() && format.at(j).isDigit()) {
        // Limiting at every digit keeps the product small, at most 1024 * 10 + 9, so it cannot
        // overflow however many digits follow. The remaining digits are still consumed, and no
        // digits at all give 0.
        size = std::min(kMaxFieldSize, size * 10 + format.at(j).digitValue());
        ++j;
    }
    return size;
}

qlonglong toInteger(const FormatArg& arg)
{
    if (arg.isObject)
        return qlonglong(reinterpret_cast<quintptr>(arg.object));
    bool ok = false;
    // Text such as "3.7" is not an integer to Qt, so it is read as a double and cut to 3. Text
    // that is no number ends up as 0.
    qlonglong v = arg.value.toLongLong(&ok);
    if (!ok)
        v = qlonglong(arg.value.toDouble());
    return v;
}

QString textOf(const FormatArg& arg)
{
    if (arg.isObject)
        return describe(arg.object);
    return describe(arg.value);
}

// One "%..." conversion as written: its flags, width, precision and conversion letter.
struct Conversion {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    int width = 0;
    // -1 means that no precision was written, which differs from an explicit 0.
    int precision = -1;
    QChar conv;
};

bool readFlag(QChar f, Conversion& spec)
{
    switch (f.toLatin1()) {
    case '-': spec.left = true; return true;
    case '0': spec.zero = true; return true;
    case '+': spec.plus = true; return true;
    case ' ': spec.space = true; return true;
    // Accepted so that parsing goes on, but without effect on the output.
    case '#': return true;
    default: return false;
    }
}

// Reads what follows a '%' from j on and leaves j on the conversion letter; false when the text
// ends before one.
bool readConversion(const QString& format, int& j, Conversion& spec)
{
    const int n = format.size();
    // Flags are read before the width, so the first 0 of "%08d" sets zero padding and the 8 is
    // left as the width.
    while (j < n && readFlag(format.at(j), spec))
        ++j;
    spec.width = readFieldSize(format, j);
    if (j < n && format.at(j) == QLatin1Char('.')) {
        ++j;
        spec.precision = readFieldSize(format, j);
    }
    // Length modifiers are skipped because the argument knows its own size: "%ld" and "%d" render
    // alike.
    while (j < n && QStringLiteral("hlqLzjt").contains(format.at(j)))
        ++j;
    if (j >= n)
        return false;
    spec.conv = format.at(j);
    return true;
}

// The letters that use up an argument. render sends those without a case of its own to
// renderFloat, which hands the letter to snprintf with a double, so a new non-floating letter
// needs a case there too.
bool takesArgument(QChar conv) { return QStringLiteral("@sSdiuxXopfFeEgGc").contains(conv); }

// Left alignment overrides zero padding, as in printf, and "%@" and "%s" are filled with spaces
// even when a 0 is written.
bool padsWithZeros(const Conversion& spec)
{
    return spec.zero && !spec.left && spec.conv != QLatin1Char('@') && spec.conv != QLatin1Char('s');
}

QString renderText(const Conversion& spec, const FormatArg* arg)
{
    QString text = arg ? textOf(*arg) : QStringLiteral("(null)");
    // Precision cuts "%s" text, so "%.3s" of "abcdef" gives "abc", but it leaves "%@" whole.
    if (spec.precision >= 0 && spec.conv != QLatin1Char('@'))
        text = text.left(spec.precision);
    return text;
}

QString renderSigned(const Conversion& spec, const FormatArg* arg)
{
    const qlonglong v = arg ? toInteger(*arg) : 0;
    QString text = QString::number(v);
    // A plus flag wins over a space flag, and negative numbers already carry their sign.
    if (v >= 0 && spec.plus)
        text.prepend(QLatin1Char('+'));
    else if (v >= 0 && spec.space)
        text.prepend(QLatin1Char(' '));
    return text;
}

QString renderUnsigned(const Conversion& spec, const FormatArg* arg)
{
    // Negative values wrap at 64 bits whatever the length modifier: -1 prints as
    // 18446744073709551615 with "%u" and as sixteen f's with "%x".
    const qulonglong v = arg ? qulonglong(toInteger(*arg)) : 0ULL;
    switch (spec.conv.toLatin1()) {
    case 'u': return QString::number(v);
    case 'o': return QString::number(v, 8);
    case 'X': return QString::number(v, 16).toUpper();
    case 'p': return QStringLiteral("0x") + QString::number(v, 16);
    default: return QString::number(v, 16);
    }
}

QString renderFloat(const Conversion& spec, const FormatArg* arg)
{
    const double v = arg && !arg->isObject ? arg->value.toDouble() : 0.0;
    // printf's own rounding, so numbers read as the C library would print them.
    char printfSpec[16];
    // Only the plus sign, precision and letter are handed on; width and zeros are left to pad. The
    // longest result, "%+.1024f", has 8 characters and fits the array.
    std::snprintf(printfSpec, sizeof printfSpec, "%%%s.%d%c", spec.plus ? "+" : "",
                  spec.precision < 0 ? 6 : spec.precision, spec.conv.toLatin1());
    // Room for the largest double at the largest precision.
    char buffer[kMaxFieldSize + 400];
    std::snprintf(buffer, sizeof buffer, printfSpec, v);
    return QString::fromLatin1(buffer);
}

QString renderChar(const FormatArg* arg)
{
    if (!arg)
        return {};
    if (arg->value.typeId() == QMetaType::QChar)
        return arg->value.toChar();
    // A number is taken as a UTF-16 code unit, so 65 gives "A".
    return QChar(char16_t(toInteger(*arg)));
}

// The text of one known conversion, before padding.
QString render(const Conversion& spec, const FormatArg* arg)
{
    switch (spec.conv.toLatin1()) {
    case '@':
    case 's':
    case 'S': return renderText(spec, arg);
    case 'd':
    case 'i': return renderSigned(spec, arg);
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'p': return renderUnsigned(spec, arg);
    case 'c': return renderChar(arg);
    default: return renderFloat(spec, arg);
    }
}

} // namespace

QString describe(const QObject* object)
{
    if (!object)
        return QStringLiteral("(null)");
    // An object that describes itself takes precedence; others show their class name and address.
    if (auto* d = dynamic_cast<const Describable*>(object))
        return d->description();
    return QStringLiteral("<%1: 0x%2>")
        .arg(QString::fromLatin1(object->metaObject()->className()))
        .arg(quintptr(object), 0, 16);
}

QString describe(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("(null)");
    // The exact type is compared as well, so a value that could merely be converted to ObjectRef
    // is not treated as one.
    if (value.canConvert<ObjectRef>() && value.metaType() == QMetaType::fromType<ObjectRef>())
        return describe(value.value<ObjectRef>().get());
    switch (value.typeId()) {
    // Handled before the general string conversion, which would give "true" or "false".
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QVariantList: return describeList(value.toList());
    // Converted to a variant list so that string lists look the same as other lists.
    case QMetaType::QStringList: return describeList(QVariant(value.toStringList()).toList());
    case QMetaType::QVariantMap: return describeMap(value.toMap());
    // The "+0000" is fixed text in the pattern, so the value has to be converted to UTC first.
    case QMetaType::QDateTime: return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    case QMetaType::QUrl: return value.toUrl().toString();
    case QMetaType::QByteArray:
        return QStringLiteral("<") + QString::fromLatin1(value.toByteArray().toHex()) + QStringLiteral(">");
    case QMetaType::QObjectStar: return describe(value.value<QObject*>());
    default: break;
    }
    if (value.metaType() == QMetaType::fromType<SharedDict>()) {
        auto d = value.value<SharedDict>();
        return d ? describeMap(*d) : QStringLiteral("(null)");
    }
    if (value.canConvert<QString>())
        return value.toString();
    // Last resort for a type without a text form: its type name in angle brackets.
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
}

QString formatList(const QString& format, std::initializer_list<FormatArg> args)
{
    QString out;
    out.reserve(format.size() + 16 * int(args.size()));
    auto next = args.begin();
    const int n = format.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        // A percent sign at the very end has nothing to convert and is copied like ordinary text.
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out += c;
            continue;
        }
        if (format.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        Conversion spec;
        int j = i + 1;
        // A conversion cut off by the end of the template, such as "%05", is copied as written.
        if (!readConversion(format, j, spec)) {
            out += format.mid(i);
            break;
        }
        if (!takesArgument(spec.conv)) {
            // Not a conversion we know: keep the text as written.
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        // When the arguments run out, a null pointer goes on and gives "(null)", 0 or empty text,
        // depending on the letter. Surplus arguments are ignored.
        const FormatArg* arg = next == args.end() ? nullptr : &*next++;
        // "%02d" with 7 renders "7" and is padded to "07". The result goes straight to the output,
        // so percent signs inside an argument are not expanded again.
        out += pad(render(spec, arg), spec.width, padsWithZeros(spec), spec.left);
        // j stands on the conversion letter, and the loop's own increment steps past it.
        i = j;
    }
    return out;
}

} // namespace core
