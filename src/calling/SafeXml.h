#pragma once
// Small XML replies of outside servers as a tree of elements. A document with a DTD or an entity
// reference is refused, so nothing is fetched or expanded; depth and size are bounded.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace calling {

struct XmlElement {
    QString name;
    // The element's own character data, trimmed.
    QString text;
    QList<XmlElement> children;

    const XmlElement* child(const QString& childName) const;
    // The element at a path of child names below this one ("message/guid"); null when absent.
    const XmlElement* at(const QString& path) const;
};

class SafeXml {
public:
    SafeXml() = delete;
    // The root element, or nothing with `error` set.
    static std::optional<XmlElement> parse(const QByteArray& document, QString* error = nullptr);
};

} // namespace calling
