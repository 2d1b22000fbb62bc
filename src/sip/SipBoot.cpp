#include "sip/SipBoot.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "core/Value.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/DefaultSipLocalNotification.h"
#include "sip/InfoCenter.h"
#include "sip/SIP.h"
#include "sip/Settings.h"
#include "sip/SipAccountIdTransformer.h"
#include "sip/SipHeadersManipulator.h"
#include "sip/SipMessageChannel.h"
#include "sip/SipUrlTransformer.h"

namespace sip {

namespace {

QVariant setting(const char* path) { return core::Utils::objectFromUserDefaultsForPath(QLatin1String(path)); }

bool settingBool(const char* path)
{
    return settings::boolOf(QVariantMap{{QStringLiteral("v"), setting(path)}}, QStringLiteral("v"));
}

} // namespace

SipBoot::SipBoot()
    : engine(std::make_shared<SIP>())
{
    auto helper = std::make_shared<BackgroundServiceAndAudioHelper>();
    helper->setEngine(engine);
    engine->setBsh(helper);
    for (const QString& category : {kInfoCenterCategoryCallStates, kInfoCenterCategoryAppEvents,
                                    kInfoCenterCategorySndDev, kInfoCenterCategorySipEvents})
        engine->infoCenter().addDelegate(helper, category);
}

SipBoot::~SipBoot()
{
    // The registry would otherwise keep our manipulator, and refuse the next engine's.
    const auto manipulator = core::Askable::askFor<SipHeadersManipulator>(QStringLiteral("sipCore.manip"));
    if (manipulator && engine->extModules().contains(manipulator))
        core::Askable::unregisterKey(QStringLiteral("sipCore.manip"));
    if (auto helper = engine->bsh())
        engine->infoCenter().removeDelegate(helper.get());
}

std::optional<QVariant> SipBoot::bootObjToBind() { return core::ref(engine); }

void SipBoot::bootSetup(const QString&)
{
    SipAccountIdTransformer::registerAsTransformer();
    SipUrlTransformer::registerAsTransformer();
    // The pieces these settings build join the engine later; until then they are only reported.
    if (settingBool("sipBoot.headerManipulator")) {
        // Its rules stay empty until a holder of the key adds some or loads the setting.
        auto manipulator = std::make_shared<SipHeadersManipulator>();
        engine->extModules().append(manipulator);
        core::Askable::registerConstValue(manipulator, QStringLiteral("sipCore.manip"));
    }
    if (settingBool("sipBoot.networkController")) {
        LOGI("sipBoot.networkController: the network controller is not in this build");
        if (settingBool("sipBoot.networkControllerLogger")) {
            const QVariant pool = setting("sipBoot.networkControllerLoggerPool");
            LOGI("sipBoot.networkControllerLogger pool %d",
                 pool.isValid() ? int(settings::intOf({{QStringLiteral("v"), pool}}, QStringLiteral("v"))) : 100);
        }
    }
    const QString handler = setting("sipBoot.notificationHandler").toString();
    if (handler.isEmpty() || handler == QLatin1String("DefaultSipLocalNotification"))
        engine->setLocalNotifHandler(core::ref(std::make_shared<DefaultSipLocalNotification>(engine.get())));
    else
        LOGW("sipBoot.notificationHandler %@ names no class of this build: no call notifications", handler);
}

void SipBoot::bootBind(const QString&)
{
    // The channel exists from the engine's construction; the message store adds its own
    // modules to it later.
    if (const auto layer = engine->sipMessagesIOLayer())
        SipMessageChannel::wire(*layer);
    else
        LOGE("SIP message channel missing: texts can be neither sent nor received");
}

void SipBoot::bootFinalize(const QString&)
{
    if (settingBool("sipBoot.disableAutostart")) {
        LOGI("sipBoot.disableAutostart: the SIP engine waits for a start");
        return;
    }
    engine->start();
}

} // namespace sip
