/*
 * Connects the voicemail service to the running application by filling a VoicemailEnvironment with
 * functions over the service registry. These look up their service at each call instead of holding
 * it, so several can return null or nothing while a service is absent. The helpers translate
 * between account uids and stack indexes and place the voicemail call; member() resolves a uid
 * through the functions of whichever environment it is called on.
 */
#include "voicemail/VoicemailEnvironment.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "calling/CallingAlerts.h"
#include "calling/ValidationCenter.h"
#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/FileHelper.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "sip/InfoCenter.h"
#include "sip/Keys.h"
#include "sip/NotifySource.h"
#include "sip/SIP.h"
#include "sip/SipCall.h"

namespace voicemail {

namespace {

std::shared_ptr<sip::SIP> engine() { return core::Askable::askFor(sip::kSipManagerInstance); }

// Nothing when the conversion gives no number or a negative one, so callers need not test for -1
// themselves.
std::optional<int> stackIndex(qint64 uid)
{
    bool ok = false;
    const int index = core::Transform::transform(QVariant(qlonglong(uid)), sip::kSipCoreUidPjindex).toInt(&ok);
    return ok && index >= 0 ? std::optional<int>(index) : std::nullopt;
}

std::optional<qint64> uidOf(int index)
{
    bool ok = false;
    const qint64 uid = core::Transform::transform(QVariant(index), accounts::kSipCorePjindexUid).toLongLong(&ok);
    return ok && uid >= 0 ? std::optional<qint64>(uid) : std::nullopt;
}

bool call(qint64 uid, const QString& address, QObject* parent)
{
    const std::optional<int> index = stackIndex(uid);
    // The check comes before the engine is asked for, and gets -1 when the account has no stack
    // index. In that case the call is still placed, only without an account id set on it.
    if (!calling::ValidationCenter::networkNeededBeforeCall(index.value_or(-1)))
        return false;
    const auto sip = engine();
    if (!sip) {
        LOGE("No SIP engine: voicemail call to %@ not placed", address);
        return false;
    }
    auto voicemailCall = sip::CustomSipCall::create(sip.get());
    if (index)
        voicemailCall->setAccId(*index);
    voicemailCall->setVideo(false);
    voicemailCall->setRemoteSipUri(address);
    voicemailCall->makeCall(parent);
    return true;
}

} // namespace

VoicemailEnvironment VoicemailEnvironment::fromRegistry()
{
    VoicemailEnvironment env;
    env.defaultAccount = [] { return core::Askable::askFor(accounts::kAccountsAccountsDef); };
    env.accountByUid = [](qint64 uid) -> std::shared_ptr<accounts::Member> {
        const auto manager = core::Askable::askFor(accounts::kAccountsMgrInstance);
        return manager ? manager->accountByUID(int(uid)) : nullptr;
    };
    env.messageLayer = []() -> std::shared_ptr<core::IOLayer> {
        const auto sip = engine();
        return sip ? sip->sipMessagesIOLayer() : nullptr;
    };
    env.stackIndexOfUid = stackIndex;
    env.uidOfStackIndex = uidOf;
    env.fromAccountServer = sip::isServerCommandSender;
    env.placeCall = call;
    env.showAlert
        = [](const QString& title, const QString& message) { calling::CallingAlerts::showErrorLater(title, message); };
    env.badges = [] { return core::Askable::askFor(core::kBadgesManagerInstance); };
    // Returns the function that ends the subscription, or an empty one without an engine; calling
    // an empty std::function throws, so test it first.
    env.followMwi
        = [](const std::shared_ptr<sip::InfoCenterProtocol>& listener, QObject* receiver) -> std::function<void()> {
        const auto sip = engine();
        if (!sip)
            return {};
        sip->infoCenter().addDelegate(listener, sip::kInfoCenterCategorySipMwi, receiver);
        // The returned function must not keep the engine alive, and has nothing to remove once the
        // engine is gone. The raw listener pointer only tells removeDelegate() which entry is
        // meant and does not extend the listener's life.
        const std::weak_ptr<sip::SIP> weak = sip;
        const sip::InfoCenterProtocol* followed = listener.get();
        return [weak, followed] {
            if (const auto alive = weak.lock())
                alive->infoCenter().removeDelegate(followed);
        };
    };
    // Unlike the functions above, the folder is worked out once, here.
    env.folder = core::FileHelper::prefferedPath(QStringLiteral("voicemails"), 0);
    return env;
}

// A uid of -1 asks for the default account. Functions left unset count as finding nothing.
std::shared_ptr<accounts::Member> VoicemailEnvironment::member(qint64 uid) const
{
    if (uid == -1)
        return defaultAccount ? defaultAccount() : nullptr;
    if (accountByUid)
        if (auto found = accountByUid(uid))
            return found;
    // The default account may not be in the manager's table yet (tests, first start).
    const auto fallback = defaultAccount ? defaultAccount() : nullptr;
    // The default account stands in only if its uid matches: asking for 7 when the default is 3
    // gives null, not the wrong account.
    return fallback && fallback->uid() == uid ? fallback : nullptr;
}

} // namespace voicemail
