/*
 * Connects the call history screens to the rest of the program through a set of replaceable
 * functions, and reduces stored addresses to a plain SIP form. The registry version looks its
 * services up when a function is called, not when the set is built, so a missing one is handled at
 * each use.
 */
#include "history/ui/RecentsServices.h"

#include "calling/CallMaker.h"
#include "calling/Keys.h"
#include "contacts/ContactsCore.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "history/Keys.h"
#include "history/ui/RecentsImages.h"

#include <QImage>
#include <QPointer>

namespace history_ui {

namespace {

std::shared_ptr<contacts::ContactsCore> contactsCore() { return core::Askable::askFor(contacts::kCtxCoreInstance); }

} // namespace

RecentsServices RecentsServices::fromRegistry()
{
    RecentsServices services;
    services.history = [] { return core::Askable::askFor(history::kRecentCallsMgr); };
    // One call maker for every call-back, as its alerts may outlive the tap.
    auto maker = std::make_shared<calling::CallMaker>();
    // The captured shared pointer keeps the one maker alive as long as a copy of this function
    // exists, copies handed to other screens included.
    services.callBack = [maker](const QString& number, QObject* parent) {
        maker->setNumber(number);
        maker->setParentViewController(parent);
        maker->call();
    };
    services.findContact = [](const QString& address) {
        return core::as<contacts::ContactV2Subaccount>(
            core::Transform::transform(address, calling::kCtxCoreContactInexact));
    };
    services.contacts = [] {
        const auto store = contactsCore();
        return store ? store->contacts() : QList<contacts::ContactRef>();
    };
    services.storeContact = [](const contacts::ContactRef& contact) {
        const auto store = contactsCore();
        if (!store) {
            LOGE("No contacts store: %@ not stored", contact ? contact->displayName() : QString());
            return false;
        }
        return store->store(contact);
    };
    services.observeContacts = [](const std::shared_ptr<contacts::ContactV2Observer>& observer) {
        if (const auto store = contactsCore())
            store->addContactsObserver(observer);
        else
            LOGE("No contacts store: the recents screen does not follow contact changes");
    };
    services.defaultAvatar = [] {
        const QVariant avatar = core::Askable::askForObject(core::kAvatarMgrAvatar);
        // An answer that holds no image converts to a null QImage, which leads to the drawn
        // picture.
        const QImage image = avatar.value<QImage>();
        return image.isNull() ? RecentsImages::named(QStringLiteral("default_avatar")) : image;
    };
    return services;
}

std::shared_ptr<history::RecentsManagerDataSource> RecentsServices::historyOrNull() const
{
    // Covers both an unset function, as in a default-made RecentsServices, and a lookup that finds
    // nothing.
    return history ? history() : nullptr;
}

// For example, "Bob <sip:sip:bob@host;transport=tcp>" is cut to the part in brackets, loses both
// schemes and then the parameters, and comes back as "sip:bob@host". A "sips:" address also comes
// back with "sip:".
QString sipCallItemOf(const QString& remoteSipUri)
{
    QString address = remoteSipUri.trimmed();
    const qsizetype open = address.indexOf(QLatin1Char('<'));
    // The search starts at the opening bracket, so the closing one must follow it. Without a pair
    // the whole text is used.
    const qsizetype close = open >= 0 ? address.indexOf(QLatin1Char('>'), open) : -1;
    if (open >= 0 && close > open)
        address = address.mid(open + 1, close - open - 1).trimmed();
    // A history row may hold the scheme once or more ("sip:sip:").
    for (;;) {
        if (address.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive))
            address = address.mid(4);
        else if (address.startsWith(QLatin1String("sips:"), Qt::CaseInsensitive))
            address = address.mid(5);
        else
            break;
    }
    const qsizetype parameters = address.indexOf(QLatin1Char(';'));
    if (parameters >= 0)
        address = address.left(parameters);
    // The result starts with "sip:" even for empty input, so callers may cut four characters to
    // get the bare address.
    return QStringLiteral("sip:") + address.trimmed();
}

} // namespace history_ui
