/*
 * An interface of life-cycle and notification callbacks with empty default bodies. A subclass
 * overrides just those it needs, and a caller can call each one without checking whether it is
 * implemented.
 */
#pragma once
#include "platform/LocalNotification.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace platform {

// What the platform tells the application about its life; every member is optional.
class ApplicationDelegate {
public:
    // Virtual, so deleting an implementation through this type runs its own destructor.
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillEnterForeground() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillTerminate() {}
    virtual void didRegisterForRemoteNotifications(const QByteArray& deviceToken) { (void)deviceToken; }
    virtual void didFailToRegisterForRemoteNotifications(const QString& error) { (void)error; }
    virtual void didReceiveRemoteNotification(const QVariantMap& payload) { (void)payload; }
    virtual void didReceiveLocalNotification(const LocalNotification& notification) { (void)notification; }
};

} // namespace platform
