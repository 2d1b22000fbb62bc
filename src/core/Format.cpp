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
    if (width <= 0 || text.size() >= width)
        return text;
    if (left)
        return text.leftJustified(width, QLatin1Char(' '));
    if (zero) {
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

} // namespace

QString describe(const QObject* object)
{
    if (!object)
        return QStringLiteral("(null)");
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
    if (value.canConvert<ObjectRef>() && value.metaType() == QMetaType::fromType<ObjectRef>())
        return describe(value.value<ObjectRef>().get());
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QVariantList: return describeList(value.toList());
    case QMetaType::QStringList: return describeList(QVariant(value.toStringList()).toList());
    case QMetaType::QVariantMap: return describeMap(value.toMap());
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
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
}

QString formatList(const QString& format, std::initializer_list<FormatArg> args)
{
    QString out;
    out.reserve(format.size() + 16 * int(args.size()));
    auto next = args.begin();
    const auto takeArg = [&]() -> const FormatArg* { return next == args.end() ? nullptr : &*next++; };

    const int n = format.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out += c;
            continue;
        }
        int j = i + 1;
        if (format.at(j) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        bool left = false, zero = false, plus = false, space = false;
        for (; j < n; ++j) {
            const QChar f = format.at(j);
            if (f == QLatin1Char('-'))
                left = true;
            else if (f == QLatin1Char('0'))
                zero = true;
            else if (f == QLatin1Char('+'))
                plus = true;
            else if (f == QLatin1Char(' '))
                space = true;
            else if (f == QLatin1Char('#')) {
            } else
                break;
        }
        const int width = readFieldSize(format, j);
        int precision = -1;
        if (j < n && format.at(j) == QLatin1Char('.')) {
            ++j;
            precision = readFieldSize(format, j);
        }
        while (j < n && QStringLiteral("hlqLzjt").contains(format.at(j)))
            ++j;
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        const QChar conv = format.at(j);
        const FormatArg* arg = nullptr;
        QString text;
        switch (conv.toLatin1()) {
        case '@':
        case 's':
        case 'S':
            arg = takeArg();
            text = arg ? textOf(*arg) : QStringLiteral("(null)");
            if (precision >= 0 && conv != QLatin1Char('@'))
                text = text.left(precision);
            break;
        case 'd':
        case 'i': {
            arg = takeArg();
            qlonglong v = arg ? toInteger(*arg) : 0;
            text = QString::number(v);
            if (v >= 0 && plus)
                text.prepend(QLatin1Char('+'));
            else if (v >= 0 && space)
                text.prepend(QLatin1Char(' '));
            break;
        }
        case 'u':
            arg = takeArg();
            text = QString::number(arg ? qulonglong(toInteger(*arg)) : 0ULL);
            break;
        case 'x':
        case 'X':
        case 'o':
        case 'p': {
            arg = takeArg();
            qulonglong v = arg ? qulonglong(toInteger(*arg)) : 0ULL;
            int base = conv == QLatin1Char('o') ? 8 : 16;
            text = QString::number(v, base);
            if (conv == QLatin1Char('X'))
                text = text.toUpper();
            if (conv == QLatin1Char('p'))
                text.prepend(QStringLiteral("0x"));
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            arg = takeArg();
            double v = arg && !arg->isObject ? arg->value.toDouble() : 0.0;
            // printf's own rounding, so numbers read as the C library would print them.
            char spec[16];
            std::snprintf(spec, sizeof spec, "%%%s.%d%c", plus ? "+" : "", precision < 0 ? 6 : precision,
                          conv.toLatin1());
            // Room for the largest double at the largest precision.
            char buffer[kMaxFieldSize + 400];
            std::snprintf(buffer, sizeof buffer, spec, v);
            text = QString::fromLatin1(buffer);
            break;
        }
        case 'c':
            arg = takeArg();
            if (arg) {
                if (arg->value.typeId() == QMetaType::QChar)
                    text = arg->value.toChar();
                else
                    text = QChar(char16_t(toInteger(*arg)));
            }
            break;
        default:
            // Not a conversion we know: keep the text as written.
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        out += pad(text, width, zero && !left && conv != QLatin1Char('@') && conv != QLatin1Char('s'), left);
        i = j;
    }
    return out;
}

} // namespace core
