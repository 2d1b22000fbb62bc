/*
 * Holds the interface through which the app reports usage, with the strings that name sources, app
 * events and resources. The proxy and the trackers in its list share this interface, so a caller
 * need not know which of them it holds. The screen calls are inherited from core::ScreenAnalytics.
 */
#pragma once
#include "core/ScreenAnalytics.h"

#include <QString>

// A forward declaration is enough, since buttons are only passed by pointer here.
class QObject;

namespace app {

inline const QString kAMSource = QStringLiteral("Source");
inline const QString kAMSourceContacts = QStringLiteral("Contacts");
inline const QString kAMSourceSipContacts = QStringLiteral("SipContacts");
inline const QString kAMSourceMessages = QStringLiteral("Messages");
inline const QString kAMSourceVoicemails = QStringLiteral("Voicemails");
inline const QString kAMSourceRecentCalls = QStringLiteral("RecentCalls");
inline const QString kAMAppEvent = QStringLiteral("AppEvent");
inline const QString kAMAppEventInForegroundTime = QStringLiteral("InForegroundTime");
inline const QString kAMAppEventInBackgroundTime = QStringLiteral("InBackgroundTime");
inline const QString kAMResourceLoadTime = QStringLiteral("Resource");

// Usage reporting; "analytics.mgr" holds the proxy that forwards to the enabled trackers.
class AnalyticsManagerProtocol : public core::ScreenAnalytics {
public:
    virtual ~AnalyticsManagerProtocol() = default;
    virtual void onEnterBackground() = 0;
    virtual void onEnterForeground() = 0;
    virtual void setLoadTime(double seconds, const QString& resource) = 0;
    virtual void onButtonPressed(const QObject* button) = 0;
    virtual void setSource(const QString& source, qint64 count) = 0;
    virtual void onSocialNetwork(const QString& network, const QString& action) = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    // In seconds. The proxy answers 0.0 when it has no enabled tracker to ask.
    virtual double dispatchInterval() const = 0;
    virtual void setDispatchInterval(double seconds) = 0;
};

} // namespace app
