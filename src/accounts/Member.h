#pragma once
#include "accounts/MemberProtocol.h"
#include "core/Value.h"

#include <QObject>
#include <functional>
#include <memory>

namespace accounts {

class Member : public QObject, public MemberProtocol, public core::Describable {
    Q_OBJECT
public:
    // Null when any of the three identity strings is null (empty strings are accepted).
    static std::shared_ptr<Member> create(int uid, const QString& username, const QString& password,
                                          const QString& domain);

    QVariant valueForKey(const QString& key) const override;
    QVariant valueForKeyPath(const QString& path) const override;
    void setValueForKey(const QVariant& value, const QString& key) override;
    void setValueForKeyPath(const QVariant& value, const QString& path) override;

    QVariantMap& dictionary() override { return values; }
    const QVariantMap& dictionary() const override { return values; }

    QString username() const override;
    QString authname() const override;
    QString password() const override;
    QString domain() const override;
    int uid() const override { return uid_; }

    // "%@@%@" of user name and server, as accounts are shown.
    QString displayName() const;
    // "[Member values:%@]" with every secret value replaced by asterisks.
    QString description() const override;

protected:
    // The empty record; records are built through `create` (or a subclass's own factory).
    explicit Member(int uid);
    // Fills the identity and the values of a new record.
    void initWith(const QString& username, const QString& password, const QString& domain);

private:
    int uid_;
    QVariantMap values;
};

// Builds the records a store reads back: the class the store was told to use.
using MemberFactory = std::function<std::shared_ptr<Member>(int uid, const QString& username, const QString& password,
                                                            const QString& domain)>;

} // namespace accounts
