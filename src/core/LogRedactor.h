#pragma once
// Masks secrets in a log message before any sink sees it: the values of Authorization and
// Proxy-Authorization headers and the values of keys that name a secret (password, token, ...).
#include <QString>
#include <QStringList>

namespace core {

class LogRedactor {
public:
    static QString redact(const QString& message);

    // Words that make a key secret (matched inside the key, case-insensitive).
    static QStringList secretKeyWords();
    static void setSecretKeyWords(const QStringList& words);

    static constexpr const char* mask = "***";
};

} // namespace core
