/*
 * Keeps the badge number in one never-deleted object and stores it before announcing it.
 */
#include "platform/AppBadge.h"

namespace platform {

AppBadge& AppBadge::instance()
{
    static AppBadge* badge = new AppBadge;
    return *badge;
}

void AppBadge::setNumber(qint64 number)
{
    value = number;
    emit numberSet(number);
}

} // namespace platform
