#include "operator/ServerCommands.h"

#include "core/IOLayerImpl.h"
#include "sip/NotifySource.h"
#include "sip/QNSipServerSourceDetector.h"
#include "sip/SipAccountTable.h"
#include "sip/SipUtils.h"

namespace operator_services {

bool isFromAccountServer(const QVariantMap& context)
{
    bool ok = false;
    const int account = context.value(QStringLiteral("pj_accId")).toInt(&ok);
    const sip::SipAccountTable* table = sip::SipAccountTable::engineTable();
    const auto settings = ok && table ? table->getSetsForAccIndex(account) : std::nullopt;
    return settings && sip::isAccountServerAddress(context.value(QStringLiteral("from")).toString(), *settings);
}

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
