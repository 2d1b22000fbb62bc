#pragma once
// What the application calls on services of subsystems that are not part of this build yet,
// each found in the registry under its key and asked with no default: a missing service makes
// the call do nothing. The subsystem that builds the service implements the interface.
#include "connectivity/ConnectivityServices.h"
#include "messaging/GroupChatProtocols.h"
#include "messaging/MessagingServices.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace app {

// "groupChat.mgr"
using messaging::GroupChatManagerProtocol;
using messaging::GroupChatProviderProtocol;

// "offline.history.mgr.instance" and "messageCenter.mgr"
using messaging::ConversationListing;
using messaging::OfflineHistoryManagerProtocol;

// "push.inst", "alwaysOn.notifications.mgr.instance" and "alwaysOn.notification.receiver"
using connectivity::AlwaysOnNotificationReceiverProtocol;
using connectivity::AlwaysOnNotificationsProtocol;
using connectivity::PushServiceProtocol;

// "recentCalls.mgr"
class RecentCallsListing {
public:
    virtual ~RecentCallsListing() = default;
    virtual QVariantList listOfAllRecentCalls(int limit) = 0;
};

// "voicemail.mgr.instance"
class VoicemailListing {
public:
    virtual ~VoicemailListing() = default;
    virtual QVariantList getVoicemailsForAccount(int accountIndex) = 0;
};

// "ctxCore.instance": contacts ("displayName", "subAccounts", "defaultSubAccIndex"; a sub-account
// has "callItem" and "callItemAsSip"), read while the store holds its items lock.
class ContactStoreProtocol {
public:
    virtual ~ContactStoreProtocol() = default;
    virtual void readItemsLocked(const std::function<void(const QVariantList& contacts)>& reader) = 0;
};

// "ctxCore.callItemFinder"
class CallItemFinderProtocol {
public:
    virtual ~CallItemFinderProtocol() = default;
    virtual QVariant find(const QString& login) = 0;
};

} // namespace app
