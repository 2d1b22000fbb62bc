#pragma once
// The accounts on disk: one compact JSON file per account ("<uid>.account", its secrets left
// out), "enabled.account" (array of uids) and "default.account" ([uid], 0 for none) in a folder
// of the Library; each account's secrets are one keychain item of their own.
#include "accounts/MembersSerializerProtocol.h"

#include <QByteArray>
#include <memory>

namespace platform {
class Keychain;
}

namespace accounts {

class FileMembersSerializer : public MembersSerializerProtocol {
public:
    // The sub-folder of the Library (created when missing); secrets in the standard keychain
    // unless another is given.
    explicit FileMembersSerializer(const QString& folderName, std::shared_ptr<platform::Keychain> keychain = nullptr);

    bool serializeAccount(const Member& account) override;
    bool removeAccount(const Member& account) override;
    std::shared_ptr<Member> unserializeAccount(int uid) override;
    QList<std::shared_ptr<Member>> unserializeAccounts() override;
    bool serializeEnabledUIDs(const QList<int>& uids) override;
    QList<int> unserializeEnabledUIDs() override;
    bool serializeDefaultAccountUID(int uid) override;
    int unserializeDefaultAccountUID() override;
    MemberFactory accountImplementationClass() const override { return factory; }
    void setAccountImplementationClass(MemberFactory f) override;
    QString lastError() const override { return lastFailure; }

    QString folder() const { return folderPath; }
    QString accountPath(int uid) const;
    static constexpr const char* keychainService = "accounts";

private:
    platform::Keychain& keychain() const;
    bool writeFile(const QString& path, const QByteArray& data, QString* error) const;
    bool fail(const QString& message);

    QString folderPath;
    std::shared_ptr<platform::Keychain> ownKeychain;
    MemberFactory factory;
    QString lastFailure;
};

} // namespace accounts
