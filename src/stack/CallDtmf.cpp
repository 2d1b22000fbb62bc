/*
 * Sends queued DTMF digits as INFO requests and turns received INFOs into listener events. The
 * digits wait in infoDigits, and dtmfInfoTx blocks the queue until a final answer or a failure
 * clears it and calls sendNextDtmfInfo again.
 */
#include "stack/EndpointPrivate.h"

#include "core/Log.h"

namespace stack {

// One INFO at a time: the dialog takes no second request while the first is open.
void Endpoint::Impl::sendNextDtmfInfo(CallSlot& c)
{
    // A sent digit sets dtmfInfoTx and ends the loop; it goes round again only after a failure.
    // With "12" queued, a 1 that cannot be sent is dropped and 2 is tried at once.
    while (!c.infoDigits.isEmpty() && !c.dtmfInfoTx) {
        const QChar digit = c.infoDigits.at(0);
        c.infoDigits.remove(0, 1);
        const QByteArray body = QStringLiteral("Signal=%1\r\nDuration=160\r\n").arg(digit).toUtf8();
        belle_sip_client_transaction_t* tx = nullptr;
        if (sendInDialog(c, "INFO", {}, QStringLiteral("application/dtmf-relay"), body, &tx) == Status::Success)
            c.dtmfInfoTx.reset(tx);
        else
            LOGW("call %d: DTMF %@ by INFO not sent", c.id, QString(digit));
    }
}

void Endpoint::Impl::onInfoResponse(CallSlot& c, const CallResponse& r)
{
    // Only the answer to the DTMF INFO lets the next digit go; other INFOs have their own.
    if (r.code < 200 || r.tx != c.dtmfInfoTx)
        return;
    c.dtmfInfoTx = nullptr;
    sendNextDtmfInfo(c);
}

void Endpoint::Impl::onIncomingInfo(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                                    const IncomingRequest& in)
{
    answer(request, tx, 200);
    const int id = c.id;
    notify([id, type = in.contentType, body = in.body](EndpointListener& l) { l.onCallInfo(id, type, body); });
    if (takeFastUpdate(c, in.contentType, in.body))
        return;
    if (in.contentType.compare(QLatin1String("application/dtmf-relay"), Qt::CaseInsensitive) != 0)
        return;
    // Splitting at the line feed leaves a carriage return that trimmed() removes, so "Signal=5\r"
    // gives 5.
    for (const QString& line : QString::fromUtf8(in.body).split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (!l.startsWith(QLatin1String("Signal"), Qt::CaseInsensitive))
            continue;
        const QString value = l.section(QLatin1Char('='), 1).trimmed();
        // The call is looked up for each digit, so none is reported once it has gone.
        if (value.size() == 1 && QStringLiteral("0123456789*#ABCDabcd").contains(value[0]) && call(id))
            notify([id, digit = value[0].toUpper()](EndpointListener& l) { l.onCallDtmf(id, digit); });
        else
            LOGW("call %d: INFO with a DTMF signal %@ ignored", id, value);
    }
}

} // namespace stack
