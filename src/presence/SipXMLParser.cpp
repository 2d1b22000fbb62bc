/*
 * Turns a presence document into one CombinedPresene. read parses the bytes, checks the root
 * element and lets parseAsPIDF gather the values; unparse hands the result to the report callback.
 * The root must match by qualified name and declared namespace, while the elements below it are
 * found by local name at any depth. Nodes belong to the parsed document and are valid only while
 * its Doc lives, so text is copied into QString before anything is freed.
 */
#include "presence/SipXMLParser.h"

#include "calling/Purposes.h"
#include "core/Log.h"
#include "core/Transform.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <vector>

namespace presence {

namespace {

constexpr const char* kPidf = "urn:ietf:params:xml:ns:pidf";
constexpr const char* kRlmi = "urn:ietf:params:xml:ns:rlmi";

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

QString textOf(const xmlNode* node)
{
    // libxml2 returns a newly allocated string holding the text of the node and all its
    // descendants, which the caller has to release with xmlFree.
    xmlChar* content = xmlNodeGetContent(node);
    const QString text = content ? QString::fromUtf8(reinterpret_cast<const char*>(content)).trimmed() : QString();
    xmlFree(content);
    return text;
}

// Ignores the namespace: libxml2 keeps a declared prefix apart from the name, so "busy" also
// matches an element written as "rpid:busy".
bool localNameIs(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && node->name
        && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Every element of the document with that local name, in document order.
void collect(xmlNode* node, const char* name, std::vector<xmlNode*>& out)
{
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (localNameIs(n, name))
            out.push_back(n);
        // Searched even when the element itself matched, so nested elements of the same name are
        // found too, after their parent.
        collect(n->children, name, out);
    }
}

std::vector<xmlNode*> all(xmlNode* root, const char* name)
{
    std::vector<xmlNode*> out;
    collect(root, name, out);
    return out;
}

// Uses the prefix as the document wrote it: a root written as "p:presence" keeps its "p:" and so
// does not match "presence" in matchElement.
QString qualifiedName(const xmlNode* element)
{
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(element->name));
    if (element->ns && element->ns->prefix)
        name.prepend(QString::fromUtf8(reinterpret_cast<const char*>(element->ns->prefix)) + QLatin1Char(':'));
    return name;
}

// Presence documents come from outside: no network, no DTD, no entity expansion.
Doc parseDocument(const QByteArray& text, QString* error)
{
    // Checked before parsing, which bounds the work and keeps the cast to int below exact, as the
    // limit is 262144 bytes.
    if (text.size() > SipXMLParser::maxDocument) {
        *error = QStringLiteral("document of %1 bytes is too large").arg(text.size());
        return nullptr;
    }
    // Without a recover option, malformed input gives null and not a partial tree. NOCDATA turns
    // CDATA sections into ordinary text nodes.
    Doc doc(xmlReadMemory(text.constData(), int(text.size()), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA));
    if (!doc) {
        const xmlError* last = xmlGetLastError();
        *error = last && last->message ? QString::fromUtf8(last->message).trimmed() : QStringLiteral("not XML");
        return nullptr;
    }
    // A DOCTYPE leaves a subset on the document even if it declares nothing, so its mere presence
    // is enough to refuse the document.
    if (doc->intSubset || doc->extSubset) {
        *error = QStringLiteral("a document type declaration is not accepted");
        return nullptr;
    }
    if (!xmlDocGetRootElement(doc.get())) {
        *error = QStringLiteral("no root element");
        return nullptr;
    }
    return doc;
}

} // namespace

SipXMLParser::SipXMLParser(Report report, UserDomain userDomain)
    : report(std::move(report))
    , userDomain(std::move(userDomain))
{
}

bool SipXMLParser::matchElement(const xmlNode* element, const char* name, const char* namespaceUri)
{
    if (!element || element->type != XML_ELEMENT_NODE || qualifiedName(element) != QLatin1String(name))
        return false;
    if (!namespaceUri)
        return true;
    // nsDef lists the declarations made on this element alone, not inherited ones; default and
    // prefixed declarations count alike, as only the href is compared.
    for (const xmlNs* ns = element->nsDef; ns; ns = ns->next)
        if (ns->href && xmlStrcmp(ns->href, reinterpret_cast<const xmlChar*>(namespaceUri)) == 0)
            return true;
    return false;
}

QString SipXMLParser::trimUri(const QString& text) const
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString rest = colon < 0 ? text : text.mid(colon + 1);
    if (!forceDomain)
        return rest;
    // The document's domain is kept: only a bare user name is put on the account's server, so a
    // user of another server never shows as ours.
    if (userDomain)
        return userDomain(rest);
    return core::Transform::transform(rest, calling::kSipCoreUrlUserDomain).toString();
}

// Later steps override earlier ones: tuples set open or closed, then a person's activities may
// replace that. A document with an "open" tuple and a "busy" activity thus goes from 6 to 2 and
// ends at 5.
std::optional<CombinedPresene> SipXMLParser::parseAsPIDF(xmlNode* root, int accountIndex) const
{
    CombinedPresene presence;
    presence.accId = accountIndex;
    xmlChar* entity = xmlGetProp(root, reinterpret_cast<const xmlChar*>("entity"));
    if (entity) {
        presence.uri = trimUri(QString::fromUtf8(reinterpret_cast<const char*>(entity)).trimmed());
        xmlFree(entity);
    }
    const auto notes = all(root, "note");
    // With several notes the last one in document order is used.
    if (!notes.empty())
        presence.note = textOf(notes.back());
    const auto basics = all(root, "basic");
    // The tuples only decide whether "basic" is looked at: without one the status stays at its
    // default of 6. Text other than "open" or "closed" changes nothing.
    for (size_t i = 0, tuples = all(root, "tuple").size(); i < tuples; ++i) {
        // Every tuple looks at the document's last status.
        if (!basics.empty()) {
            const QString basic = textOf(basics.back());
            if (basic == QLatin1String("open"))
                presence.status = 2;
            else if (basic == QLatin1String("closed"))
                presence.status = 3;
        }
        if (!notes.empty())
            presence.note = textOf(notes.back());
    }
    const auto activities = all(root, "activities");
    // Activities count only if the document has a person element; the lists are searched across
    // the whole document, not per person.
    for (size_t i = 0, persons = all(root, "person").size(); i < persons; ++i) {
        // The first "busy" or "away" wins, so away followed by busy gives 4. A note is taken
        // regardless of this flag.
        bool taken = false;
        for (xmlNode* list : activities)
            for (xmlNode* child = list->children; child; child = child->next) {
                if (localNameIs(child, "busy") && !taken) {
                    presence.status = 5;
                    taken = true;
                } else if (localNameIs(child, "away") && !taken) {
                    presence.status = 4;
                    taken = true;
                } else if (localNameIs(child, "note")) {
                    // Takes the text of the whole activities element, which for a busy element and
                    // a note "Lunch" is "Lunch".
                    presence.note = textOf(list);
                }
            }
    }
    // Without an address the status could not be assigned to anybody, so the document is dropped.
    if (presence.uri.isEmpty()) {
        LOGE("IGNORED, missformated presence xml, no URI found: %@", qualifiedName(root));
        return std::nullopt;
    }
    return presence;
}

std::optional<CombinedPresene> SipXMLParser::read(const QByteArray& document, int accountIndex) const
{
    QString error;
    const Doc doc = parseDocument(document, &error);
    if (!doc) {
        LOGE("Error parsing presence xml: %@", error);
        return std::nullopt;
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (matchElement(root, "presence", kPidf))
        return parseAsPIDF(root, accountIndex);
    // A list is an expected document, so it ends here without the error that an unknown root gets.
    if (matchElement(root, "list", kRlmi))
        return std::nullopt;
    LOGE("Unknown xml model: %@", qualifiedName(root));
    return std::nullopt;
}

QStringList SipXMLParser::listResources(const QByteArray& document)
{
    QString error;
    // Unlike read, a parse failure is not logged; the caller just gets an empty list.
    const Doc doc = parseDocument(document, &error);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    QStringList uris;
    if (!root || !matchElement(root, "list", kRlmi))
        return uris;
    for (xmlNode* resource : all(root, "resource")) {
        xmlChar* uri = xmlGetProp(resource, reinterpret_cast<const xmlChar*>("uri"));
        if (uri)
            uris << QString::fromUtf8(reinterpret_cast<const char*>(uri)).trimmed();
        xmlFree(uri);
    }
    return uris;
}

void SipXMLParser::unparse(const QByteArray& document, int accountIndex) const
{
    const auto presence = read(document, accountIndex);
    if (!presence)
        return;
    if (report)
        report(*presence);
}

} // namespace presence
