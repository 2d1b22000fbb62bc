/*
 * Joins services that the boot modules have made and reports the launch and the usage counts, in
 * steps that the boot table schedules by phase and priority. Most steps look their services up by
 * key at the moment they run, so they must come after the modules that register them. The wiring
 * steps return quietly when a service they need is absent, because some modules are added only by
 * setting or start mode. The steps keep no state of their own: what must last goes to the user
 * defaults or into the services they wire.
 */
#include "app/BootSteps.h"

#include "app/AnalyticsModule.h"
#include "app/Application.h"
#include "app/Keys.h"
#include "app/NeighbourServices.h"
#include "app/OfflineHistoryTolvHelper.h"
#include "app/TolvPBXGroupChatProvider.h"
#include "connectivity/AonConnector.h"
#include "connectivity/Keys.h"
#include "contacts/ContactV2.h"
#include "contacts/ContactV2Subaccount.h"
#include "contacts/ContactsCore.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "core/DeviceIdentity.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "history/Keys.h"
#include "messaging/AttachmentHelper.h"
#include "messaging/Keys.h"
#include "platform/AddressBook.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"

namespace app {

namespace {

// Called on entry to a step, so the last name in the log is the END step that was started last,
// not one that has completed.
void trace(const char* step) { LOGV("Boot END step %@", step); }

// A window is due when its date is absent or older than the window.
bool due(const QString& key, const QDateTime& now, qint64 windowSecs)
{
    // The comparison is strict: with a window of 86400 seconds, a date exactly 86400 seconds old
    // is not due, but one of 86401 is. A date in the future gives negative seconds and is not due
    // either.
    const QDateTime last = platform::UserDefaults::standard().date(key);
    return !last.isValid() || last.secsTo(now) > windowSecs;
}

// The key's type, unless the caller names another interface.
template <class U = void, class Key> auto service(const Key& key) { return core::Askable::askFor<U>(key); }

} // namespace

// The value is written again each time the step runs, so the stored copy follows the device
// identifier.
void BootSteps::instanceId()
{
    platform::UserDefaults::standard().setObject(QStringLiteral("RFC5626InstanceId"),
                                                 core::DeviceIdentity::uniqueGlobalDeviceIdentifier());
}

void BootSteps::groupChatWiring(Application& app)
{
    trace("groupChatWiring");
    // The table runs this step in every mode, but adds the group chat module only when its setting
    // is on, so finding no manager is a normal case.
    const auto groupChat = service<GroupChatManagerProtocol>(messaging::kGroupChatMgr);
    if (!groupChat)
        return;
    TolvPBXGroupChatProvider::setAttachmentTypeReader(&messaging::AttachmentHelper::attachmentType);
    groupChat->setWebApi(core::ref(app.mainWebApi()));
    // The provider's callback holds the application by reference, so the application must outlive
    // every use of it.
    groupChat->setProvider(std::make_shared<TolvPBXGroupChatProvider>(
        [&app](const platform::LocalNotification& n) { app.presentLocalNotificationNow(n); }));
    groupChat->setWebApiUrlString(
        core::Utils::objectFromUserDefaultsForPath(QStringLiteral("groupChat.webApiUrl")).toString());
}

void BootSteps::launchFinished(Application& app)
{
    trace("launchFinished");
    app.engineHooks().postAppState(kAppDidFinishLaunching, kInfoCenterCategoryAppEvents, AppStateDelivery::CoreThread);
}

// Launch options without a "remoteNotification" entry give an empty map, which is still passed on.
void BootSteps::launchPushHandOver(Application& app)
{
    trace("launchPushHandOver");
    app.didReceiveRemoteNotification(app.preservedLaunchOptions().value(QStringLiteral("remoteNotification")).toMap());
}

// The two windows are checked separately against the same time. A first run finds both due; a run
// two days later finds only the daily one due.
void BootSteps::analyticsCounts(const QDateTime& now)
{
    trace("analyticsCounts");
    const auto analytics = service(app::kAnalyticsMgr);
    // Lets the counting below run without further checks when no analytics service is registered.
    const auto send = [&](const QString& source, qint64 count) {
        if (analytics)
            analytics->setSource(source, count);
    };
    auto& defaults = platform::UserDefaults::standard();

    if (due(QStringLiteral("analyticsDailySyncTime"), now, kDailyWindowSecs)) {
        const auto calls = service<RecentCallsListing>(history::kRecentCallsMgr);
        const auto voicemails = service(app::kVoicemailMgrInstance);
        const auto messages = service<ConversationListing>(messaging::kMessageCenterMgr);
        if (!messages)
            LOGW("No message store under %@: counted as no conversations", QStringLiteral("messageCenter.mgr"));
        // A service that is not there is counted as zero, so the daily report still carries all
        // three sources.
        send(kAMSourceRecentCalls, calls ? calls->listOfAllRecentCalls(1000).size() : 0);
        send(kAMSourceVoicemails, voicemails ? voicemails->getVoicemailsForAccount(-1).size() : 0);
        send(kAMSourceMessages, messages ? messages->conversations().size() : 0);
        defaults.setObject(QStringLiteral("analyticsDailySyncTime"), now);
    }

    if (due(QStringLiteral("analyticsMonthlySyncTime"), now, kMonthlyWindowSecs)) {
        // Unlike the daily counts, no zeros are sent when there is no contacts store.
        if (const auto contacts = service<ContactStoreProtocol>(contacts::kCtxCoreInstance)) {
            qint64 all = 0, sip = 0;
            // Both totals come from one pass over the same list, so they agree: 200 contacts, 15
            // of them SIP, send 200 and 15. The totals are locals read right afterwards, so the
            // callback must have finished when the call returns.
            contacts->readItemsLocked([&](const QVariantList& list) {
                all = list.size();
                for (const QVariant& contact : list)
                    sip += Application::contactIsSip(contact) ? 1 : 0;
            });
            send(kAMSourceContacts, all);
            send(kAMSourceSipContacts, sip);
        }
        defaults.setObject(QStringLiteral("analyticsMonthlySyncTime"), now);
    }
}

void BootSteps::offlineHistoryHelper()
{
    trace("offlineHistoryHelper");
    // The helper requires the accounts and message services, which exist whenever offline
    // history does; without offline history it is not built at all.
    if (const auto offlineHistory = service<OfflineHistoryManagerProtocol>(sip::kOfflineHistoryMgrInstance))
        offlineHistory->setProjectHelper(std::make_shared<OfflineHistoryTolvHelper>());
}

void BootSteps::aonContactsWiring()
{
    const auto exporter = core::Askable::askFor<connectivity::AonConnector>(connectivity::kAonConnector);
    const auto store = core::Askable::askFor(contacts::kCtxCoreInstance);
    if (!exporter || !store)
        return;
    // The readers keep only a weak reference, so the exporter does not prolong the store's life.
    const std::weak_ptr<contacts::ContactsCore> weak = store;
    exporter->setContactsReader([weak] {
        // Items are made per sub-account: a contact with three gives three, one with none gives
        // none. Once the store is gone the list is empty.
        QList<connectivity::AonConnector::Item> items;
        if (const auto contacts = weak.lock())
            for (const auto& contact : contacts->contacts())
                for (const auto& sub : contact->subAccounts())
                    items << connectivity::AonConnector::Item{sub->callItemAsGsm(), sub->displayName()};
        return items;
    });
    exporter->setDatesReader([weak] {
        // The locked pointer keeps the store alive while its address book is read. A missing store
        // or book gives an empty list.
        const auto contacts = weak.lock();
        const auto book = contacts ? contacts->addressBook() : nullptr;
        return book ? book->modificationDates() : QList<QDateTime>();
    });
}

} // namespace app
