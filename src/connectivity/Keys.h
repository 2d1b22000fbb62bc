/*
 * Ties each registry name to a C++ type at compile time, so that a lookup through one of these
 * constants yields that type without a cast at the caller. Service keys stand for shared objects,
 * value keys for plain data and the purpose for a conversion.
 */
#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "connectivity/AlwaysOnCaseHandler.h"
#include "connectivity/AlwaysOnConnectorProtocol.h"
#include "connectivity/ConnectivityServices.h"
#include "core/ServiceKey.h"

namespace connectivity {

inline const core::ServiceKey<connectivity::AlwaysOnNotificationReceiverProtocol> kAlwaysOnNotificationReceiver{
    "alwaysOn.notification.receiver"};
inline const core::ServiceKey<connectivity::AlwaysOnCaseHandler> kAlwaysOnNotificationsMgrInstance{
    "alwaysOn.notifications.mgr.instance"};
inline const core::ServiceKey<connectivity::AlwaysOnConnectorProtocol> kAonConnector{"aonConnector"};
// registerRemoteToken removes the old value before it registers the new one.
inline const core::ValueKey<QVariant> kApnsTokenToSend{"apns_token_to_send"};
inline const core::ValueKey<bool> kApplicationReceivePush{"application.receivePush"};
inline const core::ServiceKey<connectivity::PushServiceProtocol> kPushInst{"push.inst"};
inline const core::Purpose kSipCoreUidSubpjindex{"sipCore.uid.subpjindex"};

} // namespace connectivity
