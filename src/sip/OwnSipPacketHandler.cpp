/*
 * Filters out-of-dialog requests and offers what passes to the registered delegates until one
 * takes it. The endpoint calls in through the request hook set by setupHandler, and processPacket
 * then checks the account, the origin of a NOTIFY and the sender of a voicemail count before a
 * delegate sees anything. The result true ends the request's way here; false leaves it to the
 * engine. Delegates are held weakly, so their owners must keep them alive.
 */
#include "sip/OwnSipPacketHandler.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "sip/NotifySource.h"
#include "sip/SipAccountTable.h"

namespace sip {

OwnSipPacketHandler& OwnSipPacketHandler::instance()
{
    static OwnSipPacketHandler handler;
    return handler;
}

bool OwnSipPacketHandler::setupHandler(stack::Endpoint& endpoint)
{
    endpoint.addRequestHook(this);
    LOGI("OwnSipPacketHandler registered.");
    return true;
}

void OwnSipPacketHandler::addDelegate(const std::shared_ptr<OwnSipPacketHandlerDelegateProto>& delegate)
{
    if (!delegate)
        core::ProgrammingError::raise(QStringLiteral("delegate not confirm to protocol"));
    std::lock_guard guard(delegatesLock);
    delegates.add(delegate);
}

void OwnSipPacketHandler::removeDelegate(const std::shared_ptr<OwnSipPacketHandlerDelegateProto>& delegate)
{
    std::lock_guard guard(delegatesLock);
    delegates.remove(delegate);
}

QVariantMap OwnSipPacketHandler::packetDictionary(const QByteArray& rawPacket)
{
    const QList<QByteArray> lines = rawPacket.split('\n');
    QStringList header, body;
    bool inBody = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!inBody && line.isEmpty()) {
            inBody = true;
            continue;
        }
        if (inBody) {
            if (!line.isEmpty())
                body << QString::fromUtf8(line);
        } else if (i > 0) {
            header << QString::fromUtf8(line);
        }
    }
    return {{QStringLiteral("header"), header.join(QStringLiteral("\r\n"))},
            {QStringLiteral("body"), body.join(QStringLiteral("\r\n"))}};
}

bool OwnSipPacketHandler::processPacket(const stack::IncomingRequest& request)
{
    // The lock is recursive, so a delegate may add or remove delegates from inside its callback;
    // the loop below runs over the snapshot and is not disturbed by that.
    std::lock_guard guard(delegatesLock);
    const auto offered = delegates.snapshot();
    if (offered.empty())
        return false;
    if (request.account < 0) {
        LOGI("%@ %@ is for no account of ours: not offered", request.method, request.callId);
        return false;
    }
    // A NOTIFY changes what the user is shown (voicemail, presence): only the account's server
    // may send one outside a subscription, and a voicemail count only its voicemail server.
    if (request.method == QLatin1String("NOTIFY") && !request.fromAccountServer) {
        LOGW("NOTIFY %@ from %@ (sent from %@) is not from the server of account %d: not offered", request.callId,
             request.from, request.source, request.account);
        return false;
    }
    // The content type is matched as a part of the header value, so parameters after it do not
    // hide a message summary from this check.
    if (request.method == QLatin1String("NOTIFY")
        && request.contentType.contains(QLatin1String("application/simple-message-summary"), Qt::CaseInsensitive)
        && !isFromVoicemailServer(request, SipAccountTable::engineTable())) {
        LOGW("message summary %@ from %@ is not asserted as the voicemail server of account %d: not offered",
             request.callId, request.from, request.account);
        return false;
    }
    for (const auto& delegate : offered) {
        if (!delegate->checkIfCanProcess(request.method, request.raw, request.account, packetDictionary(request.raw)))
            continue;
        // Wanting a request is not yet taking it: when packetArrived returns false, the next
        // delegate is still asked.
        if (delegate->packetArrived(request.raw, request.method, request.account, packetDictionary(request.raw))) {
            LOGI("%@ %@ taken by a packet handler delegate", request.method, request.callId);
            return true;
        }
    }
    return false;
}

} // namespace sip
