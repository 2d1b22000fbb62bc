#pragma once
// Small XML replies of outside servers as a tree of elements. A document with a DTD or an entity
// reference is refused, so nothing is fetched or expanded; depth and size are bounded.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QXmlStreamAttributes>
#include <optional>

namespace core {

struct XmlElement {
    QString name;
    // The element's own character data, trimmed.
    QString text;
    QXmlStreamAttributes attributes;
    QList<XmlElement> children;

    QString attribute(QLatin1StringView key) const { return attributes.value(key).toString(); }

    const XmlElement* child(const QString& childName) const;
    // The element at a path of child names below this one ("message/guid"); null when absent.
    const XmlElement* at(const QString& path) const;
};

class SafeXml {
public:
    SafeXml() = delete;
    struct Limits {
        qsizetype maxDocument = 1024 * 1024;
        int maxDepth = 32;
        // For documents whose element names vary in case between servers.
        bool lowerCaseNames = false;
    };
    // The root element, or nothing with `error` set.
    static std::optional<XmlElement> parse(const QByteArray& document, QString* error = nullptr);
    static std::optional<XmlElement> parse(const QByteArray& document, const Limits& limits, QString* error);
};

} // namespace core
