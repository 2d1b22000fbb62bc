/*
 * Answers the calling logic's questions about accounts and places calls, by default through the
 * registered SIP engine. The gate in use is one shared pointer behind a mutex, built on first
 * demand and replaceable at run time. The default gate keeps no engine of its own but looks it up
 * again for each request.
 */
#include "calling/SipGate.h"

#include "calling/Keys.h"
#include "core/Askable.h"
#include "core/Transform.h"
#include "settings/SettingsWrapper.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipAccount.h"
#include "sip/SipCall.h"

#include <mutex>

namespace calling {

namespace {

std::mutex gateMutex;
std::shared_ptr<SipGate> installed;

std::shared_ptr<sip::SIP> engine() { return core::Askable::require(sip::kSipManagerInstance); }

class EngineGate : public SipGate {
public:
    int defaultAccId() override { return engine() ? engine()->defaultAccId() : -1; }

    bool isRegistered(int stackIndex) override { return engine() && engine()->isRegisterd(stackIndex); }

    // Takes the account's uid, not the stack index isRegistered uses. No engine, an unknown
    // account and an unreachable server all give the same empty answer.
    std::optional<int> reachability(int uid) override
    {
        const auto sip = engine();
        const auto account = sip ? sip->findAccountFor(uid) : nullptr;
        int status = 0;
        if (!account || !account->reachabilityForSip(&status))
            return std::nullopt;
        return status;
    }

    bool placeCall(const QString& number, bool video, QObject* parentViewController) override
    {
        // A call object made by the strategy of the application wins over the engine's plain one.
        const QVariant made = core::Transform::transform(number, calling::kCallableIntoSip,
                                                         QVariantMap{{QStringLiteral("video"), video}});
        auto call = core::as<sip::SipCall>(made);
        if (!call) {
            call = sip::SipCall::create(engine().get());
            call->setRemoteSipUri(number);
            // Video needs both the caller's wish and the "videoCall" setting; a call made by the
            // transformer was given only the wish.
            call->setVideo(video && settings::SettingsWrapper::valueForKey(QStringLiteral("videoCall")).toBool());
        }
        call->makeCall(parentViewController);
        return true;
    }
};

} // namespace

std::shared_ptr<SipGate> SipGate::current()
{
    std::lock_guard lock(gateMutex);
    if (!installed)
        installed = std::make_shared<EngineGate>();
    // The caller gets its own share, so a gate replaced by setCurrent lives on until its last user
    // lets go.
    return installed;
}

void SipGate::setCurrent(std::shared_ptr<SipGate> gate)
{
    std::lock_guard lock(gateMutex);
    // Null is allowed: the next current() then builds the engine gate again.
    installed = std::move(gate);
}

} // namespace calling
