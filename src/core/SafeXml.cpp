/*
 * Builds a tree of elements from one XML document with a pull parser and a stack of the elements
 * still open. A start tag pushes an element, character data goes to the top one, and an end tag
 * pops it and moves it into its parent, or into the result once the stack is empty. A refused
 * construct, a limit or a parse error gives up the whole tree. The lookups then walk the finished
 * tree by exact name.
 */
#include "core/SafeXml.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace core {

// Among children of the same name the first in document order wins. The pointer leads into this
// element's own list, so it must not outlive the tree or a change to it.
const XmlElement* XmlElement::child(const QString& childName) const
{
    for (const XmlElement& c : children)
        if (c.name == childName)
            return &c;
    return nullptr;
}

const XmlElement* XmlElement::at(const QString& path) const
{
    const XmlElement* node = this;
    // Empty parts are skipped: "a//b" finds the same element as "a/b", and an empty path gives
    // this element itself.
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        node = node->child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

std::optional<XmlElement> SafeXml::parse(const QByteArray& document, QString* error)
{
    return parse(document, Limits{}, error);
}

std::optional<XmlElement> SafeXml::parse(const QByteArray& document, const Limits& limits, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<XmlElement> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (document.size() > limits.maxDocument)
        return fail(QStringLiteral("document too large"));
    QXmlStreamReader reader(document);
    QList<XmlElement> stack;
    std::optional<XmlElement> root;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD: return fail(QStringLiteral("document type declarations are not accepted"));
        case QXmlStreamReader::EntityReference: return fail(QStringLiteral("entity references are not accepted"));
        case QXmlStreamReader::StartElement:
            // Tested before the push: with a limit of 32, the 33rd nested element is refused.
            if (stack.size() >= limits.maxDepth)
                return fail(QStringLiteral("document too deep"));
            stack.append(
                XmlElement{limits.lowerCaseNames ? reader.name().toString().toLower() : reader.name().toString(),
                           {},
                           reader.attributes(),
                           {}});
            break;
        case QXmlStreamReader::Characters:
            if (!stack.isEmpty())
                stack.last().text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            XmlElement done = stack.takeLast();
            done.text = done.text.trimmed();
            if (stack.isEmpty())
                root = std::move(done);
            else
                stack.last().children.append(std::move(done));
            break;
        }
        default: break;
        }
    }
    // Malformed input ends the loop too, and `root` may already be set when the error comes after
    // the root's end tag, so this test must precede the use of `root`.
    if (reader.hasError())
        return fail(reader.errorString());
    if (!root)
        return fail(QStringLiteral("no root element"));
    return root;
}

} // namespace core
