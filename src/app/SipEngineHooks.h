#pragma once
// What the application asks of the SIP engine and its event hub: application-state posts, the
// notification sound and the termination steps. This base does nothing; the application uses
// EngineHooks, which calls the running engine.
#include <QString>

class QObject;

namespace app {

inline const QString kInfoCenterCategoryAppEvents = QStringLiteral("InfoCenterCategoryAppEvents");
inline const QString kAppWillEnterForeground = QStringLiteral("AppWillEnterForeground");
inline const QString kAppIsActive = QStringLiteral("AppIsActive");
inline const QString kAppWillResignActive = QStringLiteral("AppWillResignActive");
inline const QString kAppIsInBackground = QStringLiteral("AppIsInBackground");
inline const QString kAppDidFinishLaunching = QStringLiteral("AppDidFinishLaunching");
inline const QString kAppDidFinishPlayingWelcomeSound = QStringLiteral("AppDidFinishPlayingWelcomeSound");

enum class AppStateDelivery {
    CoreThread, // every listener of the category, later, on "SipCoreThread"
    CompanionOnly // at once, on the posting thread, to the engine's audio companion only
};

class SipEngineHooks {
public:
    virtual ~SipEngineHooks() = default;

    virtual void postAppState(const QString& state, const QString& category, AppStateDelivery delivery)
    {
        (void)state, (void)category, (void)delivery;
    }
    // The engine's sound helper: the sound file to use for `name`.
    virtual QString soundName(const QString& name, bool longer)
    {
        (void)longer;
        return name;
    }
    virtual bool isSilenceModeOn() { return false; }

    // Termination, in this order.
    virtual void unregisterSipAccountIdTransformer() {}
    virtual void setIsShutingdown(bool shuttingDown) { (void)shuttingDown; }
    // An object living on "SipCoreThread", where stop() runs; null when no engine thread exists.
    virtual QObject* sipCoreThreadContext() { return nullptr; }
    virtual void stop() {}
    virtual void unregisterNumberTransformer() {}
    virtual void closeLogEngine() {}
};

} // namespace app
