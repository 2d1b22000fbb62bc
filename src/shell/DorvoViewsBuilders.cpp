// The screen builders of the navigation shell: the shell's own screens are built here, the
// settings screens come from the settings-view host's factory, and every other page's screen from
// the screen registry under its screen name, or a placeholder until its subsystem registers one.
#include "accounts/Keys.h"
#include "calling/Keys.h"
#include "contacts/Keys.h"
#include "core/AccountServices.h"
#include "core/Askable.h"
#include "core/CallerIdSource.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "messaging/Keys.h"
#include "shell/DorvoViews.h"
#include "shell/HelpViewController.h"
#include "shell/HostedSettingsScreen.h"
#include "shell/Keys.h"
#include "shell/NavigationController.h"
#include "shell/PlaceholderScreen.h"
#include "shell/ShellSettings.h"
#include "shell/WebViewController.h"
#include "webapi/Keys.h"
#include "widgets/ImageView.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ShellImages.h"
#include "widgets/ViewTags.h"

#include <QProgressBar>
#include <QUrl>

namespace shell {

namespace {

// The reference is let go on return, so the plain pointer lasts only as long as someone else holds
// the object. Use it at once and do not store it.
template <class Key> QObject* registryObject(const Key& key)
{
    return core::objectOf(core::Askable::askForObject(key)).get();
}

// The cache owns what the registry hands out, so the reference must not own it.
QVariant unownedRef(QWidget* widget)
{
    // A null screen becomes an empty answer rather than a reference to nothing; the message hub
    // gives this while "SMS" is off.
    if (!widget)
        return {};
    return QVariant::fromValue(core::ObjectRef(widget, [](QObject*) {}));
}

template <class U = void, class Key> auto registryService(const Key& key) { return core::Askable::askFor<U>(key); }

// False when nothing under the key takes an account.
bool giveAccount(const QVariant& account)
{
    const auto source = registryService<core::AccountSelection>(accounts::kAccountsBridgeSettings);
    if (!source)
        return false;
    source->selectAccount(account);
    return true;
}

// The screen a subsystem registered under the name, else the placeholder the page shows until then.
QWidget* screenNamed(const QString& name, const QString& title, const QString& badgeKey = QString())
{
    if (QWidget* screen = widgets::ScreenRegistry::make(name))
        return screen;
    return new PlaceholderScreen(name, title, badgeKey);
}

// A generated settings screen for a screen of the settings file, else a placeholder naming it.
QWidget* settingsScreen(const QString& screenName, const QString& title, bool showTitle = false)
{
    if (HostedSettingsScreen::hasFactory())
        if (HostedSettingsScreen* hosted = HostedSettingsScreen::make(screenName, showTitle)) {
            if (QWidget* screen = hosted->screenWidget())
                return screen;
            // A hosted screen that has no widget to show is deleted here, and the page falls
            // through to the placeholder.
            LOGE("The settings screen %@ cannot be shown as a page", screenName);
            delete hosted;
        }
    QWidget* screen = new PlaceholderScreen(QStringLiteral("SettingsScreen"), title);
    // The placeholders for settings screens share one name, so this property is what tells which
    // screen is wanted.
    screen->setProperty("settingsScreenName", screenName);
    return screen;
}

// The callback screen is not cached (the top bar may build one only to read its badge key and
// delete it), so the helper loses the screen when it goes rather than keep a dangling pointer.
void followCallbackScreen(QObject* helper, QWidget* screen)
{
    helper->setProperty("screen", QVariant::fromValue(static_cast<QObject*>(screen)));
    // The helper is the connection's context, so the callback is dropped if the helper goes first.
    // The screen is only compared as an address, as it is already being destroyed.
    QObject::connect(screen, &QObject::destroyed, helper, [helper, screen] {
        // A newer screen may have taken the place meanwhile: after screens A and B, the end of A
        // must leave B set.
        if (helper->property("screen").value<QObject*>() == screen)
            helper->setProperty("screen", QVariant::fromValue(static_cast<QObject*>(nullptr)));
    });
}

} // namespace

// Finds the builder by name through Qt's meta-object, which is why the builders are marked
// Q_INVOKABLE; one without the mark is answered as if it did not exist.
QWidget* DorvoViews::runBuilder(QObject* target, const QString& selector)
{
    if (!target || selector.isEmpty())
        return nullptr;
    const QByteArray name = selector.toUtf8();
    // The lookup needs the whole signature, so "()" is added and only a method without parameters
    // matches.
    if (target->metaObject()->indexOfMethod(QByteArray(name + "()").constData()) < 0) {
        LOGE("%@ has no screen builder %@", QString::fromLatin1(target->metaObject()->className()), selector);
        return nullptr;
    }
    QWidget* screen = nullptr;
    // The direct connection runs the builder inside this call, which is what makes its return
    // value available. The type named here must match the builder's declared return type.
    QMetaObject::invokeMethod(target, name.constData(), Qt::DirectConnection, Q_RETURN_ARG(QWidget*, screen));
    return screen;
}

// Asks the class rather than an object, so a selector can be checked before a shell exists.
bool DorvoViews::hasBuilder(const QString& selector)
{
    return !selector.isEmpty()
        && DorvoViews::staticMetaObject.indexOfMethod(QByteArray(selector.toUtf8() + "()").constData()) >= 0;
}

// Only looks: null means the screen was not built yet or has been deleted, and nothing is built to
// answer.
QWidget* DorvoViews::cachedScreen(const QString& cacheName) const { return cachedUI_.value(cacheName); }

QWidget* DorvoViews::cached(const QString& cacheName, const std::function<QWidget*()>& build)
{
    // The cache holds guarded pointers, so a screen deleted elsewhere reads as null and is built
    // again under the same name.
    if (QWidget* screen = cachedUI_.value(cacheName))
        return screen;
    QWidget* screen = build();
    // A null answer is not stored, so the next request tries the builder again.
    if (!screen)
        return nullptr;
    NavigationController::markCachedScreen(screen);
    cachedUI_.insert(cacheName, screen);
    return screen;
}

// Each key is checked first because bootSetup calls this every time it runs. The keys noted here
// are unregistered by the destructor.
void DorvoViews::registerAskable()
{
    if (!registeredKeys_.contains(&shell::kDialpadViewControllerInstance)) {
        // The screen is requested when the key is asked for, so the first question may be what
        // builds the dialpad; later ones get the cached screen.
        core::Askable::registerAsDirectSource(
            this, QStringLiteral("requestDialpadViewCtrl"), [this] { return unownedRef(requestDialpadViewCtrl()); },
            shell::kDialpadViewControllerInstance);
        registeredKeys_ << &shell::kDialpadViewControllerInstance;
    }
    if (!registeredKeys_.contains(&messaging::kMessageCenterVisualizationHub)) {
        core::Askable::registerAsDirectSource(
            this, QStringLiteral("requestSMSConversationViewCtrl"),
            [this] { return unownedRef(requestSMSConversationViewCtrl()); }, messaging::kMessageCenterVisualizationHub);
        registeredKeys_ << &messaging::kMessageCenterVisualizationHub;
    }
}

// Picks the default account, or asks the account manager for a new one when there is none, and
// hands it to the account settings. Callers run it before the cache lookup, so a screen that is
// already built also gets the current account.
void DorvoViews::accountSteps()
{
    QVariant account = core::Askable::askForObject(accounts::kAccountsAccountsDef);
    if (core::isEmptyValue(account))
        if (const auto manager = registryService(core::kAccountsMgrInstance))
            account = manager->requestNewAccount();
    // An unregistered key is passed over in silence; the warning is for a key that is registered
    // but yields no source that accepts an account.
    if (core::Askable::keyRegistered(accounts::kAccountsBridgeSettings) && !giveAccount(account))
        LOGW("The account settings source takes no account");
}

QWidget* DorvoViews::requestLogInViewCtrl()
{
    // The cache name and the registry name differ in one letter's case. cachedScreen needs the
    // first, and a subsystem registers under the second.
    return cached(QStringLiteral("LoginViewController"),
                  [] { return screenNamed(QStringLiteral("LogInViewController"), QStringLiteral("Log in")); });
}

QWidget* DorvoViews::requestDialpadViewCtrl()
{
    return cached(QStringLiteral("DialpadViewController"), [] {
        auto* screen = screenNamed(QStringLiteral("DialpadViewController"), QStringLiteral("Dialpad"));
        // Tagged inside the build step, so a screen is tagged once, when made, whether it came
        // from the registry or is a placeholder.
        widgets::setTag(screen, DialpadViewTag);
        return screen;
    });
}

QWidget* DorvoViews::requestContactsViewCtrl()
{
    return cached(QStringLiteral("ContactsViewController"),
                  [] { return screenNamed(QStringLiteral("ContactsViewController"), QStringLiteral("Contacts")); });
}

QWidget* DorvoViews::requestSMSConversationViewCtrl()
{
    // Checked on every request, ahead of the cache, so switching the setting off hides a screen
    // that was built earlier.
    if (!ShellSettings::userDefaultBool(QStringLiteral("SMS")))
        return nullptr;
    return cached(QStringLiteral("ConversationBuddyListVC"), [] {
        // The badge key reaches only the placeholder; a registered screen is made from its name
        // alone.
        auto* screen = screenNamed(QStringLiteral("ConversationBuddyListVC"), QStringLiteral("Messages"),
                                   QStringLiteral("bk_sipMsg"));
        widgets::setTag(screen, ConversationsViewTag);
        return screen;
    });
}

QWidget* DorvoViews::requestRecentCallViewCtrl()
{
    return cached(QStringLiteral("RecentsViewController"), [this] {
        // Requested through the cache, so the recents screen points at the same dialpad the
        // dialpad page shows. The nested cache entry is made before the one for recents.
        QWidget* dialpad = requestDialpadViewCtrl();
        auto* screen = screenNamed(QStringLiteral("RecentsViewController"), QStringLiteral("Recent calls"),
                                   QStringLiteral("bk_sipCalls"));
        screen->setProperty("phoneSelectNumber", QVariant::fromValue(static_cast<QObject*>(dialpad)));
        widgets::setTag(screen, RecentsViewTag);
        return screen;
    });
}

// Tries the two application kinds in order, so the first one wins if both flags are set; a flag
// that nobody answers counts as false.
QWidget* DorvoViews::requestProfileViewCtrl()
{
    if (core::Askable::askForBool(contacts::kAppIsTolvEx, false)) {
        accountSteps();
        return cached(QStringLiteral("accountEx"),
                      [] { return settingsScreen(QStringLiteral("accountEx"), QStringLiteral("Account")); });
    }
    if (core::Askable::askForBool(webapi::kAppIsTolvPbx, false)) {
        // No new account is requested here, unlike in accountSteps: without a default account the
        // page has no screen.
        const QVariant account = core::Askable::askForObject(accounts::kAccountsAccountsDef);
        if (core::isEmptyValue(account)) {
            // Reachable before the first log-in, so not a programming error.
            LOGE("Account expected here");
            return nullptr;
        }
        // Runs before the cache lookup, so the account is selected on each visit and not only when
        // the screen is first built.
        giveAccount(account);
        return cached(QStringLiteral("ProfileViewController"), [] {
            return screenNamed(QStringLiteral("PBXProfileViewController"), QStringLiteral("Account"));
        });
    }
    // Shares its cache name with the branch above, so whichever of the two screens is built first
    // answers for both while it lives.
    return cached(QStringLiteral("ProfileViewController"),
                  [] { return screenNamed(QStringLiteral("ProfileViewController"), QStringLiteral("Account")); });
}

QWidget* DorvoViews::requestSettingsViewCtrl()
{
    accountSteps();
    // The call-through service is optional; when present it is asked on each visit, also when the
    // screen comes from the cache.
    if (const auto callThrough = registryService(core::kCallthInst))
        callThrough->obtainCallerRid();
    return cached(QStringLiteral("SettingsScreen"),
                  [] { return settingsScreen(QStringLiteral("settings"), QStringLiteral("Settings")); });
}

QWidget* DorvoViews::requestVoiceMailViewCtrl()
{
    return cached(QStringLiteral("newVoicemail"),
                  [] { return screenNamed(QStringLiteral("VoicemailScreen"), QStringLiteral("Voicemail")); });
}

QWidget* DorvoViews::requestHelpViewCtrl()
{
    return cached(QStringLiteral("HelpViewController"), [] { return new HelpViewController; });
}

QWidget* DorvoViews::requestURLViewCtrl()
{
    // The address is read on each call, so it must be stored before the builder runs. Menu entries
    // with different addresses share the one cached web screen.
    const QString address = ShellSettings::userDefault(QStringLiteral("more_page_url")).toString();
    if (address.isEmpty()) {
        // A menu entry of the settings file without its "url" lands here: no page, no crash.
        LOGE("No url set, check More view controller");
        return nullptr;
    }
    // The cast relies on the cache name: only this builder fills "webViewCtrl", and with a
    // WebViewController. Reusing the name for another type would break it.
    auto* screen
        = static_cast<WebViewController*>(cached(QStringLiteral("webViewCtrl"), [] { return new WebViewController; }));
    screen->setLoadURL(QUrl(address));
    // A cached page already on screen gets no new show event to load the new address.
    if (screen->isVisible())
        screen->reload();
    return screen;
}

// Not cached: each call makes a new screen, which the caller must place or delete.
QWidget* DorvoViews::requestCreditsViewCtrl()
{
    return screenNamed(QStringLiteral("AddOnsViewController"), QStringLiteral("Top up"));
}

QWidget* DorvoViews::requestCallbackViewCtrl()
{
    for (const char* path : {"callback.status", "callback.source", "callback.destination"})
        core::Utils::setObjectFromUserDefaultsForPath(QString::fromLatin1(path), QString(""));
    QWidget* screen = settingsScreen(QStringLiteral("callbackScreen"), QStringLiteral("Callback"));
    // The helper is optional; the screen is returned either way and then simply has no one
    // following it.
    if (QObject* helper = registryObject(calling::kCallbackHelper))
        followCallbackScreen(helper, screen);
    else
        LOGV("No CallbackHelper to follow the callback screen");
    return screen;
}

QWidget* DorvoViews::requestEnterOpcodeViewCtrl()
{
    // The last argument asks a hosted screen to show its title, which the other settings screens
    // here leave off.
    return settingsScreen(QStringLiteral("accountEnterOPCode"), QStringLiteral("Operator code"), true);
}

QWidget* DorvoViews::requestTellAFriendViewCtrl()
{
    return screenNamed(QStringLiteral("TellAFriendViewController"), QStringLiteral("Tell Friends"));
}

// An empty widget and not null, since null would tell the caller that the page has no screen now.
QWidget* DorvoViews::requestPushCallViewCtrl() { return new QWidget; }

QWidget* DorvoViews::requestLoadingView() const
{
    const QRect bounds = widgets::Environment::keyWindowBounds();
    QString name;
    if (widgets::Environment::isTablet())
        name = QStringLiteral("Default-Portrait~ipad.png");
    else
        name = bounds.height() == 568 ? QStringLiteral("Default-568@2x.png") : QStringLiteral("Default.png");
    QImage image = widgets::ShellImages::named(name);
    // A picture that is absent for this layout is replaced by the general background, so the
    // spinner is not left on an empty view.
    if (image.isNull())
        image = widgets::ShellImages::named(QStringLiteral("background.png"));
    auto* view = new widgets::ImageView(image);
    view->setGeometry(bounds);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* spinner = new QProgressBar(view);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    // Centres a 30 x 30 spinner: in 320 x 480 its corner is at (145, 225).
    spinner->setGeometry(bounds.width() / 2 - 15, bounds.height() / 2 - 15, 30, 30);
    return view;
}

} // namespace shell
