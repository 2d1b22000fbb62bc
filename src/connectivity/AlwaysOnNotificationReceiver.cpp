/*
 * Turns the data of an incoming-call push into an outgoing SIP call that takes over the waiting
 * one. The data must be stored with setParkingData before the alert is answered; button 1 then
 * runs it through parkingNumber and the call setup, and the stored copy is dropped afterwards.
 * Pushes arriving at receiveNotification are logged and never stored here.
 */
#include "connectivity/AlwaysOnNotificationReceiver.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "connectivity/EngineAccess.h"
#include "connectivity/Keys.h"
#include "connectivity/PushPayload.h"
#include "core/Askable.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "core/Value.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipCall.h"

namespace connectivity {

void AlwaysOnNotificationReceiver::receiveNotification(const QVariantMap& payload)
{
    LOGI("AlwaysOn receiver got push %@", PushPayload::locKey(payload));
}

void AlwaysOnNotificationReceiver::alertViewClickedButtonAtIndex(int index)
{
    if (index == 1)
        parseCallToParkingRemoteNotificationKey(parkingData_);
    parkingData_.clear();
}

QString AlwaysOnNotificationReceiver::parkingNumber(const QVariantMap& payload)
{
    QString number = PushPayload::text(payload, QStringLiteral("cl"));
    if (number.isEmpty())
        number = PushPayload::firstLocArg(payload);
    // Without this return an empty number would leave the next step as a bare "+" and pass the
    // caller's empty check.
    if (number.isEmpty())
        return {};
    // The test looks for letters, not digits: "1234" becomes "+1234" and "12-34" becomes "+12-34",
    // while "bob" and "+1234" stay as they are.
    const bool hasLetter = std::any_of(number.begin(), number.end(), [](QChar c) { return c.isLetter(); });
    if (!hasLetter && !number.startsWith(QLatin1Char('+')))
        number.prepend(QLatin1Char('+'));
    return number;
}

std::shared_ptr<sip::SipCallParking>
AlwaysOnNotificationReceiver::parseCallToParkingRemoteNotificationKey(const QVariantMap& payload)
{
    const QString number = parkingNumber(payload);
    if (number.isEmpty()) {
        LOGE("Incoming-call push without \"cl\" or \"loc-args\": nothing picked up");
        return nullptr;
    }
    const auto engine = sipEngine();
    const auto manager = core::Askable::askFor(accounts::kAccountsMgrInstance);
    const auto account = manager ? manager->defaultAccount() : nullptr;
    if (!engine || !account) {
        LOGE("Incoming-call push without a SIP engine or default account: nothing picked up");
        return nullptr;
    }
    auto call = sip::SipCallParking::create(engine.get());
    call->setRemoteSipUri(core::Transform::transform(QStringLiteral("9999"), sip::kSipCoreUrlFull).toString());
    call->setMySipUri(core::format(QStringLiteral("%@@%@"), account->username(), account->domain()));
    call->setSipParkingDorvoNumber(number);
    call->setVideo(false);
    call->setReplacesHeader(PushPayload::text(payload, QStringLiteral("ci")));
    // The account's index is looked up by its uid; -1 stands for an account that has none.
    const QVariant index = core::Transform::transform(account->uid(), connectivity::kSipCoreUidSubpjindex);
    call->setAccId(index.isValid() ? index.toInt() : -1);
    // The setters come first because the call is placed here from the values they stored.
    call->makeCall2();
    return call;
}

} // namespace connectivity
