#pragma once
// Takes unsolicited message-summary NOTIFYs (the packet handler offers only those from the
// account's server) and hands their counts of new and old voice messages on, for the account
// the request came for. Stateless; runs on the stack's thread.
#include "sip/OwnSipPacketHandlerDelegateProto.h"

#include <functional>

namespace voicemail {

inline const QString kMwiNewMessages = QStringLiteral("kMwiNewMessages");
inline const QString kMwiOldMessages = QStringLiteral("kMwiOldMessages");

struct MwiCounts {
    int newMessages = 0;
    int oldMessages = 0;
    bool operator==(const MwiCounts&) const = default;
};

class VoicemailMWINotify : public sip::OwnSipPacketHandlerDelegateProto {
public:
    using Store = std::function<void(int stackIndex, MwiCounts counts)>;
    explicit VoicemailMWINotify(Store store);

    bool checkIfCanProcess(const QString& method, const QByteArray& rawPacket, int pjsipAccId,
                           const QVariantMap& packetDictionary) override;
    bool packetArrived(const QByteArray& rawPacket, const QString& packetType, int pjsipAccId,
                       const QVariantMap& packetDictionary) override;

    // The text after "NAME:" up to the next line feed; nothing when that is empty or absent.
    static QString searchHeader(const QString& name, const QString& headers);
    // Only the body counts: a header line of the request cannot fake the summary.
    static MwiCounts countsOf(const QString& body);

private:
    Store store;
};

} // namespace voicemail
