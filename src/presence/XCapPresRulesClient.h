#pragma once
// What the resource-lists presence handler needs of the account's XCAP client: the root it is
// bound to, the identity and credential it uses, and the upload of the pres-rules document. The
// XCAP client of presence mode 3 provides it; the handler makes one through the factory.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace presence {

class XCapPresRulesClient {
public:
    virtual ~XCapPresRulesClient() = default;
    virtual QUrl baseURL() const = 0;
    // "user@domain": the documents' selectors use "sip:" and this.
    virtual void setSipUri(const QString& sipUri) = 0;
    // persistent: kept beyond the run (the account's own SIP credential).
    virtual void setDefaultCredential(const QString& user, const QString& password, bool persistent) = 0;
    // PUT of the whole document below the root; the outcome is the client's to log.
    virtual void sendPresenceRules(const QByteArray& document) = 0;

    using Factory = std::function<std::shared_ptr<XCapPresRulesClient>(const QUrl& baseUrl)>;
    // Set by the XCAP client's module; without one mode 3 has no client.
    static void setFactory(Factory factory);
    static std::shared_ptr<XCapPresRulesClient> make(const QUrl& baseUrl);
};

// Two roots name one server whether or not they end with "/".
bool sameXCapRoot(const QUrl& a, const QUrl& b);

} // namespace presence
