// The presence operations of contacts and their items, over the presence service of the default
// account.
#include "accounts/Keys.h"
#include "accounts/MemberProtocol.h"
#include "contacts/ContactPresenceSource.h"
#include "contacts/ContactTransformer.h"
#include "contacts/ContactV2.h"
#include "contacts/ContactV2ByCallItemFinder.h"
#include "contacts/PresenceText.h"
#include "core/Askable.h"
#include "core/Keys.h"
#include "core/Log.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace contacts {

namespace {

// Answered when there is no account, service or item to ask.
constexpr int kNoStatus = 6;

std::shared_ptr<accounts::MemberProtocol> defaultAccount()
{
    return core::Askable::askFor<accounts::MemberProtocol>(accounts::kAccountsAccountsDef);
}

std::shared_ptr<ContactPresenceSource> presenceService()
{
    return core::Askable::askFor<ContactPresenceSource>(core::kPresenceMgr);
}

QString rawAddressOf(const ContactV2Subaccount& item) { return ContactV2ByCallItemFinder::rawForm(item.callItem()); }

} // namespace

bool presenceTextsAreJson() { return true; }

// The text {"text":"Busy"} shows as "Busy", and a plain Busy, which is not JSON, comes back
// unchanged. An object without a "text" string shows as empty.
QString shownPresenceText(const QString& text)
{
    if (!presenceTextsAreJson() || text.isEmpty())
        return text;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return text;
    return document.object().value(QStringLiteral("text")).toString();
}

// Either pointer may be null when the caller wants only the other value. Both results start from
// defaults, so without an account or service the caller still gets kNoStatus and an empty text.
void ContactV2Subaccount::presenceStatus(int* status, QString* text) const
{
    int found = kNoStatus;
    QString note;
    const auto account = defaultAccount();
    const auto service = account ? presenceService() : nullptr;
    if (service)
        service->obtainStatus(&found, &note, rawAddressOf(*this), account.get());
    if (status)
        *status = found;
    if (text)
        *text = shownPresenceText(note);
}

int ContactV2Subaccount::presenceStatus() const
{
    int status = kNoStatus;
    presenceStatus(&status, nullptr);
    return status;
}

QString ContactV2Subaccount::presenceStatusText() const
{
    QString text;
    presenceStatus(nullptr, &text);
    return text;
}

bool ContactV2Subaccount::subscribedToPresence() const
{
    const auto account = defaultAccount();
    const auto service = account ? presenceService() : nullptr;
    if (!service)
        return false;
    // The address is cut down to user and domain before it is compared with the "watched" list. An
    // empty result counts as not subscribed.
    const QString address = ContactTransformer::userAndDomain(rawAddressOf(*this));
    const QVariant watched = service->subscriptionsFor(account.get()).value(QStringLiteral("watched"));
    return !address.isEmpty() && watched.toStringList().contains(address);
}

void ContactV2Subaccount::setSubscribedToPresence(bool subscribed) const
{
    const auto account = defaultAccount();
    const auto service = account ? presenceService() : nullptr;
    // The request is dropped after logging, not kept for when an account appears.
    if (!service) {
        LOGW("No default account or presence service to watch %@", callItem());
        return;
    }
    if (subscribed)
        service->requestSubscription(rawAddressOf(*this), account.get());
    else
        service->resignSubscription(rawAddressOf(*this), account.get());
}

namespace {
// The item at the contact's default index; none when the index is past the items.
SubaccountRef defaultItemOf(const ContactV2& contact)
{
    // The index is checked against this local copy, so the access stays in range even if the
    // contact's items change meanwhile. With two items, an index of 2 or -1 gives none.
    const QList<SubaccountRef> items = contact.subAccounts();
    const qint64 index = contact.defaultSubAccIndex();
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}
} // namespace

int ContactV2::presenceStatus() const
{
    const auto item = defaultItemOf(*this);
    return item ? item->presenceStatus() : kNoStatus;
}

QString ContactV2::presenceStatusText() const
{
    const auto item = defaultItemOf(*this);
    return item ? item->presenceStatusText() : QString();
}

// This can answer for a different item than the single-value forms. If the default item at index 0
// has no SIP address and the item at index 1 has one, presenceStatus() asks item 0 and this asks
// item 1. The default item is used only when no item has a SIP address.
void ContactV2::presenceStatus(int* status, QString* text) const
{
    SubaccountRef chosen;
    for (const auto& item : subAccounts())
        if (!item->callItemAsSip().isEmpty()) {
            chosen = item;
            break;
        }
    if (!chosen)
        chosen = defaultItemOf(*this);
    if (chosen) {
        chosen->presenceStatus(status, text);
        return;
    }
    // Without any item to ask, the outputs are still written, so callers need not preset them.
    if (status)
        *status = kNoStatus;
    if (text)
        *text = QString();
}

bool ContactV2::subscribedToPresence() const
{
    const auto item = defaultItemOf(*this);
    return item && item->subscribedToPresence();
}

// Only the default item is subscribed or resigned, the same one subscribedToPresence reads.
// Without a default item the call does nothing and logs nothing.
void ContactV2::setSubscribedToPresence(bool subscribed) const
{
    if (const auto item = defaultItemOf(*this))
        item->setSubscribedToPresence(subscribed);
}

} // namespace contacts
