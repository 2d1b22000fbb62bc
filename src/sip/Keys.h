/*
 * Gathers the names under which services, values and conversions are looked up, as typed constants
 * instead of loose strings. Service keys carry a class, value keys carry a value type, and
 * purposes carry a name alone. Being inline, each constant is one object shared by all the sources
 * that include this header.
 */
#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"
#include "sip/OfflineHistoryProtocol.h"
#include "sip/SIP.h"
#include "sip/SIPUIConnectorProtocol.h"
#include "sip/SipHeadersManipulator.h"
#include "sip/SipOwnImplementationProtocol.h"
#include "sip/SubSipAccountProtocol.h"

namespace sip {

inline const core::ServiceKey<sip::SubSipAccountProtocol> kAlwaysOnSubaccount{"alwaysOn.subaccount"};
// Typed as QVariant, so the key itself does not fix the type of the value inside; the user has to
// convert it, unlike with the bool key below.
inline const core::ValueKey<QVariant> kApplicationIdleTimerDisabledProvider{"application.idleTimerDisabledProvider"};
inline const core::ValueKey<bool> kApplicationSupportsTelephony{"application.supportsTelephony"};
inline const core::ServiceKey<sip::OfflineHistoryProtocol> kOfflineHistoryMgrInstance{"offline.history.mgr.instance"};
inline const core::ValueKey<QVariant> kResourceManagerCheckDeviceType{"resourceManager.checkDeviceType"};
inline const core::ValueKey<qint64> kResourceManagerCheckDeviceTypeSpeed{"resourceManager.checkDeviceTypeSpeed"};
inline const core::ServiceKey<sip::SipHeadersManipulator> kSipCoreManip{"sipCore.manip"};
inline const core::ServiceKey<sip::SIP> kSipManagerInstance{"sipManager.instance"};
// The type is plain QObject, so a user who needs a more specific class has to cast.
inline const core::ServiceKey<QObject> kSipManagerNetCtrl{"sipManager.net.ctrl"};
inline const core::ServiceKey<sip::SipOwnImplementationProtocol> kSipOwnImplementation{"sip.ownImplementation"};
inline const core::ServiceKey<sip::SIPUIConnectorProtocol> kSipUIConnectorInstance{"sipUIConnector.instance"};
inline const core::ValueKey<QVariant> kTypingManagerInstance{"TypingManager.instance"};
inline const core::Purpose kDialPlanNumberTransform{"dialPlan.number.transform"};
inline const core::Purpose kSipCorePjindexSipAccount{"sipCore.pjindex.sipAccount"};
inline const core::Purpose kSipCoreUidPjindex{"sipCore.uid.pjindex"};
// This and the next two are separate purposes whose strings differ only in their endings, so a
// mistyped ending would name another one.
inline const core::Purpose kSipCoreUrlFull{"sipCore.url.full"};
inline const core::Purpose kSipCoreUrlFull3Nodp{"sipCore.url.full3.nodp"};
inline const core::Purpose kSipCoreUrlFullNodp{"sipCore.url.full.nodp"};

} // namespace sip
