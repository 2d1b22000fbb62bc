#pragma once
// The engine with its accounts manager registering at a real Kamailio, the background strategies
// installed, and the platform's application stand-in posting the application states to the
// engine's hub as the application object does.
#include "accounts/FileMembersSerializer.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "connectivity/ConnectivityBoot.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/WaitFor.h"
#include "platform/Bundle.h"
#include "platform/PlatformApplication.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsImporter.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/InfoCenter.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipAccount.h"
#include "sip/SipBoot.h"
#include "support/LogCapture.h"
#include "support/SipServers.h"
#include "support/TestPaths.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

namespace connectivity_test {

constexpr int kWait = 15000;

inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = kWait)
{
    return core_tests::waitFor(condition, timeoutMs);
}

inline void spin(int ms) { core_tests::spin(ms); }

// Whether a flushed log line holds the text.
inline bool logged(const testing_support::LogCapture& log, const QString& text)
{
    // Without the flush a line just written could still be missing, and a check that something was
    // not logged would pass wrongly.
    core::Log::flush();
    for (const QString& line : log.messages())
        if (line.contains(text))
            return true;
    return false;
}

// What the application posts to the engine for the platform's lifecycle calls.
class AppStatePoster : public platform::ApplicationDelegate {
public:
    explicit AppStatePoster(std::shared_ptr<sip::SIP> engine)
        : engine(std::move(engine))
    {
    }
    void applicationWillEnterForeground() override { post(QStringLiteral("AppWillEnterForeground")); }
    void applicationDidBecomeActive() override { post(QStringLiteral("AppIsActive")); }
    void applicationWillResignActive() override
    {
        // Resigning is posted twice: first addressed to the background helper's class alone, then
        // as a general event. The order lets the helper act before the other listeners hear of it.
        engine->infoCenter().updateStateForClass(QStringLiteral("AppWillResignActive"),
                                                 sip::kInfoCenterCategoryAppEvents, {},
                                                 typeid(sip::BackgroundServiceAndAudioHelper));
        post(QStringLiteral("AppWillResignActive"));
    }
    void applicationDidEnterBackground() override { post(QStringLiteral("AppIsInBackground")); }

private:
    void post(const QString& state)
    {
        engine->infoCenter().updateState(state, sip::kInfoCenterCategoryAppEvents, {}, false);
    }
    // Shares ownership of the engine, so the poster must be gone before the engine can be
    // destroyed.
    std::shared_ptr<sip::SIP> engine;
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The import runs first, so the values set below replace the imported ones. A free port
        // for each test avoids a clash with a socket that is still closing.
        settings::SettingsImporter(testing_support::sourcePath(QStringLiteral("resources/settings.xml")),
                                   platform::Bundle::resourcesPath())
            .importIfNeeded();
        setDefault("boundAddr", "127.0.0.1");
        setDefault("useSystemDNS", true);
        setDefault("sipPort", testing_support::freeSipPort());
        connectivity::ConnectivityBoot::install();
    }

    // Takes things apart from the outside in: first the sources of events, then the running
    // engine, then the objects. The null checks matter because a test may start no engine, or may
    // have failed halfway through startEngine.
    void TearDown() override
    {
        auto& app = platform::PlatformApplication::instance();
        // The application got a plain pointer to the poster, which is destroyed below.
        app.setDelegate(nullptr);
        app.clearKeepAliveTimeout();
        if (manager && engine)
            manager->removeDelegate(engine);
        if (engine) {
            // A reload still in progress could work against the stop, so it is allowed to finish
            // first.
            engine->waitForReloads();
            engine->stop();
        }
        manager.reset();
        poster.reset();
        engine.reset();
        boot.reset();
        // The registry still holds the engine under its key from startEngine, so resetting the
        // pointers above does not release the last share.
        core::Askable::destroy();
        // Lets events that are already queued run before the next test begins.
        spin(50);
    }

    static void setDefault(const QString& key, const QVariant& value)
    {
        platform::UserDefaults::standard().setObject(key, value);
    }

    void startKamailio(QList<testing_support::Kamailio::User> users)
    {
        kamailio = std::make_unique<testing_support::Kamailio>(std::move(users));
        QString error;
        ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
    }

    // The engine under "sipManager.instance", the manager following it, the application active.
    void startEngine()
    {
        boot = std::make_unique<sip::SipBoot>();
        boot->bootSetup(QStringLiteral("normal"));
        engine = boot->sipManager();
        // Registered before the manager is made and the engine started, so whatever asks for the
        // engine by this key finds it.
        core::Askable::registerConstValue(engine, sip::kSipManagerInstance.text());
        manager = std::make_shared<accounts::MembersManager>();
        // The engine's reload loads the accounts again from their store.
        auto store = std::make_shared<accounts::FileMembersSerializer>(
            QStringLiteral("accounts-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        store->setAccountImplementationClass(&accounts::Member::create);
        manager->addSerializer(store, QStringLiteral("files"));
        // The engine must follow the manager before accounts are added, or it would miss them. The
        // unique name of the store keeps accounts from other tests and runs out of its reloads.
        manager->addDelegate(engine);
        ASSERT_TRUE(engine->start());
        poster = std::make_unique<AppStatePoster>(engine);
        auto& app = platform::PlatformApplication::instance();
        app.setDelegate(poster.get());
        // From whatever an earlier test left.
        app.becomeActive();
        // Posted directly too, so the engine learns of the active state even if the application
        // was active already and had nothing to report.
        engine->infoCenter().updateState(QStringLiteral("AppIsActive"), sip::kInfoCenterCategoryAppEvents, {}, false);
        ASSERT_TRUE(waitFor([&] { return engine->bsh()->appIsActive(); }));
    }

    // Layers the values: the process defaults lie at the bottom, the member's own values replace
    // them, and Kamailio's port and the expiry are put on top. The filtered keys are settings that
    // do not belong in an account.
    std::shared_ptr<accounts::Member> account(const QString& user, const QString& password, int expiry = 300)
    {
        auto member = accounts::Member::create(manager->nextFreeUID(), user, password, QStringLiteral("127.0.0.1"));
        QVariantMap values = platform::UserDefaults::standard().dictionaryRepresentation();
        // keys() returns a list of its own, so removing entries inside the loop is allowed.
        for (const QString& key : values.keys())
            if (key.contains('$') || key.startsWith('_') || key == "autoRule" || key == "MASTER_SETTINGS_VER"
                || key == "Tunnel")
                values.remove(key);
        values.insert(member->dictionary());
        values.insert("port", kamailio->port());
        values.insert("expiryTime", expiry);
        // dictionary() gives a reference, so this replaces the member's values in place.
        member->dictionary() = values;
        return member;
    }

    // The account is added before it is enabled and made the default, since both steps refer to an
    // account the manager already knows.
    std::shared_ptr<accounts::Member> addDefault(const QString& user, const QString& password, int expiry = 300)
    {
        auto member = account(user, password, expiry);
        manager->addAccount(member);
        manager->accountEnabledChanged(member->uid(), true);
        manager->setDefaultAccount(member);
        return member;
    }

    // The running check comes first, so a stopped engine is never asked about an account.
    bool registered(int index = 0) const { return engine->isRunning() && engine->isRegisterd(index); }

    int unregistrations() const
    {
        int n = 0;
        // Each matching line adds one. The space after the 0 ties the match to the complete value,
        // an expiry of zero, which in SIP removes a registration.
        for (const QString& line : kamailio->traceOf(QStringLiteral("REGISTER")))
            n += line.contains(QStringLiteral("expires=0 "));
        return n;
    }
    // Counts every traced REGISTER, including those that remove a registration, so tests compare
    // it with an earlier count and not with a fixed number.
    int registrations() const { return int(kamailio->traceOf(QStringLiteral("REGISTER")).size()); }

    void toBackground() { platform::PlatformApplication::instance().enterBackground(); }
    void toForeground() { platform::PlatformApplication::instance().becomeActive(); }

    // Declared first and so destroyed last, which keeps the capture in place while the other
    // members are destroyed.
    testing_support::LogCapture log;
    std::unique_ptr<testing_support::Kamailio> kamailio;
    std::unique_ptr<sip::SipBoot> boot;
    std::shared_ptr<sip::SIP> engine;
    std::shared_ptr<accounts::MembersManager> manager;
    std::unique_ptr<AppStatePoster> poster;
};

} // namespace connectivity_test
