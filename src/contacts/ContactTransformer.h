#pragma once
// Number and address to contact lookups behind the purposes "ctxCore.contact.exact" (the value as
// given), "ctxCore.contact.sipUri" (also its user and host) and "ctxCore.contact.inexact" and
// "ctxCore.contact.careless" (also the raw form of the part before "@"); and "contactCore.callItem.raw",
// a call item without its scheme. Lookups answer the item that carries the call item.
#include "core/Transformer.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace contacts {

class ContactV2ByCallItemFinder;

class ContactTransformer : public QObject, public core::Transformer {
    Q_OBJECT
public:
    static inline const QString exact = QStringLiteral("ctxCore.contact.exact");
    static inline const QString sipUri = QStringLiteral("ctxCore.contact.sipUri");
    static inline const QString inexact = QStringLiteral("ctxCore.contact.inexact");
    static inline const QString careless = QStringLiteral("ctxCore.contact.careless");
    static inline const QString raw = QStringLiteral("contactCore.callItem.raw");
    static const QStringList purposes;

    using FinderSource = std::function<std::shared_ptr<ContactV2ByCallItemFinder>()>;
    explicit ContactTransformer(FinderSource finder);

    static void registerAsTransformer(FinderSource finder);
    static void unregisterAsTransformer();

    QVariant transform(const QVariant& value, const QString& purpose) override;
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) override;

    // "user@host" of an address, through the SIP engine's purpose when it is there.
    static QString userAndDomain(const QString& address);

private:
    FinderSource finderSource;
};

} // namespace contacts
