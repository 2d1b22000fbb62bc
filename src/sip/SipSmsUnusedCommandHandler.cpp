/*
 * Claims an incoming text that still carries the server-command marker, so it goes no further; the
 * match is case-sensitive, and other texts pass on.
 */
#include "sip/SipSmsUnusedCommandHandler.h"

#include "core/Log.h"

namespace sip {

bool SipSmsUnusedCommandHandler::processIn(const QString& item, QVariantMap& context, core::IOLayer&)
{
    if (!item.contains(QLatin1String("RIZIDEZ_COMMAND"), Qt::CaseSensitive))
        return false;
    LOGI("server command from %@ taken by nobody, kept from the chat", context.value(QStringLiteral("from")));
    return true;
}

} // namespace sip
