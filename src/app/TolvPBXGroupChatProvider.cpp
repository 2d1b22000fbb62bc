/*
 * Supplies group chats with contacts, logins and names from the application's own stores, and
 * builds the local notification for a message. Services are looked up through core::Askable on
 * every call, so nothing is cached here. The contact methods rest on the default sub-account,
 * whose callItemAsSip field serves as the group chat login. The attachment reader is shared by all
 * providers, while the presenter belongs to each one.
 */
#include "app/TolvPBXGroupChatProvider.h"

#include "accounts/Keys.h"
#include "app/Keys.h"
#include "app/Localized.h"
#include "app/ModelFields.h"
#include "app/NeighbourServices.h"
#include "calling/Keys.h"
#include "contacts/Keys.h"
#include "core/AccountValues.h"
#include "core/Askable.h"
#include "core/Format.h"
#include "core/Transform.h"
#include "core/Utils.h"
#include "messaging/Keys.h"
#include "platform/PlatformApplication.h"

namespace app {

namespace {

TolvPBXGroupChatProvider::AttachmentTypeReader& attachmentTypeReader()
{
    static TolvPBXGroupChatProvider::AttachmentTypeReader reader;
    return reader;
}

int attachmentType(const QString& reference)
{
    const auto& reader = attachmentTypeReader();
    // Without a reader the kind is 3, so the notification uses the text "gc_at".
    return reader ? reader(reference) : 3;
}

} // namespace

TolvPBXGroupChatProvider::TolvPBXGroupChatProvider(Presenter p)
    : presenter(std::move(p))
{
    // An empty presenter is replaced here, so the presenting method can call it without a test.
    if (!presenter)
        presenter = [](const platform::LocalNotification& n) {
            platform::PlatformApplication::instance().presentLocalNotificationNow(n);
        };
}

void TolvPBXGroupChatProvider::setAttachmentTypeReader(AttachmentTypeReader reader)
{
    attachmentTypeReader() = std::move(reader);
}

QVariantList TolvPBXGroupChatProvider::getNativeContacts()
{
    QVariantList result;
    const auto store = core::Askable::require<ContactStoreProtocol>(contacts::kCtxCoreInstance);
    if (!store)
        return result;
    // The matches are copied into result inside the callback, and the caller gets its own list. A
    // contact without callItemAsSip is left out, since getGroupChatLogin would return an empty
    // login for it.
    store->readItemsLocked([&](const QVariantList& contacts) {
        for (const QVariant& contact : contacts)
            if (!fieldOf(defaultSubAccount(contact), "callItemAsSip").toString().isEmpty())
                result << contact;
    });
    return result;
}

QVariant TolvPBXGroupChatProvider::findContactWithLogin(const QString& login)
{
    // An invalid QVariant stands both for a missing finder and for no contact, so callers test the
    // value with core::isEmptyValue.
    const auto finder = core::Askable::require(app::kCtxCoreCallItemFinder);
    return finder ? finder->find(login) : QVariant();
}

QString TolvPBXGroupChatProvider::getSortName(const QVariant& contact)
{
    return fieldOf(contact, "displayName").toString();
}

QString TolvPBXGroupChatProvider::getGroupChatLogin(const QVariant& contact)
{
    return fieldOf(defaultSubAccount(contact), "callItemAsSip").toString();
}

QString TolvPBXGroupChatProvider::getMyGroupChatDisplayName()
{
    // Reads the user name from the default account's definition; the display name of the user's
    // own side is that name, not a contact's.
    return core::accountValue(core::Askable::requireObject(accounts::kAccountsAccountsDef), QStringLiteral("username"))
        .toString();
}

QVariant TolvPBXGroupChatProvider::getDefaultSubAcc(const QVariant& contact) { return defaultSubAccount(contact); }

void TolvPBXGroupChatProvider::presentLocalNotificationForGroupChatMessage(const QVariant& message)
{
    // A preference that was never set converts to 0 and so counts as off: notifications need a
    // stored value above zero.
    const bool multitasking
        = core::Utils::objectFromUserDefaultsForPath(QStringLiteral("useMultitasking")).toLongLong() > 0;
    // An active application presents nothing; any other state goes on.
    if (!multitasking || platform::PlatformApplication::instance().state() == platform::ApplicationState::Active)
        return;

    const QString login = core::Transform::transform(fieldOf(message, "fromWho"), calling::kSipCoreUrlUser).toString();
    // The name sent with the message is the fallback. It gives way to the contact's sort name when
    // the manager's provider, which need not be this object, finds a contact for the sender's
    // login.
    QString name = fieldOf(message, "displayName").toString();
    if (const auto manager = core::Askable::askFor<GroupChatManagerProtocol>(messaging::kGroupChatMgr))
        if (const auto provider = manager->provider()) {
            const QVariant contact = provider->findContactWithLogin(login);
            if (!core::isEmptyValue(contact))
                name = provider->getSortName(contact);
        }

    platform::LocalNotification notification;
    notification.soundName = QStringLiteral("tm.caf");
    const QString text = fieldOf(message, "text").toString();
    if (text.startsWith(QLatin1String("~[ATT "))) {
        // The order follows the attachment kinds, so kind 1, a video, takes "gc_vm". The range
        // check below keeps a reader's other values from indexing past the four entries.
        static const char* const formats[] = {"gc_gm", "gc_vm", "gc_am", "gc_at"};
        const int type = attachmentType(text);
        if (type >= 0 && type < 4)
            notification.alertBody = core::format(localized(QLatin1String(formats[type])), name);
    } else {
        // A plain message fills two places in its format, name and then text; the attachment
        // formats get the name alone, so the raw reference is not shown.
        notification.alertBody = core::format(localized(QStringLiteral("gc_mg")), name, text);
    }
    notification.alertAction = localized(QStringLiteral("o"));
    // The type and the chat's id travel with the notification, so whoever receives it can tell
    // which chat it belongs to.
    notification.userInfo = {{QStringLiteral("LN_TYPE_KEY"), QStringLiteral("LN_INCOMING_GC_MESSAGE_KEY")},
                             {QStringLiteral("LN_GC_ID_KEY"), fieldOf(message, "chatId").toLongLong()}};
    presenter(notification);
}

} // namespace app
