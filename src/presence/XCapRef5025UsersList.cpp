/*
 * Carries contact groups between the contacts import/export and an account's users list on the
 * server. fetch and send find the account by the uid that listAccounts gave out, take its XCAP
 * client and pass a weak pointer to this object for the answer, so the object has to be owned by a
 * shared_ptr to hear it. A fetched body goes through groupsFrom and extractContact, and the groups
 * and their hash go on to the delegate; an export goes out through documentFrom and ends in
 * onRemoteUserListSent. The delegate is a plain pointer, so it has to be reset before its target
 * is destroyed.
 */
#include "presence/XCapRef5025UsersList.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "contacts/Fulfiller.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "presence/Keys.h"
#include "presence/PresenceManager.h"
#include "presence/XCapRFC5025Client.h"

#include <QCoreApplication>
#include <QXmlStreamWriter>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

namespace presence {

namespace {

const QString resourceListsNs = QStringLiteral("urn:ietf:params:xml:ns:resource-lists");

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocFree>;

// Nothing is fetched (no network), no entity is expanded, and a document type is refused whole.
Document readDocument(const QByteArray& data, QString* error)
{
    // Checked before parsing, so an oversized reply costs no parse; exactly 1048576 bytes still
    // pass. It also keeps the size within the int that xmlReadMemory takes.
    if (data.size() > XCapRef5025UsersList::maxDocument) {
        *error = QStringLiteral("document too large (%1 bytes)").arg(data.size());
        return nullptr;
    }
    // The last error outlives the call that set it; the reset makes the message read below belong
    // to this parse.
    xmlResetLastError();
    Document doc(xmlReadMemory(data.constData(), int(data.size()), nullptr, nullptr,
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        const xmlError* last = xmlGetLastError();
        *error = last && last->message ? QString::fromUtf8(last->message).trimmed() : QStringLiteral("not well-formed");
        return nullptr;
    }
    // libxml parses a document with a document type without complaint, so it has to be turned away
    // here, after the parse.
    if (doc->intSubset || doc->extSubset) {
        *error = QStringLiteral("document type declarations are not accepted");
        return nullptr;
    }
    if (!xmlDocGetRootElement(doc.get())) {
        *error = QStringLiteral("no root element");
        return nullptr;
    }
    return doc;
}

// The element's name with its prefix, as written.
QString writtenName(const xmlNode* node)
{
    const QString local = QString::fromUtf8(reinterpret_cast<const char*>(node->name));
    if (node->ns && node->ns->prefix)
        return QString::fromUtf8(reinterpret_cast<const char*>(node->ns->prefix)) + QLatin1Char(':') + local;
    return local;
}

std::optional<QString> attribute(xmlNode* node, const char* name)
{
    // A missing attribute gives nothing, an empty one gives an empty string. libxml allocates the
    // value, so it is copied and then freed here.
    xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return std::nullopt;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

QString contentOf(xmlNode* node)
{
    xmlChar* content = xmlNodeGetContent(node);
    const QString text = content ? QString::fromUtf8(reinterpret_cast<const char*>(content)) : QString();
    xmlFree(content);
    return text.trimmed();
}

QString through(const QString& value, const char* purpose)
{
    return core::Transform::transform(value, QString::fromLatin1(purpose)).toString();
}

// Folds bits 16 and up onto the lower ones and multiplies, wrapping at 64 bits, so that similar
// hashes add very different amounts to the sum in hashFrom. For 0x10000 the value multiplied is
// 0x10001; 0 stays 0.
quint64 mix(quint64 h) { return ((h >> 16) ^ h) * 0x45d9f3bull; }

QString describeObject(const QVariant& object)
{
    if (object.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(object.toByteArray());
    return core::describe(object);
}

} // namespace

std::shared_ptr<accounts::Member> XCapRef5025UsersList::accountFor(const QString& id)
{
    bool ok = false;
    // The id is the decimal uid that listAccounts wrote; text that is no number gives no account.
    const int uid = id.toInt(&ok);
    const auto members = core::Askable::askFor(accounts::kAccountsMgrInstance);
    return ok && members ? members->accountByUID(uid) : nullptr;
}

// An account without a client gives null, which keeps it out of the lists and makes fetch and send
// stop.
std::shared_ptr<XCapRFC5025Client> XCapRef5025UsersList::clientFor(const std::shared_ptr<accounts::Member>& account)
{
    const auto manager = core::Askable::askFor(presence::kPresenceMgr);
    if (!account || !manager)
        return nullptr;
    return core::as<XCapRFC5025Client>(manager->requestHelperObject(XCapRFC5025Client::helperClass, account.get()));
}

void XCapRef5025UsersList::listAccounts(QList<QVariantList>& entries, bool destination) const
{
    const auto members = core::Askable::askFor(accounts::kAccountsMgrInstance);
    if (!members)
        return;
    for (const auto& account : members->allAccounts()) {
        if (!clientFor(account))
            continue;
        QVariantList entry{core::format(QStringLiteral("XCap %@@%@"), account->username(), account->domain()),
                           core::format(QStringLiteral("%d"), account->uid())};
        if (destination)
            entry.append(true);
        entries.append(entry);
    }
}

void XCapRef5025UsersList::sourcesList(QList<QVariantList>& entries) { listAccounts(entries, false); }
void XCapRef5025UsersList::destinationsList(QList<QVariantList>& entries) { listAccounts(entries, true); }

void XCapRef5025UsersList::fetch(const QString& sourceId)
{
    const auto account = accountFor(sourceId);
    if (const auto client = clientFor(account))
        client->fetchRemoteUsersList(weak_from_this(), account);
}

void XCapRef5025UsersList::send(const QVariant& items, const QString& destinationId)
{
    const auto account = accountFor(destinationId);
    const auto client = clientFor(account);
    if (!client)
        return;
    if (items.typeId() != QMetaType::QVariantMap) {
        // The whole document is replaced: a flat list would lose every group on the server.
        LOGE("XCAP users list: an export needs groups, got %@; nothing is sent", core::typeNameOf(items));
        // No request goes out that could end in this callback, so the failure is reported by
        // calling it here.
        onRemoteUserListSent(false, account);
        return;
    }
    client->sendRemoteUsersList(documentFrom(items.toMap()), weak_from_this(), account);
}

void XCapRef5025UsersList::onRemoteUserListFetched(const QVariant& object,
                                                   const std::shared_ptr<accounts::Member>& account)
{
    if (!owner)
        return;
    QVariantMap groups;
    // A string is taken as well as bytes and turned into UTF-8, since the parser reads bytes.
    if (object.typeId() == QMetaType::QByteArray || object.typeId() == QMetaType::QString) {
        const QByteArray data
            = object.typeId() == QMetaType::QString ? object.toString().toUtf8() : object.toByteArray();
        QString error;
        const auto parsed = groupsFrom(data, &error);
        if (!parsed) {
            LOGE("Error:%@, \nwhile parsing response: %@", error, describeObject(object));
            return;
        }
        groups = *parsed;
    } else {
        LOGE("Wrong object type: %@", object);
    }
    owner->incomingGroups(groups, account ? account->uid() : -1, hashFrom(groups));
}

void XCapRef5025UsersList::onRemoteUserListSent(bool ok, const std::shared_ptr<accounts::Member>& account)
{
    if (owner)
        owner->onSendFinished(ok, account ? account->uid() : -1);
}

std::optional<QVariantMap> XCapRef5025UsersList::groupsFrom(const QByteArray& document, QString* error)
{
    const Document doc = readDocument(document, error);
    if (!doc)
        return std::nullopt;
    QVariantMap groups;
    // Declared after the document, with the result after the context, so that they are destroyed
    // in the reverse order, before the tree they refer to.
    const std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> context(xmlXPathNewContext(doc.get()),
                                                                                 xmlXPathFreeContext);
    // Finds lists at any depth and under any prefix. A nested list becomes a group of its own; its
    // entries are not also put into the outer group, as the loop below looks at direct children.
    const std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> found(
        context ? xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//*[local-name()='list']"), context.get())
                : nullptr,
        xmlXPathFreeObject);
    const xmlNodeSet* lists = found ? found->nodesetval : nullptr;
    int unnamed = 0;
    for (int i = 0; lists && i < lists->nodeNr; ++i) {
        xmlNode* list = lists->nodeTab[i];
        QString name = attribute(list, "name").value_or(QString());
        // Groups are keyed by name, so the counter keeps nameless lists apart: "Work" followed by
        // two nameless lists gives Work, unnamed group 1 and unnamed group 2.
        if (name.isEmpty())
            name = core::format(QCoreApplication::translate("Localizable", "<< Unnamed group %d >>"), ++unnamed);
        QVariantList items;
        for (xmlNode* child = list->children; child; child = child->next)
            if (const auto item = extractContact(child))
                items.append(QVariant(*item));
        groups.insert(name, items);
    }
    return groups;
}

std::optional<QStringList> XCapRef5025UsersList::extractContact(_xmlNode* node)
{
    if (!node || node->type != XML_ELEMENT_NODE || writtenName(node) != QLatin1String("entry"))
        return std::nullopt;
    // A URI with the "sip:" scheme is converted, while one such as "tel:100" is kept as written. A
    // conversion that yields nothing drops the entry.
    QString uri = attribute(node, "uri").value_or(QString());
    if (uri.startsWith(QLatin1String("sip:")))
        uri = through(uri, "sipCore.url.user_domain");
    if (uri.isEmpty())
        return std::nullopt;
    std::optional<QString> display;
    // The first display-name wins, even an empty one; the conversions below step in when the
    // element is missing.
    for (xmlNode* child = node->children; child && !display; child = child->next)
        if (child->type == XML_ELEMENT_NODE && writtenName(child) == QLatin1String("display-name"))
            display = contentOf(child);
    if (!display) {
        display = through(uri, "sipCore.url.displayName");
        if (display->isEmpty())
            display = through(uri, "sipCore.url.short");
    }
    return QStringList{uri, *display};
}

quint64 XCapRef5025UsersList::hashFrom(const QVariantMap& groups)
{
    // Adding is what makes the order irrelevant; a hash chained from text to text would change
    // with it. The sum wraps at 64 bits, and no groups give 0.
    quint64 sum = 0;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        sum += mix(contacts::Fulfiller::stringHash(it.key()));
        for (const QVariant& item : it.value().toList())
            for (const QString& text : item.toStringList())
                sum += mix(contacts::Fulfiller::stringHash(text));
    }
    return sum;
}

QString XCapRef5025UsersList::documentFrom(const QVariantMap& groups)
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartDocument();
    // Declared as the default before the root is written, so elements come out without a prefix
    // and extractContact can match "entry" when the document is read back.
    writer.writeDefaultNamespace(resourceListsNs);
    writer.writeStartElement(resourceListsNs, QStringLiteral("resource-lists"));
    // The map runs in key order, so the lists are written sorted by name. The writer escapes what
    // XML reserves, such as the "&" in a group called "R&D".
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        writer.writeStartElement(resourceListsNs, QStringLiteral("list"));
        writer.writeAttribute(QStringLiteral("name"), it.key());
        for (const QVariant& value : it.value().toList()) {
            const QStringList item = value.toStringList();
            QString uri = item.value(0);
            if (!uri.contains(QLatin1Char(':')))
                uri.prepend(QLatin1String("sip:"));
            writer.writeStartElement(resourceListsNs, QStringLiteral("entry"));
            writer.writeAttribute(QStringLiteral("uri"), uri);
            writer.writeTextElement(resourceListsNs, QStringLiteral("display-name"), item.value(1));
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return text;
}

} // namespace presence
