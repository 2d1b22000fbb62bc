#pragma once
// The application object: the platform application's delegate. It carries the launch (log sinks,
// edition flags, settings import, published services, boot table, SQL engine, push registration,
// start mode, boot), the two parking END steps, the lifecycle and notification hooks, the
// user-facing errors and the termination.
#include "app/SipEngineHooks.h"
#include "core/Askable.h"
#include "core/Value.h"
#include "platform/ApplicationDelegate.h"
#include "platform/IdleTimerSwitch.h"
#include "platform/PlatformApplication.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <memory>

#include <QWidget>
#include <atomic>

class QTableWidget;
class QTableWidgetItem;

namespace core {
class AppBadgeSetter;
class BootLoader;
} // namespace core

namespace shell {
class RateApp;
}

namespace app {

inline const QString kStartModeNormal = QStringLiteral("normal");
inline const QString kStartModePushCall = QStringLiteral("push-call");

class Application : public QObject, public platform::ApplicationDelegate, public platform::IdleTimerSwitch {
    Q_OBJECT
public:
    // The screen's idle timer, which the call companion switches.
    void setIdleTimerDisabled(bool disabled) override
    {
        platform::PlatformApplication::instance().setIdleTimerDisabled(disabled);
    }
    bool isIdleTimerDisabled() const override
    {
        return platform::PlatformApplication::instance().isIdleTimerDisabled();
    }
    struct Options {
        int logSinkMask = 3; // console and system log; 0 leaves the sinks alone
        int engineStopTimeoutMs = 10000; // termination waits this long for the SIP engine
        int backgroundBootTimeoutMs = 10000;
    };

    Application();
    explicit Application(const Options& options);
    ~Application() override;

    // The launch; always true.
    bool didFinishLaunching(const QVariantMap& launchOptions);

    bool isTolvExpress() const { return false; }
    bool isTolvPBX() const { return false; }
    bool isTargetGenerator() const { return true; }

    QString startMode() const { return startMode_; }
    bool receivePush() const { return receivePush_; }
    QVariantMap preservedLaunchOptions() const { return preservedLaunchOptions_; }
    core::BootLoader* masterBootLoader() const { return masterBootLoader_.get(); }
    // The loader id of each boot-table row number.
    QMap<int, qint64> bootRows() const { return bootRows_; }
    // Waits for the boot's background list; false on time-out. The list's failure is thrown here.
    bool waitForBootBackground(int msecs);

    // Setters the boot table binds; the getters answer empty before the boot bound them.
    void setGuiCustomizer(const QVariant& v) { guiCustomizer_ = core::objectOf(v); }
    void setMainWebApi(const QVariant& v) { mainWebApi_ = core::objectOf(v); }
    void setBadgesManager(const QVariant& v) { badgesManager_ = core::objectOf(v); }
    void setDorvoViews(const QVariant& v) { dorvoViews_ = core::objectOf(v); }
    void setSipManager(const QVariant& v) { sipManager_ = core::objectOf(v); }
    void setAccountsManager(const QVariant& v) { accountsManager_ = core::objectOf(v); }
    void setSipUiConnector(const QVariant& v) { sipUiConnector_ = core::objectOf(v); }
    void setBalanceManager(const QVariant& v) { balanceManager_ = core::objectOf(v); }
    void setCallRatesManager(const QVariant& v) { callRatesManager_ = core::objectOf(v); }
    void setVoicemailManager(const QVariant& v) { voicemailManager_ = core::objectOf(v); }
    // Keeps nothing: the engine's own companion is the one that serves.
    void setBsh(const QVariant&) {}
    core::ObjectRef guiCustomizer() const { return guiCustomizer_; }
    core::ObjectRef mainWebApi() const { return mainWebApi_; }
    core::ObjectRef badgesManager() const { return badgesManager_; }
    core::ObjectRef dorvoViews() const { return dorvoViews_; }
    core::ObjectRef sipManager() const { return sipManager_; }
    core::ObjectRef accountsManager() const { return accountsManager_; }
    core::ObjectRef sipUiConnector() const { return sipUiConnector_; }

    // The boot's parking steps and the lazy start-up.
    Q_INVOKABLE void afterCallToParkingStartupFirst();
    Q_INVOKABLE void afterCallToParkingStartup();
    Q_INVOKABLE void lazyStartupOperations();
    bool lazyStartupPending() const { return lazyTimer.isActive(); }
    void playWelcomeSound();

    // Platform calls.
    void applicationWillEnterForeground() override;
    void applicationDidBecomeActive() override;
    void applicationWillResignActive() override;
    void applicationDidEnterBackground() override;
    void applicationWillTerminate() override;
    void didRegisterForRemoteNotifications(const QByteArray& deviceToken) override;
    void didFailToRegisterForRemoteNotifications(const QString& error) override;
    void didReceiveRemoteNotification(const QVariantMap& payload) override;
    void didReceiveLocalNotification(const platform::LocalNotification& notification) override;
    bool handleOpenURL(const QString&) { return false; }

    // What other subsystems call on the application object.
    void displayError(const QString& text, const QString& title);
    void presentLocalNotificationNow(const platform::LocalNotification& notification);
    void cancelAllLocalNotifications();
    void setBackgroundColor(int red, int green, int blue);
    QWidget* backgroundView() const { return backgroundView_; }
    QString getPath(const QString& folder, const QString& name) const;
    QString resourceDevicePath() const { return resourceDevicePath_; }
    static bool contactIsSip(const QVariant& contact);
    // The grouped-cell look: single, top, middle or bottom cell image by the row's place, and the
    // selected colour.
    void customizeTableViewCell(QTableWidgetItem* cell, QTableWidget* table, int row);
    // The "Back To Calls" button over the window while a call is active.
    void enableBackToCallViewButton(bool enable);
    void backToCallView();
    // The back-to-call view over the window and its button; null until first shown.
    QWidget* backToCallOverlay() const { return backToCallView_; }
    QWidget* backToCallButton() const { return backToCallButton_; }
    // Page 3, then the group chat of the id on the conversations screen.
    void openGroupChat(qint64 chatId);

    // The token as text: "<", ">" and ";" trimmed from both ends, spaces removed.
    static QString tokenText(const QString& description);
    // The platform's description of a token: hexadecimal in groups of eight in angle brackets.
    static QString tokenDescription(const QByteArray& token);
    // What a log line may show of a secret-ish text.
    static QString abbreviated(const QString& text);

    // "$NAME$" replaced by the display name, "<Unknown dialer>" when the build has none.
    static QString withDisplayName(const QString& text);

    void setEngineHooks(std::shared_ptr<SipEngineHooks> hooks);
    SipEngineHooks& engineHooks() const { return *engineHooks_; }
    std::shared_ptr<SipEngineHooks> engineHooksRef() const { return engineHooks_; }

    // The object the boot table binds to (the loader holds it; it holds nothing of the application).
    core::ObjectRef bindTarget() const { return bindTarget_; }

private:
    void initUserDefaults();
    void setupAskable();
    void buildBootSequence();
    void configureSqlEngine();
    // Registered for the life of this object; the name also names the live source in dumps.
    void registerLive(const core::KeyBase& key, std::function<QVariant()> source);
    template <class Key> void registerConst(const Key& key, const QVariant& value)
    {
        core::Askable::registerConstValue(value, key);
        registeredKeys << &key;
    }
    void postAppState(const QString& state, AppStateDelivery delivery);
    void stopEngine();
    // The same that never throws, for the ends of the run.
    bool backgroundBootEnded(int msecs) noexcept;
    // The cell look and the colour editor's background reach this object; undone by the destructor.
    void installScreenHooks();
    void removeScreenHooks();
    QWidget* mainWindow() const;

    Options options;
    std::shared_ptr<SipEngineHooks> engineHooks_;
    core::ObjectRef bindTarget_;
    QList<const core::KeyBase*> registeredKeys;

    QPointer<QWidget> window_;
    QPointer<QWidget> backgroundView_;
    QPointer<QWidget> logInNavCtrl_;
    QPointer<QWidget> backToCallView_;
    QPointer<QWidget> backToCallButton_;
    QString resourceDevicePath_;
    core::ObjectRef mainWebApi_, accountsManager_, sipManager_, sipUiConnector_, balanceManager_, guiCustomizer_,
        badgesManager_, dorvoViews_, callRatesManager_, voicemailManager_;
    std::shared_ptr<core::AppBadgeSetter> appBadgeSetter_;
    QVariantMap preservedLaunchOptions_;
    // Read by the registration check on the engine's thread.
    std::atomic<bool> receivePush_{false};
    QString startMode_;
    std::unique_ptr<core::BootLoader> masterBootLoader_;
    QMap<int, qint64> bootRows_;
    core::ObjectRef netQueue_, commonRepeater_;
    std::shared_ptr<shell::RateApp> rateApp_;
    QTimer lazyTimer;
    bool terminated = false;
};

} // namespace app
