#pragma once
// A where-description value that asks for a LIKE match on purpose. The text is literal: its "%"
// and "_" are escaped, and only the wildcards of the chosen kind are added.
#include <QMetaType>
#include <QString>

namespace core {

class LikePattern {
public:
    enum Kind { StartsWith, EndsWith, Contains };

    LikePattern() = default;
    LikePattern(const QString& text, Kind kind)
        : literal(text)
        , kind(kind)
    {
    }

    static LikePattern startsWith(const QString& text) { return {text, StartsWith}; }
    static LikePattern endsWith(const QString& text) { return {text, EndsWith}; }
    static LikePattern contains(const QString& text) { return {text, Contains}; }

    // The pattern bound to "like ? ESCAPE '\'".
    QString pattern() const
    {
        QString escaped = literal;
        escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
        escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
        switch (kind) {
        case StartsWith: return escaped + QLatin1Char('%');
        case EndsWith: return QLatin1Char('%') + escaped;
        case Contains: return QLatin1Char('%') + escaped + QLatin1Char('%');
        }
        return escaped;
    }

    QString literal;
    Kind kind = Contains;
};

} // namespace core

Q_DECLARE_METATYPE(core::LikePattern)
