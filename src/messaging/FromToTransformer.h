#pragma once
// Makes and takes apart party strings: 0x01, a display part, 0x02, a SIP address, 0x03. Every
// writer of one peer's party string goes through here, so that they all write the same text.
#include "core/Transformer.h"

namespace messaging {

inline const QString kFromToEncodeFrom = QStringLiteral("messageCenter.fromTo.encode.from");
inline const QString kFromToEncodeTo = QStringLiteral("messageCenter.fromTo.encode.to");
inline const QString kFromToEncodeAccount = QStringLiteral("messageCenter.fromTo.encode.to_acc");
inline const QString kFromToSipUrl = QStringLiteral("messageCenter.fromTo.sipurl");
inline const QString kFromToDisplayName = QStringLiteral("messageCenter.fromTo.dispName");
inline const QString kFromToUser = QStringLiteral("messageCenter.fromTo.user");
inline const QString kFromToServer = QStringLiteral("messageCenter.fromTo.server");

class FromToTransformer : public core::Transformer {
public:
    static void registerAsTransformer();
    static void unregisterAsTransformer();

    QVariant transform(const QVariant& value, const QString& purpose) override;
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant&) override
    {
        return transform(value, purpose);
    }

    // The party string of an address and display part. A separator character inside either
    // would let a peer forge another party, so they are dropped.
    static QString encode(const QString& address, const QString& displayPart);
    static QString sipUrlOf(const QString& party);
    // The form conversations are matched by: the address without scheme and display name.
    static QString matchKeyOf(const QString& partyOrUrl);
    // The one key of a person across every form their address comes in: the user@host of a
    // party string or address text in lower case, without display name, scheme, port, parameters
    // or headers; a telephone number's user part keeps only its digits, '+', '*' and '#'. Stored
    // with each message, so that one conversation per person is an equality.
    static QString peerKeyOf(const QString& partyOrUrl);
    // The own party string of an account object (the default account when empty).
    static QString ownPartyOf(const QVariant& account);
    static QString withoutSeparators(QString text);
};

} // namespace messaging
