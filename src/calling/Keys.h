/*
 * SIPUIConnector uses two of these names: it checks for the avatar service and publishes itself.
 * As inline constants they can be included in many source files and still be one object each.
 */
#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "calling/AccountRates.h"
#include "calling/CallThroughCallMaker.h"
#include "calling/CallbackHelper.h"
#include "calling/Purposes.h"
#include "calling/SIPUIConnector.h"
#include "core/ServiceKey.h"

namespace calling {

// Typed as plain QObject, so users reach it without a calling type.
inline const core::ServiceKey<QObject> kAvatarMgrInstance{"avatarMgr.instance"};
inline const core::ServiceKey<calling::BalanceService> kBalanceMgrInstance{"balance.mgr.instance"};
inline const core::ServiceKey<calling::CallRatesService> kCallRatesMgrInstance{"callRates.mgr.instance"};
inline const core::ValueKey<QVariant> kCallThroughNumbers{"callThroughNumbers"};
inline const core::ValueKey<bool> kCallThroughPINVisible{"callThroughPINVisible"};
inline const core::ServiceKey<calling::CallbackHelper> kCallbackHelper{"CallbackHelper"};
inline const core::ValueKey<bool> kCallbackInProgress{"callbackInProgress"};
inline const core::ServiceKey<calling::RecentCallsRecorder> kRecentCallsMgr{"recentCalls.mgr"};
// Set by SIPUIConnector::attach(); detach() removes it if it still leads to that same connector.
inline const core::ServiceKey<calling::SIPUIConnector> kSipUIConnectorInstance{"sipUIConnector.instance"};

} // namespace calling
