#pragma once
// The always-online case handler ("alwaysOn.notifications.mgr.instance"): follows the accounts
// manager and the push token, registers and unregisters each account with the push server,
// sends the contact list after a registration, keeps the outcome in the account value
// "alwaysOnCase" (0 not registered, 1 registered, 2 registration pending, 3 unregistration
// pending, 4 error) and retries what found no internet when the internet returns.
#include "accounts/MembersManagerDelegateProtocol.h"
#include "connectivity/AlwaysOnConnectorProtocol.h"
#include "connectivity/AlwaysOnRequests.h"
#include "connectivity/ConnectivityServices.h"
#include "settings/SettingsReloadable.h"

#include <QHash>
#include <QObject>
#include <memory>

namespace accounts {
class MembersManager;
}

namespace platform {
class NetworkReachability;
}

namespace connectivity {

class AlwaysOnUpdateStateDelegate {
public:
    virtual ~AlwaysOnUpdateStateDelegate() = default;
    virtual void stateUpdateForAccount(const std::shared_ptr<accounts::Member>& account) { (void)account; }
    // Whether the delegate takes registerForAccount.
    virtual bool answersRegisterForAccount() const { return false; }
    virtual void registerForAccount(const std::shared_ptr<accounts::Member>& account, bool succeeded)
    {
        (void)account;
        (void)succeeded;
    }
};

class AlwaysOnCaseHandler : public QObject,
                            public accounts::MembersManagerDelegateProtocol,
                            public AlwaysOnRequestsDelegate,
                            public AlwaysOnNotificationsProtocol,
                            public settings::SettingsReloadable,
                            public std::enable_shared_from_this<AlwaysOnCaseHandler> {
    Q_OBJECT
public:
    enum Case { NotRegistered = 0, Registered = 1, RegistrationPending = 2, UnregistrationPending = 3, Error = 4 };

    // Main thread.
    explicit AlwaysOnCaseHandler(const std::shared_ptr<accounts::MembersManager>& manager);
    ~AlwaysOnCaseHandler() override;

    void addAccount(const std::shared_ptr<accounts::Member>& account) override;
    void removeAccountWithUID(int uid) override;
    std::shared_ptr<accounts::Member> defaultAccount() const override { return defaultAccount_; }
    void setDefaultAccount(const std::shared_ptr<accounts::Member>& account) override { defaultAccount_ = account; }

    void requestResult(int code, int method, const std::shared_ptr<accounts::Member>& account) override;

    void setDeviceToken(const QString& token) override;
    QString token() const { return token_; }
    void applySettings();
    void reloadSettings() override { applySettings(); }

    void registerAllAccounts();
    void unregisterAllAccounts();
    void registerAccount(const std::shared_ptr<accounts::Member>& account);
    void unregisterAccount(const std::shared_ptr<accounts::Member>& account);
    void sendAddressBook(const QVariantList& contacts, const QString& hashCode,
                         const std::shared_ptr<accounts::Member>& account);
    void sendAddressBookForAllAccounts();
    void reachabilityChanged();

    // The account's case and, when its second registration is registered, that registration's
    // last status (else -1).
    void describe(const accounts::Member& account, int* aoStatus, int* sipSubStatus) const;
    // The hash the push server accepted last for the account (empty: none).
    static QString acceptedHash(int uid);

    void setDelegate(const std::weak_ptr<AlwaysOnUpdateStateDelegate>& delegate) { delegate_ = delegate; }
    // The contact exporter whose list goes to the server; set once, before the handler is published.
    void setExporter(const std::weak_ptr<AlwaysOnConnectorProtocol>& exporter) { exporter_ = exporter; }
    std::shared_ptr<AlwaysOnRequests> requestsFor(int uid) const;

private:
    std::shared_ptr<accounts::MembersManager> manager() const;
    void observeReachability();
    void stopObservingReachability();

    std::weak_ptr<accounts::MembersManager> membersManager;
    QHash<QString, std::shared_ptr<AlwaysOnRequests>> accountRequests;
    QString token_;
    // The hash sent with each account's last import, stored once the server accepted it.
    QHash<int, QString> abHashCode;
    int reachabilityObserver = 0;
    std::unique_ptr<platform::NetworkReachability> monitor;
    std::weak_ptr<AlwaysOnUpdateStateDelegate> delegate_;
    std::weak_ptr<AlwaysOnConnectorProtocol> exporter_;
    std::shared_ptr<accounts::Member> defaultAccount_;
    bool listening = false;
};

} // namespace connectivity
