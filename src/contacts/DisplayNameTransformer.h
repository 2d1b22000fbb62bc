#pragma once
// "common.displayName": whatever names a party (a conversation, a contact or one of its items, an
// account, a SIP address or number) to the text a screen shows for it.
#include "core/Transformer.h"

#include <QObject>

namespace contacts {

class DisplayNameTransformer : public QObject, public core::Transformer {
    Q_OBJECT
public:
    static inline const QString purpose = QStringLiteral("common.displayName");

    static void registerAsTransformer();
    static void unregisterAsTransformer();

    QVariant transform(const QVariant& value, const QString& purpose) override;
    // The data is not used.
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) override;

    // The name of a SIP address or number string.
    static QString nameOfAddress(const QString& address);
};

} // namespace contacts
