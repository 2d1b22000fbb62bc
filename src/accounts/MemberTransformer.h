#pragma once
// Finds an enabled account: "member.mgr.uid2member" by uid, "member.mgr.url2member" by SIP
// address ("sip:" optional, user name and server matched exactly).
#include "core/Transformer.h"

#include <QObject>

namespace accounts {

class MemberTransformer : public QObject, public core::Transformer {
    Q_OBJECT
public:
    static const QString uid2member;
    static const QString url2member;

    // One shared instance under both purposes.
    static void registerAsTransformer();
    static void unregisterAsTransformer();

    // The account as an object reference, or nothing; another purpose is a programming error.
    QVariant transform(const QVariant& value, const QString& purpose) override;
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) override;
};

} // namespace accounts
