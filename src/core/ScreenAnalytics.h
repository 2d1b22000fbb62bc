#pragma once
// What the screens report to usage analytics ("analytics.mgr"), for folders below the
// application that cannot see its analytics interface. Asked with no default: absent, nothing is
// reported.
#include <QString>

class QObject;

namespace core {

class ScreenAnalytics {
public:
    virtual ~ScreenAnalytics() = default;
    // Reports the screen by its class name.
    virtual void onScreenEnter(const QObject* screen) = 0;
    virtual void onScreenEnterWithName(const QString& name) = 0;
};

} // namespace core
