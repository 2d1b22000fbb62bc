/*
 * PrintTo overloads turn each Qt value into UTF-8 text and write it to the stream GoogleTest
 * passes.
 */
#pragma once
// Lets GoogleTest print Qt values readably in failure messages.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must sit in the
// namespace Qt's own types are in.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join("\", \"").toStdString() << ']'; }
inline void PrintTo(const QVariant& v, std::ostream* os)
{
    *os << v.typeName() << '(' << v.toString().toStdString() << ')';
}
QT_END_NAMESPACE
