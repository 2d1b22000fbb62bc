#include "core/AccountStateEvents.h"

#include "core/Askable.h"
#include "core/Keys.h"

#include <QCoreApplication>

namespace core {

namespace {

class FunctionListener : public AccountStateListener {
public:
    explicit FunctionListener(std::function<void(const AccountStateEvent&)> onEvent)
        : onEvent(std::move(onEvent))
    {
    }
    void accountStateChanged(const AccountStateEvent& event) override { onEvent(event); }

private:
    std::function<void(const AccountStateEvent&)> onEvent;
};

} // namespace

QString AccountStateEvent::statusText() const
{
    switch (state) {
    case RegistrationState::Registered: return QCoreApplication::translate("Localizable", "registered");
    case RegistrationState::Registering: return QCoreApplication::translate("Localizable", "registering...");
    case RegistrationState::NotRegistered: break;
    }
    return QCoreApplication::translate("Localizable", "not registered");
}

std::shared_ptr<AccountStateEvents> accountStateEvents()
{
    return Askable::askFor<AccountStateEvents>(core::kAccountsMgrInstance);
}

bool listenToAccountStates(QObject* receiver, std::function<void(const AccountStateEvent&)> onEvent)
{
    const auto source = accountStateEvents();
    if (!source || !receiver)
        return false;
    auto listener = std::make_shared<FunctionListener>(std::move(onEvent));
    source->addAccountStateListener(listener, receiver);
    QObject::connect(receiver, &QObject::destroyed, [weak = std::weak_ptr<AccountStateEvents>(source), listener] {
        if (const auto alive = weak.lock())
            alive->removeAccountStateListener(listener.get());
    });
    return true;
}

} // namespace core
