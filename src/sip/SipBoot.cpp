/*
 * Makes one SIP engine with its helper and takes it through the boot phases. Setup puts the
 * optional pieces into the engine and into Askable, bind wires the message channel and finalize
 * starts the engine, so what setup adds is in place before the start. The destructor takes the
 * manipulator and controller entries out of Askable again, but only while they still stand for
 * this engine's objects. The network controller's creator is shared by the whole process under
 * creatorLock and has to be set before setup runs.
 */
#include "sip/SipBoot.h"

#include "core/Askable.h"
#include "core/EventLogger.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "core/Value.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/DefaultSipLocalNotification.h"
#include "sip/InfoCenter.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/Settings.h"
#include "sip/SipAccountIdTransformer.h"
#include "sip/SipHeadersManipulator.h"
#include "sip/SipMessageChannel.h"
#include "sip/SipUrlTransformer.h"

#include <mutex>

namespace sip {

namespace {

QVariant setting(const char* path) { return core::Utils::objectFromUserDefaultsForPath(QLatin1String(path)); }

bool settingBool(const char* path)
{
    // boolOf reads from a map, so the value is wrapped in one with a single entry; boot settings
    // thus follow the same conversion as account settings.
    return settings::boolOf(QVariantMap{{QStringLiteral("v"), setting(path)}}, QStringLiteral("v"));
}

std::mutex creatorLock;
SipBoot::NetworkControllerCreator& controllerCreator()
{
    // Built on first use, so a creator can be installed during static initialisation, whatever the
    // order of the files. Callers hold creatorLock.
    static SipBoot::NetworkControllerCreator creator;
    return creator;
}

} // namespace

void SipBoot::setNetworkControllerCreator(NetworkControllerCreator creator)
{
    std::lock_guard guard(creatorLock);
    controllerCreator() = std::move(creator);
}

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
    // The registry would otherwise keep our manipulator, and refuse the next engine's; asked, since
    // a later engine's may stand there by now.
    const auto manipulator = core::Askable::askFor(sip::kSipCoreManip);
    if (manipulator && engine->extModules().contains(manipulator))
        core::Askable::unregisterKey(sip::kSipCoreManip);
    if (auto helper = engine->bsh())
        engine->infoCenter().removeDelegate(helper.get());
    // The entries go only if the registered object is the controller made here. The events entry
    // goes first, since its source reads from the controller.
    if (controller && core::objectOf(core::Askable::askForObject(sip::kSipManagerNetCtrl)) == controller) {
        core::Askable::unregisterKey(core::kSipManagerNetCtrlEvents);
        core::Askable::unregisterKey(sip::kSipManagerNetCtrl);
    }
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
        // Placed in the engine as well as the registry: the destructor knows the registered
        // manipulator for its own by finding it in extModules().
        engine->extModules().append(manipulator);
        core::Askable::registerConstValue(manipulator, sip::kSipCoreManip);
    }
    if (settingBool("sipBoot.networkController")) {
        NetworkControllerCreator make;
        {
            std::lock_guard guard(creatorLock);
            // Copied under the lock and called after it is released, so a slow creator, or one
            // that sets a creator itself, does not run into creatorLock.
            make = controllerCreator();
        }
        std::shared_ptr<core::EventLogger> logger;
        if (settingBool("sipBoot.networkControllerLogger")) {
            const QVariant pool = setting("sipBoot.networkControllerLoggerPool");
            logger = std::make_shared<core::EventLogger>();
            // Only an absent setting gives 100; a value that is set, even 0, is passed on as intOf
            // reads it.
            logger->setPoolSize(pool.isValid() ? settings::intOf({{QStringLiteral("v"), pool}}, QStringLiteral("v"))
                                               : 100);
        }
        if (make)
            controller = make(engine, logger);
        // Reached when no creator is installed and when the creator returned null. Nothing is
        // registered then and the boot goes on.
        if (!controller) {
            LOGI("sipBoot.networkController: the network controller is not in this build");
        } else {
            core::Askable::registerConstValue(controller, sip::kSipManagerNetCtrl);
            if (logger) {
                // Held weakly, so this callback does not keep the controller alive; after its end
                // the source gives an empty QVariant.
                const std::weak_ptr<QObject> weak = controller;
                core::Askable::registerAsDirectSource(
                    controller.get(), QStringLiteral("eventLogger"),
                    [weak] {
                        const auto owner = weak.lock();
                        return owner ? owner->property("eventLogger") : QVariant();
                    },
                    core::kSipManagerNetCtrlEvents);
            }
        }
    }
    const QString handler = setting("sipBoot.notificationHandler").toString();
    // An empty setting means the default handler too. With another name the engine gets no handler
    // here.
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
    // The engine is fully set up by now, so whoever holds sipManager() can call start() later.
    if (settingBool("sipBoot.disableAutostart")) {
        LOGI("sipBoot.disableAutostart: the SIP engine waits for a start");
        return;
    }
    engine->start();
}

} // namespace sip
