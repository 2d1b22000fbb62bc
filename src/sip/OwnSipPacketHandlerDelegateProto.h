#pragma once
// A module that takes incoming SIP requests before the engine's own handling.
#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace sip {

class OwnSipPacketHandlerDelegateProto {
public:
    virtual ~OwnSipPacketHandlerDelegateProto() = default;
    // Whether the delegate wants the request (method e.g. "NOTIFY").
    virtual bool checkIfCanProcess(const QString& method, const QByteArray& rawPacket, int pjsipAccId,
                                   const QVariantMap& packetDictionary)
        = 0;
    // True when it took the request: the stack answers it 200 and does nothing more with it.
    virtual bool packetArrived(const QByteArray& rawPacket, const QString& packetType, int pjsipAccId,
                               const QVariantMap& packetDictionary)
        = 0;
};

} // namespace sip
