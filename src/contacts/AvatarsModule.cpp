/*
 * Builds the avatar service in two boot steps and takes it down again. bootSetup creates the
 * manager and registers it with its placeholder; bootFinalize then reads the settings and gives
 * the manager its sources and default picture, so it must run second.
 */
#include "contacts/AvatarsModule.h"

#include "contacts/AddressBookAvatarSource.h"
#include "contacts/AvatarsManager.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "core/FileHelper.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"

namespace contacts {

AvatarsModule::AvatarsModule() = default;

// Without bootSetup nothing was registered, so there is nothing to take back.
AvatarsModule::~AvatarsModule()
{
    if (!inst)
        return;
    core::Askable::unregisterKey(contacts::kAvatarMgrInstance);
    core::Askable::unregisterKey(core::kAvatarMgrAvatar);
}

std::shared_ptr<AvatarSource> AvatarsModule::makeSource(const QString& name)
{
    if (name == AddressBookAvatarSource::className)
        return std::make_shared<AddressBookAvatarSource>();
    LOGE("Requested '%@' avatar source not found!", name);
    core::ProgrammingError::raise("upsi");
}

void AvatarsModule::bootSetup(const QString&)
{
    inst = std::make_shared<AvatarsManager>();
    core::Askable::registerConstValue(inst, contacts::kAvatarMgrInstance);
    // The registered function holds the manager weakly, so it does not prolong its life; once the
    // manager is gone, or while no placeholder is set, it gives an empty value.
    std::weak_ptr<AvatarsManager> weak = inst;
    core::Askable::registerAsDirectSource(
        inst.get(), QStringLiteral("defaultAvatar"),
        [weak]() -> QVariant {
            const auto manager = weak.lock();
            return manager && !manager->defaultAvatar().isNull() ? QVariant(manager->defaultAvatar()) : QVariant();
        },
        core::kAvatarMgrAvatar);
}

void AvatarsModule::bootFinalize(const QString&)
{
    const QVariantMap settings = platform::UserDefaults::standard().dictionary(QStringLiteral("avatarMgr"));
    // The order of the names is the order in which the manager asks the sources. "A,,B" gives two
    // names, as empty parts are skipped.
    for (const QString& name : settings.value(QStringLiteral("sources")).toString().split(',', Qt::SkipEmptyParts)) {
        LOGI("Registering avatar source %@", name.trimmed());
        inst->registerAvatarSource(makeSource(name.trimmed()));
    }
    const QString image = settings.value(QStringLiteral("defaultAvatar")).toString();
    if (image.isEmpty())
        return;
    const QString path = core::FileHelper::pathInside(platform::Bundle::resourcesPath(), image);
    const QImage picture(path);
    if (picture.isNull())
        LOGE("The placeholder avatar %@ is no image resource", image);
    // A picture that could not be read is still set, as a null image, so the registered
    // placeholder then reads as an empty value.
    inst->setDefaultAvatar(picture);
}

} // namespace contacts
