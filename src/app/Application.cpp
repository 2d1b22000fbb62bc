/*
 * Carries the application from launch to termination. didFinishLaunching() publishes services in
 * the Askable registry, builds the boot table and boots; the boot then binds managers into this
 * object, and the live registry sources read them from its members. Two parking steps queue the
 * later interface work and start the lazy timer. Lifecycle and push calls are passed on to the
 * engine hooks or to services looked up in the registry at the time of the call. Termination and
 * the destructor both wait for the background boot list before taking things down.
 */
#include "app/Application.h"
#include "shell/CustomToolBarViewController.h"
#include "shell/RateApp.h"
#include "shell/ResourceManager.h"

#include "app/AnalyticsModule.h"
#include "app/AppBuildInfo.h"
#include "app/BootTable.h"
#include "app/EngineHooks.h"
#include "app/Keys.h"
#include "app/Localized.h"
#include "app/ModelFields.h"
#include "app/NeighbourServices.h"
#include "app/SettingsStartUp.h"
#include "app/ShellNavigation.h"
#include "connectivity/Keys.h"
#include "connectivity/PushNotificationsService.h"
#include "contacts/Keys.h"
#include "core/AppBadgeSetter.h"
#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/BootLoader.h"
#include "core/DeviceIdentity.h"
#include "core/Format.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/LogSinkSetup.h"
#include "core/NotificationCenter.h"
#include "core/Repeater.h"
#include "core/Utils.h"
#include "media/Keys.h"
#include "messaging/Keys.h"
#include "platform/AppBadge.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/PlatformApplication.h"
#include "platform/UserDefaults.h"
#include "shell/Keys.h"
#include "sip/Keys.h"
#include "sip/ReachabilityService.h"
#include "sip/SIP.h"
#include "webapi/Keys.h"
#include "webapi/WebAPIBuildInfo.h"
#include "widgets/Keys.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <sqlite3.h>

namespace app {

namespace {

constexpr int kRemoteNotificationTypes = 7; // badge 1, sound 2, alert 4
constexpr int kLazyStartupDelayMs = 3000;

QVariant boolValue(bool value) { return QVariant(value); }

// The value at a dotted key path of nested dictionaries; invalid when a level is missing.
QVariant valueForKeyPath(const QVariantMap& map, const QString& path)
{
    // For "aps.alert.loc-key" the walk goes from the payload to "aps", then "alert", then
    // "loc-key". If "alert" is plain text instead of a dictionary, the type check stops at the
    // last step and the caller reads an empty string. A key that itself contains a dot cannot be
    // reached.
    QVariant value = map;
    for (const QString& key : path.split(QLatin1Char('.'))) {
        if (value.typeId() != QMetaType::QVariantMap)
            return {};
        value = value.toMap().value(key);
    }
    return value;
}

} // namespace

Application::Application()
    : Application(Options{})
{
}

Application::Application(const Options& opts)
    : options(opts)
    , engineHooks_(std::make_shared<EngineHooks>())
    , bindTarget_(std::make_shared<QObject>())
{
    bindTarget_->setObjectName(QStringLiteral("Application"));
    lazyTimer.setSingleShot(true);
    connect(&lazyTimer, &QTimer::timeout, this, &Application::lazyStartupOperations);
    LOGI("APPLICATION INIT done");
}

Application::~Application()
{
    // The live sources call into this object: they go before it does.
    backgroundBootEnded(options.backgroundBootTimeoutMs);
    // The live sources capture this object, so leaving one registered would let a later lookup
    // call into freed memory.
    for (const core::KeyBase* key : std::as_const(registeredKeys))
        core::Askable::unregisterKey(*key);
    auto& platformApp = platform::PlatformApplication::instance();
    // Another delegate may have been set since; only our own registration is cleared.
    if (platformApp.delegate() == this)
        platformApp.setDelegate(nullptr);
    removeScreenHooks();
    // These are QPointers: a widget already deleted along with its window reads as null, and
    // deleting null does nothing.
    delete backToCallView_.data();
    delete backgroundView_.data();
}

void Application::setEngineHooks(std::shared_ptr<SipEngineHooks> hooks)
{
    // A null argument installs fresh default hooks, so the pointer is never empty and
    // engineHooks() can dereference it without a check.
    engineHooks_ = hooks ? std::move(hooks) : std::make_shared<EngineHooks>();
}

void Application::registerLive(const core::KeyBase& key, std::function<QVariant()> source)
{
    core::Askable::registerAsDirectSource(this, key.text(), std::move(source), key);
    // Only the address is kept, and the destructor reads it again. The key must therefore outlive
    // this object; a temporary would leave a dangling pointer.
    registeredKeys << &key;
}

// The order matters. Services are registered and the boot table is filled before boot() runs, and
// the start mode and push flag are settled before it too, because the boot is given the one and
// may ask for the other. A group chat from a push is opened only after the boot.
bool Application::didFinishLaunching(const QVariantMap& launchOptions)
{
    if (options.logSinkMask)
        core::LogSinkSetup::setupLogger(options.logSinkMask);
    initUserDefaults();
    installScreenHooks();
    setupAskable();
    buildBootSequence();
    // The desktop has no orientation notifications or remote-control events to begin.
    configureSqlEngine();
    resourceDevicePath_ = deviceGroupForResources();
    preservedLaunchOptions_ = launchOptions;
    platform::PlatformApplication::instance().registerForRemoteNotifications(kRemoteNotificationTypes);
    // Queued, so it runs from the event loop after the code now running has returned, not in the
    // middle of the launch.
    QMetaObject::invokeMethod(this, &Application::playWelcomeSound, Qt::QueuedConnection);

    const QVariantMap push = launchOptions.value(QStringLiteral("remoteNotification")).toMap();
    const QString locKey = valueForKeyPath(push, QStringLiteral("aps.alert.loc-key")).toString();
    // Only the exact key "ic" selects the push-call mode. A launch without a push gives an empty
    // key and so the normal mode.
    receivePush_ = locKey == QLatin1String("ic");
    startMode_ = receivePush_ ? kStartModePushCall : kStartModeNormal;
    registerLive(connectivity::kApplicationReceivePush, [this] { return boolValue(receivePush_); });
    // Once the pushed call is over, the accounts of this process may register.
    core::NotificationCenter::defaultCenter().addObserver(connectivity::kPushCallHandledNotification, this,
                                                          [this](const core::Notification&) {
                                                              // exchange() clears the flag and returns its old
                                                              // value in one atomic step, so a repeated
                                                              // notification neither changes anything nor logs
                                                              // again.
                                                              if (receivePush_.exchange(false))
                                                                  LOGI("Push call handled: accounts register again");
                                                          });
    // The selector looks the top bar up at each call and captures nothing, so it does not depend
    // on this object's lifetime. With no top bar registered it does nothing.
    connectivity::PushNotificationsService::setPageSelector([](const QString& page) {
        if (const auto topBar = core::Askable::askFor<shell::CustomToolBarViewController>(widgets::kDorvoViewsTopBar))
            topBar->selectPageByName(page);
    });

    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(QStringLiteral("kCFBundleShortVersionString"), platform::Bundle::shortVersion());
    defaults.setObject(QStringLiteral("kCFBundleVersionString"), platform::Bundle::buildVersion());

    LOGI("Booting in mode %@", startMode_);
    masterBootLoader_->boot(startMode_);

    // A key that starts with "gc_" marks a group-chat push. Its "gid" must convert to a whole
    // number: "42" opens chat 42, while "abc" or a missing value is logged and the launch goes on.
    if (locKey.startsWith(QLatin1String("gc_"))) {
        bool ok = false;
        const qint64 chatId = push.value(QStringLiteral("gid")).toLongLong(&ok);
        if (ok)
            openGroupChat(chatId);
        else
            LOGE("Group-chat push without a usable \"gid\": %@", push.value(QStringLiteral("gid")));
    }
    return true;
}

void Application::initUserDefaults()
{
    registerLive(contacts::kAppIsTolvEx, [this] { return boolValue(isTolvExpress()); });
    registerLive(webapi::kAppIsTolvPbx, [this] { return boolValue(isTolvPBX()); });
    registerLive(app::kAppIsTargetGenerator, [this] { return boolValue(isTargetGenerator()); });
    importBuildSettingsIfNeeded();
    registerAskableSettingsDataSource();
}

// Managers that the boot binds later are registered as live sources, which read the member at each
// lookup. A constant registered here would hold the still empty reference for good. Constants are
// used for values that are complete at this point.
void Application::setupAskable()
{
    // The cast makes the variant hold a plain QObject pointer rather than an Application pointer,
    // and a variant is looked up by its exact stored type.
    registerLive(sip::kApplicationIdleTimerDisabledProvider,
                 [this] { return QVariant::fromValue(static_cast<QObject*>(this)); });
    registerLive(media::kApplicationIsIdleTimerDisabled,
                 [] { return boolValue(platform::PlatformApplication::instance().isIdleTimerDisabled()); });
    // The device's own answers, asked afresh each time (a desktop has no cellular provider).
    registerLive(sip::kApplicationSupportsTelephony, [] {
        const auto& device = platform::Device::current();
        return boolValue(sip::SIP::supportsTelephony(device.model(), device.carrierName()));
    });
    registerLive(app::kApplicationIsVeryHighVideoQualityEnable,
                 [] { return boolValue(sip::SIP::supportsVeryHighVideoQuality(core::DeviceIdentity::machine())); });
    // "sip.ownImplementation", the SIP engine's call strategy, is registered by the media module's boot.
    registerLive(sip::kSipManagerInstance, [this] { return core::ref(sipManager_); });
    registerLive(messaging::kSipManagerSIPReachabilityCheck, [this] {
        // Before the boot binds a SIP manager, or if the bound one lacks this interface, the cast
        // gives null and the answer is false.
        const auto check = std::dynamic_pointer_cast<sip::SIPReachabilityCheckProtocol>(sipManager_);
        return boolValue(check && check->SIPReachabilityCheck());
    });
    registerConst(shell::kSipManagerLogEngine, core::ref(std::make_shared<EngineLogControl>()));
    registerLive(app::kNsuserdefaultsStandarduserdefaultsDictionary,
                 [] { return QVariant(platform::UserDefaults::standard().dictionaryRepresentation()); });
    registerLive(widgets::kGuiCustomizerObj, [this] { return core::ref(guiCustomizer_); });
    registerLive(webapi::kWebApiMain, [this] { return core::ref(mainWebApi_); });
    registerLive(shell::kDorvoViewsInstance, [this] { return core::ref(dorvoViews_); });
    registerLive(core::kBadgesManagerInstance, [this] { return core::ref(badgesManager_); });
    // Read once at launch. When the setting is off, rateApp_ stays null and its key is not
    // registered, which is why lazyStartupOperations() tests the pointer.
    if (core::Utils::objectFromUserDefaultsForPath(QStringLiteral("rateApp.enabled")).toBool()) {
        rateApp_ = std::make_shared<shell::RateApp>();
        registerConst(core::kApplicationRateApp, core::ref(rateApp_));
    }
    shell::ResourceManager::registerAskable();
    registerConst(app::kAskCommonCredUsername, QStringLiteral(SOFTPHONE_WEBAPI_USER));
    registerConst(app::kInternallBuildVer, QStringLiteral(SOFTPHONE_INTERNAL_BUILD_VERSION));
    registerLive(app::kSiInst, [] { return newSettingsImporter(); });
    netQueue_ = std::make_shared<QThreadPool>();
    registerConst(app::kNetQueue, core::ref(netQueue_));
    commonRepeater_ = std::make_shared<core::Repeater>();
    registerConst(core::kCommonRep, core::ref(commonRepeater_));
}

// Only fills the loader; nothing boots until didFinishLaunching() calls boot() with the start
// mode.
void Application::buildBootSequence()
{
    masterBootLoader_ = std::make_unique<core::BootLoader>();
    bootRows_ = BootTable::fill(*masterBootLoader_, *this);
}

bool Application::waitForBootBackground(int msecs)
{
    // Without a loader there is nothing to wait for, so a call before the launch answers true.
    return !masterBootLoader_ || masterBootLoader_->waitForBackground(msecs);
}

// The destructor calls this, and an exception escaping from there would end the process. A failed
// list counts as ended; only a time-out gives false.
bool Application::backgroundBootEnded(int msecs) noexcept
{
    try {
        return waitForBootBackground(msecs);
    } catch (...) {
        // Logged by the loader and thrown to whoever waited for the boot; the list has ended.
        return true;
    }
}

void Application::configureSqlEngine()
{
    // Process-wide: set once, before any connection is open.
    static const bool configured = [] {
        // SQLite accepts sqlite3_config() only while the library is not initialised, so it is shut
        // down first and started again afterwards. The static initialiser runs once per process,
        // even if a second Application is created.
        sqlite3_shutdown();
        // Serialized mode lets several threads share a connection. The call fails when SQLite was
        // built without thread support.
        if (sqlite3_config(SQLITE_CONFIG_SERIALIZED) != SQLITE_OK)
            LOGW("SQLite serialized mode could not be set; going on with the default");
        sqlite3_initialize();
        return true;
    }();
    (void)configured;
}

void Application::playWelcomeSound()
{
    // The silent sound only primes the phone's audio session; a desktop has none to prime, so the
    // sound counts as played at once.
    postAppState(kAppDidFinishPlayingWelcomeSound, AppStateDelivery::CompanionOnly);
}

void Application::afterCallToParkingStartupFirst()
{
    LOGV("Boot END step %@", QStringLiteral("afterCallToParkingStartupFirst"));
    // Widgets may only be touched on the GUI thread. Queuing on this object moves the work to the
    // thread it lives on, whichever thread runs the boot step.
    QMetaObject::invokeMethod(
        this,
        [this] {
            appBadgeSetter_ = std::make_shared<core::AppBadgeSetter>();
            // Needs the badges manager the boot has bound. If there is none, the setter is still
            // created but listens to nothing.
            if (auto badges = std::dynamic_pointer_cast<core::BadgesManager>(badgesManager_))
                badges->addListener(appBadgeSetter_, false);
            // A repeated step reuses the existing view and only raises it, so there is never a
            // second one.
            if (backgroundView_) {
                backgroundView_->raise();
            } else {
                backgroundView_ = new QWidget(window_);
                if (const QScreen* screen = QGuiApplication::primaryScreen())
                    backgroundView_->setGeometry(screen->geometry());
                backgroundView_->setAutoFillBackground(true);
            }
            // The desktop has no status bar to show.
            logInNavCtrl_.clear();
        },
        Qt::QueuedConnection);
}

void Application::afterCallToParkingStartup()
{
    LOGV("Boot END step %@", QStringLiteral("afterCallToParkingStartup"));
    // A QTimer must be started from its own thread, hence the queued call. Running the step again
    // while the timer is active starts the 3000 ms afresh.
    QMetaObject::invokeMethod(
        this, [this] { lazyTimer.start(kLazyStartupDelayMs); }, Qt::QueuedConnection);
}

void Application::lazyStartupOperations()
{
    LOGI("Performing lazy startup");
    if (rateApp_)
        rateApp_->promptForRatingIfNeed();
    // Zero clears the number left on the application's badge.
    platform::AppBadge::instance().setNumber(0);
}

void Application::postAppState(const QString& state, AppStateDelivery delivery)
{
    engineHooks_->postAppState(state, kInfoCenterCategoryAppEvents, delivery);
}

void Application::applicationWillEnterForeground()
{
    postAppState(kAppWillEnterForeground, AppStateDelivery::CoreThread);
    cancelAllLocalNotifications();
    // Asked through the registry: its boot row makes it after the application, not in every start
    // mode, and tests put a recorder here.
    if (auto analytics = core::Askable::askFor(app::kAnalyticsMgr))
        analytics->onEnterForeground();
}

void Application::applicationDidBecomeActive() { postAppState(kAppIsActive, AppStateDelivery::CoreThread); }

void Application::applicationWillResignActive()
{
    postAppState(kAppWillResignActive, AppStateDelivery::CompanionOnly);
    postAppState(kAppWillResignActive, AppStateDelivery::CoreThread);
}

void Application::applicationDidEnterBackground()
{
    postAppState(kAppIsInBackground, AppStateDelivery::CoreThread);
    if (auto analytics = core::Askable::askFor(app::kAnalyticsMgr))
        analytics->onEnterBackground();
}

void Application::stopEngine()
{
    // A local reference, copied into the queued call, keeps the hooks alive even if that call runs
    // after this method has given up waiting.
    auto hooks = engineHooks_;
    hooks->setIsShutingdown(true);
    QObject* context = hooks->sipCoreThreadContext();
    // With no engine thread, or when already on it, the stop runs directly. Queuing to the current
    // thread and then waiting would block the very loop that has to run the call, until the
    // time-out.
    if (!context || context->thread() == QThread::currentThread()) {
        hooks->stop();
        return;
    }
    // Shared with the queued call, because a late stop may release it after this method has
    // returned.
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        context,
        [hooks, done] {
            hooks->stop();
            done->release();
        },
        Qt::QueuedConnection);
    // Waits at most engineStopTimeoutMs, 10000 by default, so a stuck engine delays termination
    // but does not prevent it.
    if (!done->tryAcquire(1, options.engineStopTimeoutMs))
        LOGE("SIP engine did not stop within %d ms; terminating without it", options.engineStopTimeoutMs);
}

void Application::applicationWillTerminate()
{
    // Termination runs once; a second call returns before touching anything already taken down.
    if (terminated)
        return;
    terminated = true;
    LOGI("applicationWillTerminate");
    // Stopped first, so that the lazy start-up cannot fire while things are being taken down.
    lazyTimer.stop();
    if (!backgroundBootEnded(options.backgroundBootTimeoutMs))
        LOGW("Boot background list still running at termination");
    // Removes the listener added in the first parking step. Both parts may be missing if
    // termination comes before that step has run.
    if (auto badges = std::dynamic_pointer_cast<core::BadgesManager>(badgesManager_); badges && appBadgeSetter_)
        badges->removeListener(appBadgeSetter_);
    appBadgeSetter_.reset();
    engineHooks_->unregisterSipAccountIdTransformer();
    // The account transformer goes before the engine stops and the number transformer after it.
    // The log engine closes only once the engine has been told to stop, and the flush comes last
    // so that it covers the messages logged above.
    stopEngine();
    engineHooks_->unregisterNumberTransformer();
    resourceDevicePath_.clear();
    engineHooks_->closeLogEngine();
    core::Log::flush();
}

// For example "<01020304 05>;" becomes "0102030405". Brackets and semicolons are trimmed only at
// the ends, so one in the middle stays, whereas spaces go everywhere. Text made up only of trimmed
// characters gives an empty string.
QString Application::tokenText(const QString& description)
{
    QString text = description;
    const auto trimmed
        = [](QChar c) { return c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char(';'); };
    qsizetype begin = 0, end = text.size();
    while (begin < end && trimmed(text.at(begin)))
        ++begin;
    while (end > begin && trimmed(text.at(end - 1)))
        --end;
    text = text.mid(begin, end - begin);
    text.remove(QLatin1Char(' '));
    return text;
}

QString Application::tokenDescription(const QByteArray& token)
{
    const QByteArray hex = token.toHex();
    QStringList groups;
    // Eight hex digits are four bytes. The five bytes 01 02 03 04 05 give "<01020304 05>": mid()
    // returns a shorter last group when fewer digits are left. An empty token gives "<>".
    for (qsizetype at = 0; at < hex.size(); at += 8)
        groups << QString::fromLatin1(hex.mid(at, 8));
    return QLatin1Char('<') + groups.join(QLatin1Char(' ')) + QLatin1Char('>');
}

QString Application::abbreviated(const QString& text)
{
    constexpr qsizetype shown = 6;
    // Text of up to six characters would be shown whole, so only its length is given. "abcdefgh"
    // becomes "abcdef... (8 characters)".
    if (text.size() <= shown)
        return core::format(QStringLiteral("(%d characters)"), int(text.size()));
    return core::format(QStringLiteral("%@... (%d characters)"), text.left(shown), int(text.size()));
}

void Application::didRegisterForRemoteNotifications(const QByteArray& deviceToken)
{
    // Formatting the bytes and stripping the format again leaves plain hex digits without
    // separators, the form both services below receive.
    const QString token = tokenText(tokenDescription(deviceToken));
    LOGV("Apns token: %@", abbreviated(token));
    if (auto alwaysOn
        = core::Askable::askFor<AlwaysOnNotificationsProtocol>(connectivity::kAlwaysOnNotificationsMgrInstance))
        alwaysOn->setDeviceToken(token);
    if (auto push = core::Askable::askFor(connectivity::kPushInst))
        push->registerRemoteToken(token);
    else
        LOGW("No push service under %@: the device token is not registered", QStringLiteral("push.inst"));
}

void Application::didFailToRegisterForRemoteNotifications(const QString& error)
{
    LOGW("didFailToRegisterForRemoteNotificationsWithError: %@", error);
}

void Application::didReceiveRemoteNotification(const QVariantMap& payload)
{
    // Both services get the same payload. The always-on receiver is optional and skipped silently,
    // while a missing push service is logged.
    if (auto receiver = core::Askable::askFor(connectivity::kAlwaysOnNotificationReceiver))
        receiver->receiveNotification(payload);
    if (auto push = core::Askable::askFor(connectivity::kPushInst))
        push->onPushRecieved(payload);
    else
        LOGW("No push service under %@: a push payload is dropped", QStringLiteral("push.inst"));
}

void Application::didReceiveLocalNotification(const platform::LocalNotification& notification)
{
    // Only notifications for an incoming group-chat message are acted on; a missing type reads as
    // an empty string and is ignored.
    if (notification.userInfo.value(QStringLiteral("LN_TYPE_KEY")).toString()
        != QLatin1String("LN_INCOMING_GC_MESSAGE_KEY"))
        return;
    openGroupChat(notification.userInfo.value(QStringLiteral("LN_GC_ID_KEY")).toLongLong());
}

void Application::openGroupChat(qint64 chatId)
{
    const auto navigation = ShellNavigation::fromRegistry();
    // The page is selected before the owner is looked up, so a chat id without an owner still
    // leaves the user on page 3. Without navigation nothing is shown.
    if (navigation)
        navigation->selectPage(3);
    const auto groupChat = core::Askable::askFor<GroupChatManagerProtocol>(messaging::kGroupChatMgr);
    const QVariant owner = groupChat ? groupChat->findOwnerByChatId(chatId) : QVariant();
    if (navigation && !core::isEmptyValue(owner))
        navigation->showGroupChatForOwner(owner);
}

QString Application::withDisplayName(const QString& text)
{
    QString name = platform::Bundle::displayName();
    if (name.isEmpty())
        name = QStringLiteral("<Unknown dialer>");
    // replace() changes the string in place, so it works on a copy. Every "$NAME$" in the text is
    // replaced.
    return QString(text).replace(QLatin1String("$NAME$"), name);
}

void Application::displayError(const QString& text, const QString& title)
{
    const QString message = withDisplayName(text);
    // Unless the application is active, the error becomes a local notification, and only if the
    // user default allows it; otherwise it is dropped without a trace. When active, it is shown in
    // a message box.
    if (platform::PlatformApplication::instance().state() != platform::ApplicationState::Active) {
        if (!platform::UserDefaults::standard().boolValue(QStringLiteral("showLocalErrorNotifications")))
            return;
        platform::LocalNotification notification;
        // In silence mode the sound name stays empty.
        if (!engineHooks_->isSilenceModeOn())
            notification.soundName = engineHooks_->soundName(QStringLiteral("notify.wav"), true);
        notification.alertBody = message;
        notification.alertAction = localized(QStringLiteral("OK"));
        notification.launchImage = QStringLiteral("background");
        presentLocalNotificationNow(notification);
        return;
    }
    // A plain message box stands in for the shell's alert.
    QMetaObject::invokeMethod(
        this,
        [title, message] {
            // Created inside the queued call so that the widget is made on this object's thread,
            // even when the error is reported from another. show() does not block, and since the
            // box has no parent, WA_DeleteOnClose is what frees it.
            auto* box = new QMessageBox(QMessageBox::NoIcon, title, message, QMessageBox::NoButton);
            box->addButton(localized(QStringLiteral("OK")), QMessageBox::RejectRole);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setObjectName(QStringLiteral("applicationErrorAlert"));
            box->show();
        },
        Qt::QueuedConnection);
}

void Application::presentLocalNotificationNow(const platform::LocalNotification& notification)
{
    // The body is shortened for the log, since it may carry message text.
    LOGI("presentLocalNotificationNow %@ %@", notification.soundName, abbreviated(notification.alertBody));
    platform::PlatformApplication::instance().presentLocalNotificationNow(notification);
}

void Application::cancelAllLocalNotifications()
{
    LOGI("cancelAllLocalNotifications");
    platform::PlatformApplication::instance().cancelAllLocalNotifications();
}

void Application::setBackgroundColor(int red, int green, int blue)
{
    // The view exists only after the first parking step has run; a colour set earlier is not
    // remembered.
    if (!backgroundView_)
        return;
    // Edits a copy of the current palette so that the other colour roles keep their values. Window
    // is the role that auto-fill paints with.
    QPalette palette = backgroundView_->palette();
    palette.setColor(QPalette::Window, QColor(red, green, blue));
    backgroundView_->setPalette(palette);
}

QString Application::getPath(const QString& folder, const QString& name) const
{
    // With folder "img", device path "x" and name "a.png" the result is "img/x/a.png". The device
    // path is empty before the launch and after termination, which gives "img//a.png".
    return folder + QLatin1Char('/') + resourceDevicePath_ + QLatin1Char('/') + name;
}

bool Application::contactIsSip(const QVariant& contact)
{
    // One matching sub-account is enough, and a contact without any gives false. The prefix test
    // is case-sensitive: "sip:" and "sips:" match, "SIP:" does not.
    for (const QVariant& subAccount : fieldOf(contact, "subAccounts").toList())
        if (fieldOf(subAccount, "callItem").toString().startsWith(QLatin1String("sip")))
            return true;
    return false;
}

} // namespace app
