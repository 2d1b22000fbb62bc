#pragma once
// Account uids, stack account indexes and the engine's SipAccount objects into one another, by
// purpose: "sipCore.uid.pjindex", "sipCore.pjindex.uid", "sipCore.uid.subpjindex",
// "sipCore.uid.sipAccount", "sipCore.pjindex.sipAccount". Reads the running engine's table.
#include "core/Transformer.h"

#include <QObject>

namespace sip {

class SipAccountIdTransformer : public QObject, public core::Transformer {
public:
    static const QStringList purposes;

    static void registerAsTransformer();
    static void unregisterAsTransformer();

    // The value is a number (uid or stack index); data, when given, a SipAccount. Anything else,
    // and any other purpose, gives -1 (logged).
    QVariant transform(const QVariant& value, const QString& purpose) override;
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) override;
};

} // namespace sip
