#pragma once
// A place the accounts are kept between runs. Writers answer false when the write failed (logged
// by the store, with `lastError()` saying what failed); readers never fail loudly.
#include "accounts/Member.h"

#include <QList>
#include <QString>
#include <memory>

namespace accounts {

class MembersSerializerProtocol {
public:
    virtual ~MembersSerializerProtocol() = default;

    virtual bool serializeAccount(const Member& account) = 0;
    virtual bool removeAccount(const Member& account) = 0;
    virtual std::shared_ptr<Member> unserializeAccount(int uid) = 0;
    virtual QList<std::shared_ptr<Member>> unserializeAccounts() = 0;

    virtual bool serializeEnabledUIDs(const QList<int>& uids) = 0;
    virtual QList<int> unserializeEnabledUIDs() = 0;
    // 0: no default account.
    virtual bool serializeDefaultAccountUID(int uid) = 0;
    virtual int unserializeDefaultAccountUID() = 0;

    virtual MemberFactory accountImplementationClass() const = 0;
    virtual void setAccountImplementationClass(MemberFactory factory) = 0;

    // The message of the last failed write, empty when there was none.
    virtual QString lastError() const = 0;
};

} // namespace accounts
