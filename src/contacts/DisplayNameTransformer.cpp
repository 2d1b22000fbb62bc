/*
 * Finds the text to show for a party by trying sources in order of preference and taking the first
 * that is not empty. transform() picks the path by the kind of value: strings go to
 * nameOfAddress(), subaccounts to nameOfItem(), accounts give their username, and conversations go
 * to nameOfConversation(). Addresses and conversations without a name end in formOf(), which obeys
 * the short-address setting. Lookups in other modules go through the Transform registry by
 * purpose.
 */
#include "contacts/DisplayNameTransformer.h"

#include "accounts/MemberProtocol.h"
#include "calling/Keys.h"
#include "contacts/ContactTransformer.h"
#include "contacts/ContactV2.h"
#include "contacts/ContactV2ByCallItemFinder.h"
#include "core/Transform.h"
#include "core/Utils.h"
#include "messaging/Keys.h"

#include <QMetaProperty>

namespace contacts {

namespace {

// Read on each call, so a changed setting shows in the next name asked for.
bool shortForm() { return core::Utils::objectFromUserDefaultsForPath(QStringLiteral("useShortURLOnScreens")).toBool(); }

// Anything but a string result becomes an empty string, which callers take as the sign to use
// their next fallback.
QString textThrough(const QVariant& value, const char* purpose)
{
    const QVariant result = core::Transform::transform(value, QLatin1String(purpose));
    return result.typeId() == QMetaType::QString ? result.toString() : QString();
}

// The short or long form of an address; the address itself when the SIP engine is not there.
QString formOf(const QString& address)
{
    if (shortForm()) {
        const QString user = textThrough(address, "sipCore.url.user");
        if (!user.isEmpty())
            return user;
        // Without an answer from the engine the user part is cut by hand: "bob@host" gives "bob",
        // and a plain number without "@" stays whole.
        const QString bare = ContactTransformer::userAndDomain(address);
        return bare.left(bare.indexOf(QLatin1Char('@')) < 0 ? bare.size() : bare.indexOf(QLatin1Char('@')));
    }
    const QString full = textThrough(address, "sipCore.url.user_domain");
    return full.isEmpty() ? ContactTransformer::userAndDomain(address) : full;
}

// The item's own display name wins; otherwise its raw call item is shown, cut before "@" when
// short addresses are set.
QString nameOfItem(const ContactV2Subaccount& item)
{
    const QString name = item.displayName();
    if (!name.isEmpty())
        return name;
    const QString raw = ContactV2ByCallItemFinder::rawForm(item.callItem());
    if (!shortForm())
        return raw;
    const qsizetype at = raw.indexOf(QLatin1Char('@'));
    return at < 0 ? raw : raw.left(at);
}

// A property the object lacks gives an invalid QVariant, whose toString() is empty, so callers
// need no separate check.
QVariant readProperty(const QObject& object, const char* name)
{
    const QMetaObject* meta = object.metaObject();
    const int index = meta->indexOfProperty(name);
    return index < 0 ? QVariant() : meta->property(index).read(&object);
}

// A one-to-one conversation: a QObject that reads out its encoded party.
bool isConversation(const QObject& object) { return object.metaObject()->indexOfProperty("encodedFromTo") >= 0; }

// Prefers the name of the matching contact item, then the conversation's own displayName, and last
// the address of its party.
QString nameOfConversation(const QObject& conversation)
{
    // The empty deleter makes this a non-owning reference to an object that belongs to the caller.
    // It must not be kept past this call, as it does not extend the object's life.
    const auto self = core::ObjectRef(const_cast<QObject*>(&conversation), [](QObject*) {});
    if (const auto found = core::as<ContactV2Subaccount>(
            core::Transform::transform(QVariant::fromValue(self), messaging::kSmsToCtxV2))) {
        const QString name = found->displayName();
        if (!name.isEmpty())
            return name;
    }
    const QString own = readProperty(conversation, "displayName").toString();
    if (!own.isEmpty())
        return own;
    const QString party = readProperty(conversation, "encodedFromTo").toString();
    const QString url = textThrough(party, "messageCenter.fromTo.sipurl");
    // If the party cannot be turned into a SIP URL, its encoded form is used as the address.
    return formOf(url.isEmpty() ? party : url);
}

} // namespace

void DisplayNameTransformer::registerAsTransformer()
{
    core::Transform::registerTransformer(std::make_shared<DisplayNameTransformer>(), purpose);
}

void DisplayNameTransformer::unregisterAsTransformer() { core::Transform::unregisterTransformerForPurpouse(purpose); }

QVariant DisplayNameTransformer::transform(const QVariant& value, const QString& purpose)
{
    return transform(value, purpose, QVariant());
}

// A contact's name comes before the display name carried in the address itself. The contact lookup
// gets the bare user and domain, while the display name is read from the full address, since the
// bare form no longer has it.
QString DisplayNameTransformer::nameOfAddress(const QString& address)
{
    const QString bare = ContactTransformer::userAndDomain(address);
    if (const auto found
        = core::as<ContactV2Subaccount>(core::Transform::transform(bare, calling::kCtxCoreContactInexact))) {
        const QString name = found->displayName();
        if (!name.isEmpty())
            return name;
    }
    const QString display = textThrough(address, "sipCore.url.displayName");
    if (!display.isEmpty())
        return display;
    return formOf(address);
}

QVariant DisplayNameTransformer::transform(const QVariant& value, const QString& purpose, const QVariant&)
{
    // The parameter hides the static member of the same name, so the member needs its class name
    // here.
    if (purpose != DisplayNameTransformer::purpose)
        return {};
    if (value.typeId() == QMetaType::QString)
        return nameOfAddress(value.toString());
    const core::ObjectRef object = core::objectOf(value);
    if (!object)
        return {};
    // The two typed checks come before the conversation test, which only looks for a property and
    // would accept any object that has it.
    if (const auto item = std::dynamic_pointer_cast<ContactV2Subaccount>(object))
        return nameOfItem(*item);
    if (const auto account = std::dynamic_pointer_cast<accounts::MemberProtocol>(object))
        return account->username();
    if (isConversation(*object))
        return nameOfConversation(*object);
    return {};
}

} // namespace contacts
