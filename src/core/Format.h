/*
 * Wraps call arguments of many C++ types in one uniform holder and passes them, in order, to the
 * renderer together with the format text. format() is the variadic entry point: it turns each
 * argument into a FormatArg and calls formatList with the list. Plain values travel as a QVariant,
 * QObjects as a bare pointer beside it, with a flag telling the two cases apart.
 */
#pragma once
// Renders the printf-style format texts the system's messages are written in ("%@", "%d", "%02d",
// "%lld", "%s", "%f", ...) with Qt values, so log lines and messages read exactly as written.
#include <QString>
#include <QVariant>
#include <memory>
#include <type_traits>

class QObject;

namespace core {

// Text of a value as "%@" shows it.
QString describe(const QVariant& value);
QString describe(const QObject* object);

class FormatArg {
public:
    FormatArg(const QVariant& v)
        : value(v)
    {
    }
    FormatArg(const QString& s)
        : value(s)
    {
    }
    // A null C string becomes an invalid QVariant, not an empty text.
    FormatArg(const char* s)
        : value(s ? QVariant(QString::fromUtf8(s)) : QVariant())
    {
    }
    FormatArg(const std::string& s)
        : value(QString::fromStdString(s))
    {
    }
    FormatArg(bool b)
        : value(b)
    {
    }
    FormatArg(char c)
        : value(QChar::fromLatin1(c))
    {
    }
    FormatArg(int i)
        : value(i)
    {
    }
    FormatArg(unsigned int i)
        : value(i)
    {
    }
    FormatArg(long i)
        : value(qlonglong(i))
    {
    }
    FormatArg(unsigned long i)
        : value(qulonglong(i))
    {
    }
    FormatArg(long long i)
        : value(qlonglong(i))
    {
    }
    FormatArg(unsigned long long i)
        : value(qulonglong(i))
    {
    }
    FormatArg(double d)
        : value(d)
    {
    }
    FormatArg(float f)
        : value(double(f))
    {
    }
    // The flag is set for a null pointer too, so a null object stays distinct from an invalid
    // value. The pointer is not owned: the object must live until the formatting is done.
    FormatArg(const QObject* o)
        : value()
        , object(o)
        , isObject(true)
    {
    }
    template <class T, class = std::enable_if_t<std::is_base_of_v<QObject, T>>>
    FormatArg(const std::shared_ptr<T>& o)
        : FormatArg(static_cast<const QObject*>(o.get()))
    {
    }
    template <class T, class = std::enable_if_t<std::is_base_of_v<QObject, T>>>
    FormatArg(T* o)
        : FormatArg(static_cast<const QObject*>(o))
    {
    }

    QVariant value;
    const QObject* object = nullptr;
    bool isObject = false;
};

QString formatList(const QString& format, std::initializer_list<FormatArg> args);

template <class... Args> QString format(const QString& fmt, Args&&... args)
{
    return formatList(fmt, {FormatArg(std::forward<Args>(args))...});
}

} // namespace core
