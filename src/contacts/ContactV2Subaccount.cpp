/*
 * Keeps the values and the uid of one contact item, each under its own lock. Dictionary access
 * goes through Guard, which takes the parent contact's lock, while the uid is covered by the
 * item's fieldsLock. Names are read from the parent, and pictures come from the avatars manager by
 * uid. idOfUid() turns a uid back into the number in its host part.
 */
#include "contacts/ContactV2Subaccount.h"

#include "contacts/AvatarsManager.h"
#include "contacts/ContactV2.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "core/Format.h"

namespace contacts {

// The strong reference in keep holds the contact, and with it the mutex, alive until the
// destructor body has unlocked it. The mutex is recursive, so a thread that already holds the
// contact's lock can still call data() or value().
ContactV2Subaccount::Guard::Guard(const ContactV2Subaccount& item)
    : keep(item.parentContact())
{
    if (keep)
        mutex = keep->ownLock();
    if (mutex)
        mutex->lock();
}

ContactV2Subaccount::Guard::~Guard()
{
    if (mutex)
        mutex->unlock();
}

QVariantMap ContactV2Subaccount::data() const
{
    Guard guard(*this);
    return values;
}

void ContactV2Subaccount::setData(const QVariantMap& data)
{
    Guard guard(*this);
    values = data;
}

QVariant ContactV2Subaccount::value(const QString& key) const
{
    Guard guard(*this);
    return values.value(key);
}

void ContactV2Subaccount::setValue(const QString& key, const QVariant& value)
{
    Guard guard(*this);
    if (value.isValid())
        values.insert(key, value);
    else
        values.remove(key);
}

QUrl ContactV2Subaccount::uid() const
{
    QMutexLocker guard(&fieldsLock);
    return itemUid;
}

void ContactV2Subaccount::setUid(const QUrl& uid)
{
    QMutexLocker guard(&fieldsLock);
    itemUid = uid;
}

namespace {
// Cuts four characters, a three-letter scheme and its separator: "gsm:123" gives "123". With
// nothing after them, as in "gsm:", or with another scheme the result is a null string.
QString bareOf(const QString& item, const QLatin1String scheme)
{
    if (item.size() <= 4 || !item.startsWith(scheme))
        return {};
    return item.mid(4);
}
} // namespace

QString ContactV2Subaccount::callItemAsGsm() const { return bareOf(callItem(), QLatin1String("gsm")); }
QString ContactV2Subaccount::callItemAsSip() const { return bareOf(callItem(), QLatin1String("sip")); }

// A contact is its own parent, so its class has to override this and the three getters below;
// otherwise the call would come back here without end.
QString ContactV2Subaccount::firstName() const
{
    const auto parent = parentContact();
    return parent ? parent->firstName() : QString();
}

QString ContactV2Subaccount::lastName() const
{
    const auto parent = parentContact();
    return parent ? parent->lastName() : QString();
}

QString ContactV2Subaccount::company() const
{
    const auto parent = parentContact();
    return parent ? parent->company() : QString();
}

QString ContactV2Subaccount::displayName() const
{
    const auto parent = parentContact();
    return parent ? parent->displayName() : QString();
}

SubaccountRef ContactV2Subaccount::copyItem() const
{
    auto copy = std::make_shared<ContactV2Subaccount>();
    copy->setUid(uid());
    // The copy has no parent and no other thread knows it yet, so its values are written without a
    // lock.
    copy->values = data();
    return copy;
}

bool ContactV2Subaccount::sameAs(const ContactV2Subaccount& other) const
{
    if (this == &other)
        return true;
    const QUrl mine = uid();
    if (mine.isEmpty() || mine != other.uid())
        return false;
    const auto a = parentContact();
    const auto b = other.parentContact();
    // Two parentless items with equal uids are equal; one with a parent and one without are not.
    if (!a || !b)
        return a == b;
    return a == b || a->sameAs(*b);
}

QString ContactV2Subaccount::description() const
{
    return core::format("[ContactV2Subaccount uid:%@, data:%@]", uid().toString(), QVariant(data()));
}

std::optional<qint64> idOfUid(const QUrl& uid)
{
    const QString host = uid.host();
    bool ok = false;
    const qint64 plain = host.toLongLong(&ok);
    if (ok)
        return plain;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    qint64 value = 0;
    for (const QString& part : parts) {
        const int octet = part.toInt(&ok);
        if (!ok || octet < 0 || octet > 255)
            return std::nullopt;
        value = value * 256 + octet;
    }
    return value;
}

static std::shared_ptr<AvatarsManager> avatarsManager() { return core::Askable::require(contacts::kAvatarMgrInstance); }

QImage ContactV2Subaccount::avatar() const
{
    const auto manager = avatarsManager();
    return manager ? manager->avatarForId(uid(), true) : QImage();
}

QImage ContactV2Subaccount::avatarButNoDefault() const
{
    const auto manager = avatarsManager();
    return manager ? manager->avatarForId(uid(), false) : QImage();
}

void ContactV2Subaccount::setAvatar(const QImage& image) const
{
    if (const auto manager = avatarsManager())
        manager->setAvatar(image, uid());
}

void ContactV2Subaccount::avatarInvalidate() const
{
    if (const auto manager = avatarsManager())
        manager->invalidateAvatarForUid(uid());
}

} // namespace contacts
