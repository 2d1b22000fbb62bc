#pragma once
// Child-path lookup on a libxml2 element: "a/b" (a leading "/" is dropped) picks the first child
// element of each name in turn. No other XPath syntax.
#include <QString>

struct _xmlNode;

namespace core {

class XmlNodePath {
public:
    static _xmlNode* nodeForXPath(_xmlNode* element, const QString& path);
};

} // namespace core
