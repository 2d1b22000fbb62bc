#pragma once
// What followers of the accounts (the SIP engine, presence, balance, screens) are told, always
// synchronously on the thread of the change, in registration order.
#include <QVariantMap>
#include <memory>

namespace accounts {

class Member;

class MembersManagerDelegateProtocol {
public:
    virtual ~MembersManagerDelegateProtocol() = default;

    virtual void addAccount(const std::shared_ptr<Member>& account) { (void)account; }
    virtual void removeAccountWithUID(int uid) { (void)uid; }
    virtual void accountReloadedWithUID(int uid) { (void)uid; }
    virtual void accountEnabledChanged(int uid, bool enabled)
    {
        (void)uid;
        (void)enabled;
    }
    virtual std::shared_ptr<Member> defaultAccount() const { return nullptr; }
    virtual void setDefaultAccount(const std::shared_ptr<Member>& account) { (void)account; }
};

// Followers that keep an account's own values dictionary (the SIP engine) get it on a change
// instead of the uid alone.
class MembersManagerDataDelegateProtocol {
public:
    virtual ~MembersManagerDataDelegateProtocol() = default;
    virtual void accountReloadedWithUIDData(int uid, QVariantMap& data) = 0;
};

} // namespace accounts
