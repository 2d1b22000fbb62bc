#include "core/LogRedactor.h"

#include <QRegularExpression>
#include <mutex>

namespace core {

namespace {

struct Patterns {
    QStringList words;
    QRegularExpression header;
    QRegularExpression keyValue;
    QRegularExpression plistEntry;
    QRegularExpression anyWord;
};

std::mutex patternMutex;

Patterns build(const QStringList& words)
{
    QStringList escaped;
    for (const QString& w : words)
        escaped << QRegularExpression::escape(w);
    const QString alternatives = escaped.join(QLatin1Char('|'));
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    Patterns p;
    p.words = words;
    p.header = QRegularExpression(QStringLiteral("((?:Proxy-)?Authorization[ \\t]*:[ \\t]*)[^\\r\\n]*"), ci);
    // Quotes may come escaped (a JSON body logged inside a quoted string); a backslash before a
    // quote ends the value, any other stays part of it.
    p.keyValue = QRegularExpression(
        QStringLiteral("([\\w.-]*(?:%1)[\\w.-]*(?:\\\\*[\"'])?[ \\t]*(?:=>|=|:)[ \\t]*(?:\\\\*[\"'])?)"
                       "((?:[^\\s\"'&,;<>}\\]\\\\]|\\\\(?![\"']))+)")
            .arg(alternatives),
        ci);
    p.plistEntry = QRegularExpression(
        QStringLiteral("(<key>[^<]*(?:%1)[^<]*</key>\\s*<string>)[^<]*(</string>)").arg(alternatives), ci);
    p.anyWord = QRegularExpression(QStringLiteral("authorization|%1").arg(alternatives), ci);
    return p;
}

Patterns& patterns()
{
    // Never destroyed: the log's writer thread redacts the last lines while the process exits,
    // after the other statics are gone.
    static auto* p
        = new Patterns(build({QStringLiteral("password"), QStringLiteral("passwd"), QStringLiteral("pwd"),
                              QStringLiteral("secret"), QStringLiteral("token"), QStringLiteral("authorization")}));
    return *p;
}

} // namespace

QString LogRedactor::redact(const QString& message)
{
    Patterns p;
    {
        std::lock_guard lock(patternMutex);
        p = patterns();
    }
    if (!p.anyWord.match(message).hasMatch())
        return message;
    QString out = message;
    const QString m = QString::fromLatin1(mask);
    out.replace(p.header, QStringLiteral("\\1") + m);
    out.replace(p.plistEntry, QStringLiteral("\\1") + m + QStringLiteral("\\2"));
    out.replace(p.keyValue, QStringLiteral("\\1") + m);
    return out;
}

QStringList LogRedactor::secretKeyWords()
{
    std::lock_guard lock(patternMutex);
    return patterns().words;
}

void LogRedactor::setSecretKeyWords(const QStringList& words)
{
    std::lock_guard lock(patternMutex);
    patterns() = build(words);
}

} // namespace core
