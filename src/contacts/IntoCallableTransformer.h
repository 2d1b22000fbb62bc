#pragma once
// "callable.intoSip": a contact, a contact's item, a number or address text or a URL made into a
// call object ready to dial; data {"video": true} asks for video, given only when "videoCall" is on.
#include "core/Transformer.h"

#include <QObject>

namespace contacts {

class IntoCallableTransformer : public QObject, public core::Transformer {
    Q_OBJECT
public:
    static inline const QString purpose = QStringLiteral("callable.intoSip");

    static void registerAsTransformer();
    static void unregisterAsTransformer();

    QVariant transform(const QVariant& value, const QString& purpose) override;
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) override;

    // The text a source is dialled by; empty when it gives none.
    static QString callableText(const QVariant& value);
};

} // namespace contacts
