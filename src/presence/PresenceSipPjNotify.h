#pragma once
// Takes presence NOTIFYs outside dialogs (PIDF, or RLMI lists with one PIDF part per member) from
// the engine's packet handler and reads them itself, when "presence.useCustomXMLParser" is on.
// Bodies are read on a worker thread of its own, one after the other, so that the NOTIFYs of an
// account are applied in the order they came.
#include "presence/SipXMLParser.h"
#include "sip/OwnSipPacketHandlerDelegateProto.h"

#include <QStringList>
#include <memory>

namespace core {
class RunLoopingThread;
}

namespace presence {

class PresenceSipPjNotify : public sip::OwnSipPacketHandlerDelegateProto {
public:
    // report: where read presences go (the presence manager in the module).
    explicit PresenceSipPjNotify(SipXMLParser::Report report, SipXMLParser::UserDomain userDomain = {});
    ~PresenceSipPjNotify() override;

    bool checkIfCanProcess(const QString& method, const QByteArray& rawPacket, int pjsipAccId,
                           const QVariantMap& packetDictionary) override;
    bool packetArrived(const QByteArray& rawPacket, const QString& packetType, int pjsipAccId,
                       const QVariantMap& packetDictionary) override;

    // The value of the first line that starts with "name:", up to the line's end, blanks and
    // tabs trimmed; empty when missing.
    static QString searchHeader(const QString& name, const QString& text);
    // The boundary parameter of a multipart Content-Type, quoted or not; empty when missing.
    static QString boundaryOf(const QString& contentType);
    // The XML parts of a multipart body: each piece between delimiters from its "<?xml" on.
    static QStringList parseMultipart(const QString& body, const QString& boundary);
    // The documents of a body: its parts for a multipart type, else the body itself. An empty
    // list when a multipart body has no usable boundary.
    static QStringList documentsOf(const QString& contentType, const QString& body);

    const SipXMLParser& parser() const { return xmlParser; }
    // Waits until the bodies handed over so far were read (for tests and shutdown).
    void drain();

private:
    SipXMLParser xmlParser;
    std::unique_ptr<core::RunLoopingThread> worker;
};

} // namespace presence
