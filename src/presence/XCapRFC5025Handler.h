#pragma once
// Presence mode 3: our status and the watched contacts as in plain SIP presence; the user's
// decisions about watchers go to the account's XCAP server as a pres-rules document (RFC 5025)
// made from the template "xCapPresRulesTemplate.xml", a whitelist and a blacklist rule.
#include "presence/SipPresenceHandler.h"

#include <QSet>
#include <memory>

namespace presence {

class XCapPresRulesClient;

class XCapRFC5025Handler : public SipPresenceHandler {
public:
    ~XCapRFC5025Handler() override;
    QString className() const override { return QStringLiteral("XCapRFC5025Handler"); }
    void configureWith(const accounts::MemberProtocol* account,
                       const std::shared_ptr<PresenceAccount>& record) override;
    QVariant requestHelperObject(const QVariant& argument) override;
    void allowMyStatusFor(const QString& bareAddress) override;
    void denyMyStatusFor(const QString& bareAddress) override;
    void handleSubscriptionFrom(const QString& watcher, int subscription) override;

    // Builds the document from the accepted and denied watchers and uploads it.
    void sendPresenceRules();
    // The document for these sets; empty (logged) when the template cannot be read.
    static QByteArray presenceRulesDocument(const QByteArray& templateDocument, const QSet<QString>& accepted,
                                            const QSet<QString>& denied, QString* error = nullptr);
    static QByteArray presRulesTemplate();
    std::shared_ptr<XCapPresRulesClient> client() const { return httpClient; }

protected:
    void updateOnStart() override;

private:
    bool hasPending(const QString& bareAddress) const;
    std::shared_ptr<XCapPresRulesClient> httpClient;
};

} // namespace presence
