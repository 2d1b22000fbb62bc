/*
 * Ties registry names to the C++ types their users work with, so that a lookup goes through a
 * typed constant instead of a bare string. The text in each key is what the lookup matches on, so
 * it must stay equal to the name the provider registers under. The constants are inline, so all
 * files including this header share one object per key.
 */
#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/AccountServices.h"
#include "core/BadgesManager.h"
#include "core/CallTimeCollector.h"
#include "core/CallerIdSource.h"
#include "core/EventLogger.h"
#include "core/PresenceTypeReader.h"
#include "core/Repeater.h"
#include "core/ScreenAnalytics.h"
#include "core/ServiceKey.h"

namespace core {

// Typed only as QObject, so users needing more than the base class must cast.
inline const core::ServiceKey<QObject> kAccountsAccountsDef{"accounts.accounts.def"};
inline const core::ServiceKey<core::NewAccountSource> kAccountsMgrInstance{"accounts.mgr.instance"};
inline const core::ServiceKey<core::ScreenAnalytics> kAnalyticsMgr{"analytics.mgr"};
inline const core::ServiceKey<core::CallTimeCollector> kApplicationRateApp{"application.rateApp"};
// A QVariant key leaves the value's type open; its users convert it themselves.
inline const core::ValueKey<QVariant> kAvatarMgrAvatar{"avatarMgr.avatar"};
inline const core::ServiceKey<core::BadgesManager> kBadgesManagerInstance{"BadgesManager.instance"};
inline const core::ServiceKey<core::CallerIdSource> kCallthInst{"callth.inst"};
inline const core::ServiceKey<core::Repeater> kCommonRep{"common.rep"};
inline const core::ServiceKey<core::PresenceTypeReader> kPresenceMgr{"presence.mgr"};
inline const core::ValueKey<QVariant> kProfileSelectedAccount{"profileSelectedAccount"};
inline const core::ServiceKey<core::EventLogger> kSipManagerNetCtrlEvents{"sipManager.net.ctrl.events"};

} // namespace core
