/*
 * Takes one EngineHooks object through the life of a SIP engine: before any engine exists, with
 * one built, and with it running. The hooks are never handed the engine, yet must find it once the
 * boot has made it. States posted through them are read back from the engine's companion helper.
 */
#include "app/EngineHooks.h"

#include "core/RunLoopingThread.h"
#include "core/WaitFor.h"
#include "platform/UserDefaults.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/InfoCenter.h"
#include "sip/SIP.h"
#include "sip/SipBoot.h"
#include "support/SipServers.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineHooks, PostAppStatesToTheEngineAndStopIt)
{
    app::EngineHooks hooks;
    // Before the boot made an engine: nothing to call, nothing fails.
    EXPECT_NO_THROW(
        hooks.postAppState(app::kAppIsActive, app::kInfoCenterCategoryAppEvents, app::AppStateDelivery::CoreThread));
    EXPECT_EQ(hooks.sipCoreThreadContext(), nullptr);
    hooks.stop();

    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject("boundAddr", "127.0.0.1");
    defaults.setObject("sipPort", testing_support::freeSipPort());
    sip::SipBoot boot;
    sip::SIP& engine = *boot.sipManager();
    const auto companion = engine.bsh();
    hooks.postAppState(app::kAppWillResignActive, app::kInfoCenterCategoryAppEvents,
                       app::AppStateDelivery::CompanionOnly);
    // Read at once, without waiting: a CompanionOnly post must have reached the helper when the
    // call returns. The CoreThread post below may arrive later, so it is polled for up to five
    // seconds.
    EXPECT_EQ(companion->lastState(sip::kInfoCenterCategoryAppEvents), app::kAppWillResignActive);
    hooks.postAppState(app::kAppIsInBackground, app::kInfoCenterCategoryAppEvents, app::AppStateDelivery::CoreThread);
    EXPECT_TRUE(core_tests::waitFor(
        [&] { return companion->lastState(sip::kInfoCenterCategoryAppEvents) == app::kAppIsInBackground; }, 5000));

    ASSERT_TRUE(engine.start());
    EXPECT_EQ(hooks.sipCoreThreadContext()->thread(), engine.sipCoreThread());
    hooks.setIsShutingdown(true);
    EXPECT_TRUE(engine.isShutingdown());
    hooks.stop();
    EXPECT_FALSE(engine.isRunning());
    hooks.closeLogEngine();
    defaults.removeObject("boundAddr");
    defaults.removeObject("sipPort");
}

} // namespace
