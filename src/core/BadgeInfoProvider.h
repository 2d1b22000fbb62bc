#pragma once
#include <QString>

namespace core {

// A module or screen that knows one badge number.
class BadgeInfoProvider {
public:
    // The provider cannot tell its number now; never stored.
    static constexpr qint64 noValue = -65535;

    virtual ~BadgeInfoProvider() = default;
    virtual QString badgeKey() const = 0;
    virtual qint64 currentBadgeValue() = 0;
    // Empty: the provider belongs to no group.
    virtual QString badgeGroupKey() const { return {}; }
};

} // namespace core
