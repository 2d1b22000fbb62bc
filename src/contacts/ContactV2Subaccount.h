#pragma once
// One callable item of a contact (a phone number, a SIP address) in an open key-value dictionary;
// also the base of the contact itself, which is its own parent. An item locks through its parent,
// so one lock covers a contact and all its items.
#include "core/Value.h"

#include <QImage>
#include <QObject>
#include <QRecursiveMutex>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace contacts {

class ContactV2;

namespace keys {
inline const QString callItem = QStringLiteral("cv2CI");
inline const QString www = QStringLiteral("cv2www");
inline const QString email = QStringLiteral("cv2@");
inline const QString copiedFrom = QStringLiteral("cv2FP");
inline const QString firstName = QStringLiteral("cv2FN");
inline const QString lastName = QStringLiteral("cv2LN");
inline const QString company = QStringLiteral("cv2cn");
inline const QString defaultIndex = QStringLiteral("saIx");
inline const QString removedItems = QStringLiteral("cv2rs");
} // namespace keys

class ContactV2Subaccount : public QObject, public core::Describable {
    Q_OBJECT
public:
    ContactV2Subaccount() = default;

    // Holds the lock of the item's contact (none when it has no parent or is not thread-safe).
    class Guard {
    public:
        explicit Guard(const ContactV2Subaccount& item);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        std::shared_ptr<ContactV2> keep;
        QRecursiveMutex* mutex = nullptr;
    };

    QVariantMap data() const;
    void setData(const QVariantMap& data);
    QVariant value(const QString& key) const;
    // An invalid value removes the key.
    void setValue(const QString& key, const QVariant& value);

    QUrl uid() const;
    void setUid(const QUrl& uid);

    // The picture of this uid through "avatarMgr.instance" (required).
    QImage avatar() const;
    QImage avatarButNoDefault() const;
    void setAvatar(const QImage& image) const;
    void avatarInvalidate() const;
    std::shared_ptr<ContactV2> parentContact() const { return parentRef.lock(); }
    void setParentContact(const std::shared_ptr<ContactV2>& parent) { parentRef = parent; }

    QString callItem() const { return value(keys::callItem).toString(); }
    void setCallItem(const QString& item) { setValue(keys::callItem, item.isNull() ? QVariant() : item); }
    QString www() const { return value(keys::www).toString(); }
    void setWww(const QString& www) { setValue(keys::www, www.isNull() ? QVariant() : www); }
    QString email() const { return value(keys::email).toString(); }
    void setEmail(const QString& email) { setValue(keys::email, email.isNull() ? QVariant() : email); }
    // The bare number or address; empty for another scheme.
    QString callItemAsGsm() const;
    QString callItemAsSip() const;

    virtual QString firstName() const;
    virtual QString lastName() const;
    virtual QString company() const;
    virtual QString displayName() const;

    // Presence of the item's address as the default account sees it ("presence.mgr"): 6 and the
    // empty text without a default account or a presence service.
    virtual int presenceStatus() const;
    virtual QString presenceStatusText() const;
    virtual void presenceStatus(int* status, QString* text) const;
    virtual bool subscribedToPresence() const;
    virtual void setSubscribedToPresence(bool subscribed) const;

    // Same uid, same data entries (shared values), no parent.
    std::shared_ptr<ContactV2Subaccount> copyItem() const;

    // An item equals another with an equal uid and an equal parent; items without a uid are only
    // equal to themselves, so new, unsaved items never collapse into one.
    virtual bool sameAs(const ContactV2Subaccount& other) const;
    QString description() const override;

    // The lock that guards this object: a contact's own, none for an item.
    virtual QRecursiveMutex* ownLock() const { return nullptr; }

protected:
    mutable QRecursiveMutex fieldsLock; // guards uid reads and writes
    QVariantMap values;
    QUrl itemUid;
    std::weak_ptr<ContactV2> parentRef;

    friend class ContactV2;
};

using SubaccountRef = std::shared_ptr<ContactV2Subaccount>;

// The number a storage put after "://" ("cdb://7" gives 7). The URL keeps a bare number as an
// IPv4 host ("0.0.0.7"), which is read back here too. Nothing for any other host.
std::optional<qint64> idOfUid(const QUrl& uid);

} // namespace contacts
