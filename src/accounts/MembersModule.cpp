#include "accounts/MembersModule.h"

#include "accounts/FileMembersSerializer.h"
#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MemberSettingsDataSource.h"
#include "accounts/MembersManager.h"
#include "core/AccountStateEvents.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "settings/SettingsWrapper.h"

namespace accounts {

MembersModule::MembersModule()
    : membersManager(std::make_shared<MembersManager>())
{
    // The registry answers the manager from now on: screens made before it hear its states.
    core::announceAccountStateSource(membersManager);
}

MembersModule::~MembersModule() = default;

std::optional<QVariant> MembersModule::bootObjToBind() { return core::ref(membersManager); }

void MembersModule::bootBind(const QString&)
{
    const core::ObjectRef engine = core::as<QObject>(core::Askable::askForObject(accounts::kSipManagerInstance));
    if (!engine)
        core::ProgrammingError::raise(QStringLiteral("Sip manager required!"));
    if (auto follower = std::dynamic_pointer_cast<MembersManagerDelegateProtocol>(engine))
        membersManager->addDelegate(follower);
    else
        LOGE("The SIP engine %@ does not follow the accounts", QString::fromLatin1(engine->metaObject()->className()));

    const auto provider = MemberSettingsDataSource::instance();
    settings::SettingsWrapper::registerDataProvider(provider);
    core::Askable::registerConstValue(provider, accounts::kAccountsBridgeSettings);
}

void MembersModule::bootFinalize(const QString&)
{
    auto store = std::make_shared<FileMembersSerializer>(QStringLiteral("accounts"));
    store->setAccountImplementationClass(&Member::create);
    membersManager->addSerializer(store, QStringLiteral("files"));
    // Listening first: loading hands the accounts to the engine, whose registrar may answer
    // before the boot goes on, and a state nobody heard would leave the account unregistered on
    // screen until its next refresh.
    membersManager->registerToInfoCenter();
    membersManager->loadStoredAccounts();
}

} // namespace accounts
