/*
 * Declares the history helper that builds SIP addresses and takes them apart. Its address parsing
 * works on the arguments alone, while the local address and the conversation names depend on what
 * the services hold at the time of the call.
 */
#pragma once
#include "app/NeighbourServices.h"
#include "app/ProjectHelperProtocols.h"

#include <QObject>
#include <memory>

namespace app {

// Turns server history records into this product's SIP addresses.
class OfflineHistoryTolvHelper : public QObject, public OfflineHistoryProjectHelperProtocol {
    Q_OBJECT
public:
    // Requires "accounts.mgr.instance" and "messageCenter.mgr".
    OfflineHistoryTolvHelper();

    QString sipUriForDict(const QVariantMap& record) override;
    // Deliberately empty: objects that were not added get no further handling here.
    void handleNotAddedObjects(const QVariantList&, const QString&) override {}
    QString localSipUri() override;
    QVariantList getDisplayNamesFromConversationThreads() override;

    QString sipUriToLogin(const QString& address) const override;
    QString sipUriToDisplayName(const QString& address) const;
    bool displayNameEqualButLoginNotFrom(const QString& from, const QString& to) const override;
    bool createObjectWithEmptyDisplayName() const override { return true; }
    static QString removeInvalidCharacters(QString text);

private:
    QVariant accountsManager;
    // Shared ownership keeps the listing alive as long as this helper.
    std::shared_ptr<ConversationListing> messageManager;
};

} // namespace app
