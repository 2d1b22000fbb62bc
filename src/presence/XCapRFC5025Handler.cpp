/*
 * Turns the watchers an account has accepted and denied into one pres-rules document and uploads
 * it through the XCAP client that configureWith makes. The decisions live in the account's record,
 * shared under mutex(); sendPresenceRules copies both sets and builds the document afresh from the
 * template, so an upload states the full set of decisions. It runs at start, after the user's
 * answer to a watcher, and when a reported watcher turns out to be decided already. Until
 * configureWith has found a usable xcapBaseUrl there is no client, and the document is dropped.
 */
#include "presence/XCapRFC5025Handler.h"

#include "accounts/MemberProtocol.h"
#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "core/Value.h"
#include "presence/BareAddress.h"
#include "presence/PresenceAccount.h"
#include "presence/PresenceHub.h"
#include "presence/XCapPresRulesClient.h"
#include "presence/XCapRFC5025Client.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <QObject>
#include <QRegularExpression>

namespace presence {

namespace {

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct XPathFree {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct ObjectFree {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};

const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Names with a prefix resolve with the declarations of the document's root only.
std::vector<xmlNode*> select(xmlDoc* doc, const char* path)
{
    std::unique_ptr<xmlXPathContext, XPathFree> context(xmlXPathNewContext(doc));
    if (!context)
        return {};
    // XPath does not take prefixes from the document by itself, so "cr:" in a path fails unless it
    // is registered here. The root element must exist; presenceRulesDocument makes sure of that
    // before it calls fillRule.
    for (const xmlNs* ns = xmlDocGetRootElement(doc)->nsDef; ns; ns = ns->next)
        if (ns->prefix && ns->href)
            xmlXPathRegisterNs(context.get(), ns->prefix, ns->href);
    std::unique_ptr<xmlXPathObject, ObjectFree> found(xmlXPathEvalExpression(xml(path), context.get()));
    // The nodes belong to the document, so the pointers stay good after the XPath object is freed.
    // A path that fails or matches nothing gives an empty list.
    std::vector<xmlNode*> nodes;
    if (found && found->nodesetval)
        for (int i = 0; i < found->nodesetval->nodeNr; ++i)
            nodes.push_back(found->nodesetval->nodeTab[i]);
    return nodes;
}

// A watcher id goes into the document as "sip:" and a bare address; anything else stays out.
bool plainAddress(const QString& address)
{
    static const QRegularExpression re(QStringLiteral("^[^\\s\"'<>\\[\\]\\\\@]+@[^\\s\"'<>\\\\@]+$"));
    return re.match(address).hasMatch();
}

void fillRule(xmlDoc* doc, const char* rulePath, const char* identityPath, const QSet<QString>& addresses)
{
    const auto rules = select(doc, rulePath);
    if (rules.empty())
        return;
    if (addresses.isEmpty()) {
        xmlUnlinkNode(rules.front());
        xmlFreeNode(rules.front());
        return;
    }
    const auto identities = select(doc, identityPath);
    if (identities.empty()) {
        LOGW("the pres-rules template has no identity for %@", QString::fromLatin1(rulePath));
        return;
    }
    xmlNode* identity = identities.front();
    // The template's own declaration of "cr" is reused, so the new children are written as cr:one
    // without declaring the namespace again.
    xmlNs* cr = xmlSearchNs(doc, identity, xml("cr"));
    for (const QString& address : addresses) {
        if (!plainAddress(address)) {
            LOGW("watcher %@ left out of the pres-rules", address);
            continue;
        }
        xmlNode* one = xmlNewChild(identity, cr, xml("one"), nullptr);
        xmlNewProp(one, xml("id"), reinterpret_cast<const xmlChar*>(("sip:" + address.toUtf8()).constData()));
    }
}

} // namespace

XCapRFC5025Handler::~XCapRFC5025Handler() = default;

// The rule ids, the empty identity elements and the "cr" prefix on the root are what the paths in
// presenceRulesDocument look for; a change here has to be made there too.
QByteArray XCapRFC5025Handler::presRulesTemplate()
{
    // The template ships with the application, built in.
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<cr:ruleset xmlns=\"urn:ietf:params:xml:ns:pres-rules\" xmlns:pr=\"urn:ietf:params:xml:ns:pres-rules\" "
        "xmlns:cr=\"urn:ietf:params:xml:ns:common-policy\">"
        "<cr:rule id=\"whitelist\"><cr:conditions><cr:identity/></cr:conditions>"
        "<cr:actions><pr:sub-handling>allow</pr:sub-handling></cr:actions>"
        "<cr:transformations><pr:provide-services><pr:all-services/></pr:provide-services>"
        "<pr:provide-persons><pr:all-persons/></pr:provide-persons>"
        "<pr:provide-devices><pr:all-devices/></pr:provide-devices><pr:provide-all-attributes/>"
        "</cr:transformations></cr:rule>"
        "<cr:rule id=\"blacklist\"><cr:conditions><cr:identity/></cr:conditions>"
        "<cr:actions><pr:sub-handling>block</pr:sub-handling></cr:actions><cr:transformations/></cr:rule>"
        "</cr:ruleset>");
}

QByteArray XCapRFC5025Handler::presenceRulesDocument(const QByteArray& templateDocument, const QSet<QString>& accepted,
                                                     const QSet<QString>& denied, QString* error)
{
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(templateDocument.constData(), int(templateDocument.size()),
                                                       nullptr, nullptr,
                                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // A template with a document type is refused like an unreadable one. The root is checked
    // before fillRule runs, since select reads its namespace declarations without a test.
    if (!doc || !xmlDocGetRootElement(doc.get()) || doc->intSubset) {
        const xmlError* last = xmlGetLastError();
        const QString reason
            = last && last->message ? QString::fromUtf8(last->message).trimmed() : QStringLiteral("not a template");
        LOGE("Error while parsing xCapPresRulesTemplate.xml: %@", reason);
        if (error)
            *error = reason;
        return {};
    }
    fillRule(doc.get(), "//*[local-name()='rule'][@id='whitelist']",
             "//cr:ruleset/cr:rule[@id='whitelist']/cr:conditions/cr:identity", accepted);
    fillRule(doc.get(), "//*[local-name()='rule'][@id='blacklist']",
             "//cr:ruleset/cr:rule[@id='blacklist']/cr:conditions/cr:identity", denied);
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc.get(), &text, &size, "UTF-8", 0);
    // The dump ends with a line break, which trimmed() removes. If libxml returns no text, the
    // size is 0 and the result is an empty array, which sendPresenceRules does not upload.
    const QByteArray out = QByteArray(reinterpret_cast<const char*>(text), size).trimmed();
    xmlFree(text);
    return out;
}

void XCapRFC5025Handler::configureWith(const accounts::MemberProtocol* account,
                                       const std::shared_ptr<PresenceAccount>& newRecord)
{
    SipPresenceHandler::configureWith(account, newRecord);
    const QString root = account ? account->valueForKey(QStringLiteral("xcapBaseUrl")).toString() : QString();
    const QUrl url(root);
    // A null account gives an empty root and leaves here, so the code below can use account
    // without a test. Dropping the client also stops uploads to a server set up earlier.
    if (root.isEmpty() || !url.isValid() || url.isRelative()) {
        LOGE("Requested XCap presence but no base URL provided, check 'xcapBaseUrl'");
        httpClient.reset();
        return;
    }
    // The client is kept while the root stays the same; a changed root drops it so that the next
    // step makes one for the new address.
    if (httpClient && !sameXCapRoot(httpClient->baseURL(), url)) {
        LOGI("Changing XCap base url '%@' to '%@'", core::loggableUrl(httpClient->baseURL()), core::loggableUrl(url));
        httpClient.reset();
    }
    if (!httpClient)
        httpClient = XCapPresRulesClient::make(url);
    if (!httpClient) {
        LOGE("no XCAP client for %@", core::loggableUrl(url));
        return;
    }
    const QString xcapUser = account->valueForKey(QStringLiteral("xcapUsername")).toString();
    // A password goes to the XCAP server only over TLS.
    if (url.scheme() != QLatin1String("https"))
        LOGW("XCap root %@ is not https: no credential is given", core::loggableUrl(url));
    else if (!xcapUser.isEmpty())
        httpClient->setDefaultCredential(xcapUser, account->valueForKey(QStringLiteral("xcapPassword")).toString(),
                                         false);
    else if (!account->username().isEmpty())
        httpClient->setDefaultCredential(account->username(), account->password(), true);
    httpClient->setSipUri(account->username() + QLatin1Char('@') + account->domain());
}

// The users-list import and export gets at this client by asking for the name in helperClass. The
// answer is empty for any other name, without a client, or when the client is no QObject.
QVariant XCapRFC5025Handler::requestHelperObject(const QVariant& argument)
{
    if (argument.toString() != XCapRFC5025Client::helperClass)
        return {};
    if (auto object = std::dynamic_pointer_cast<QObject>(httpClient))
        return core::ref(object);
    return {};
}

void XCapRFC5025Handler::updateOnStart()
{
    if (!bothBits())
        return;
    // Our status and the watched contacts as in plain SIP presence, then the rules.
    SipPresenceHandler::updateOnStart();
    sendPresenceRules();
}

bool XCapRFC5025Handler::hasPending(const QString& bareAddress) const
{
    QMutexLocker locker(&mutex());
    return requestToHandle.contains(bareAddress);
}

void XCapRFC5025Handler::allowMyStatusFor(const QString& bareAddress)
{
    // Read before the base class acts on the decision, as that call may settle the pending
    // request. With a request pending, no rules are sent from here.
    const bool pending = hasPending(bareAddress);
    SipPresenceHandler::allowMyStatusFor(bareAddress);
    if (!pending && bothBits()) {
        LOGI("Sending subscribe ALLOW request response: %@", bareAddress);
        sendPresenceRules();
    }
}

void XCapRFC5025Handler::denyMyStatusFor(const QString& bareAddress)
{
    // Read first for the same reason as in allowMyStatusFor.
    const bool pending = hasPending(bareAddress);
    SipPresenceHandler::denyMyStatusFor(bareAddress);
    if (!pending && bothBits()) {
        LOGI("Sending subscribe DENY request response: %@", bareAddress);
        sendPresenceRules();
    }
}

void XCapRFC5025Handler::handleSubscriptionFrom(const QString& watcher, int subscription)
{
    if (subscription >= 0) {
        SipPresenceHandler::handleSubscriptionFrom(watcher, subscription);
        return;
    }
    // A watcher that watcher information reported: decided ones renew the rules.
    if (!bothBits() || !record)
        return;
    const QString bare = bareAddress(watcher);
    if (bare.isEmpty())
        return;
    // The lock ends with this block because sendPresenceRules takes the same mutex again. The sets
    // are searched by bare address, while the hub below gets the watcher as it was reported.
    bool decided = false;
    {
        QMutexLocker locker(&mutex());
        decided = record->acceptedSubscriptions().contains(bare) || record->deniedSubscriptions().contains(bare);
    }
    if (decided)
        sendPresenceRules();
    else if (hub)
        hub->onPresenceSubscriptionRequest(watcher, uid);
}

void XCapRFC5025Handler::sendPresenceRules()
{
    // The sets are copied under the lock, and the document is built and sent after it is released.
    // Without a record, or with both sets empty, both rules drop out and a ruleset with no rules
    // is still uploaded.
    QSet<QString> accepted, denied;
    if (record) {
        QMutexLocker locker(&mutex());
        accepted = record->acceptedSubscriptions();
        denied = record->deniedSubscriptions();
    }
    const QByteArray document = presenceRulesDocument(presRulesTemplate(), accepted, denied);
    if (document.isEmpty() || !httpClient)
        return;
    httpClient->sendPresenceRules(document);
}

} // namespace presence
