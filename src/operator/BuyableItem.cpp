/*
 * Formats an item's identifier and source as text, leaving out extraInfo.
 */
#include "operator/BuyableItem.h"

namespace operator_services {

QString BuyableItem::description() const
{
    return QStringLiteral("[BuyableItem appleIdentifier:%1 source:%2]").arg(appleIdentifier, source);
}

} // namespace operator_services
