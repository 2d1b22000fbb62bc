#pragma once
// Offers the stack's out-of-dialog requests to modules outside the engine (presence, voicemail)
// before the engine sees them. One for the process; each stack start adds it to the new endpoint.
#include "core/WeakList.h"
#include "sip/OwnSipPacketHandlerDelegateProto.h"
#include "stack/Endpoint.h"

#include <memory>
#include <mutex>

namespace sip {

class OwnSipPacketHandler : public stack::RequestHook {
public:
    static OwnSipPacketHandler& instance();

    // Adds the handler to the endpoint's request hooks (once per endpoint).
    bool setupHandler(stack::Endpoint& endpoint);

    // Not owned: a delegate removes itself before it goes. A null delegate is a programming error.
    void addDelegate(const std::shared_ptr<OwnSipPacketHandlerDelegateProto>& delegate);
    void removeDelegate(const std::shared_ptr<OwnSipPacketHandlerDelegateProto>& delegate);

    // On the stack's thread: true when a delegate took the request. Requests for no account of
    // ours, and NOTIFYs that do not come from the account's server, are not offered.
    bool processPacket(const stack::IncomingRequest& request);
    bool takeRequest(const stack::IncomingRequest& request) override { return processPacket(request); }

    // "header": the header lines without the request line; "body": the body's non-empty lines;
    // both joined with CR LF.
    static QVariantMap packetDictionary(const QByteArray& rawPacket);

private:
    OwnSipPacketHandler() = default;

    // Held while the delegates run: add and remove from other threads wait for the request.
    std::recursive_mutex delegatesLock;
    core::WeakList<OwnSipPacketHandlerDelegateProto> delegates;
};

} // namespace sip
