#include "operator/ServerCommands.h"

#include "core/IOLayerImpl.h"
#include "sip/NotifySource.h"
#include "sip/QNSipServerSourceDetector.h"
#include "sip/SipUtils.h"

namespace operator_services {

bool isFromAccountServer(const QVariantMap& context) { return sip::isServerCommandSender(context); }

QVariantMap commandContext(int stackIndex)
{
    return {{QStringLiteral("pj_accId_Str"), stackIndex}, {core::kChainIdKey, sip::kServerCommandChain}};
}

std::optional<QMap<QString, QString>> commandAnswer(const QString& item)
{
    const QMap<QString, QString> pairs = sip::SipUtils::ParseMessage(item);
    if (!sip::SipUtils::isServerCommand(pairs))
        return std::nullopt;
    return pairs;
}

} // namespace operator_services
