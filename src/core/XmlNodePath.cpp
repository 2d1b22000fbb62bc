/*
 * Walks down a libxml2 tree one path component at a time and returns a node of that same tree, not
 * a copy, or null when a step finds no match.
 */
#include "core/XmlNodePath.h"

#include <QStringList>
#include <libxml/tree.h>

namespace core {

_xmlNode* XmlNodePath::nodeForXPath(_xmlNode* element, const QString& path)
{
    if (!element)
        return nullptr;
    QString rest = path;
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    xmlNode* at = element;
    for (const QString& component : rest.split(QLatin1Char('/'))) {
        // Catches an empty path, "a//b" and a trailing slash, since split leaves an empty
        // component in each.
        if (component.isEmpty())
            return nullptr;
        const QByteArray name = component.toUtf8();
        xmlNode* found = nullptr;
        for (xmlNode* child = at->children; child; child = child->next) {
            if (child->type == XML_ELEMENT_NODE
                && xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>(name.constData()))) {
                // The first match is final: if the first "a" has no "b", a later "a" is not tried.
                found = child;
                break;
            }
        }
        if (!found)
            return nullptr;
        at = found;
    }
    return at;
}

} // namespace core
