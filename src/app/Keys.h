/*
 * Constants that tie registry names to C++ types: a ServiceKey carries an interface, a ValueKey a
 * plain value, with QVariant where no narrower type is fixed. Being inline, each key is one object
 * shared by the files that include this header.
 */
#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "app/AnalyticsManagerProtocol.h"
#include "app/NeighbourServices.h"
#include "core/ServiceKey.h"

namespace app {

inline const core::ServiceKey<app::AnalyticsManagerProtocol> kAnalyticsMgr{"analytics.mgr"};
inline const core::ValueKey<bool> kAppIsTargetGenerator{"app.isTargetGenerator"};
inline const core::ValueKey<bool> kApplicationIsVeryHighVideoQualityEnable{"application.isVeryHighVideoQualityEnable"};
inline const core::ValueKey<QVariant> kAskCommonCredUsername{"ask.common.credUsername"};
inline const core::ServiceKey<app::CallItemFinderProtocol> kCtxCoreCallItemFinder{"ctxCore.callItemFinder"};
// The spelling is part of the registry name; correcting it in one place would separate providers
// from users.
inline const core::ValueKey<QVariant> kInternallBuildVer{"internallBuildVer"};
inline const core::ValueKey<QVariant> kNetQueue{"net.queue"};
inline const core::ValueKey<QVariant> kNsuserdefaultsStandarduserdefaultsDictionary{
    "nsuserdefaults.standarduserdefaults.dictionary"};
inline const core::ValueKey<QVariant> kSiInst{"si.inst"};
inline const core::ServiceKey<app::VoicemailListing> kVoicemailMgrInstance{"voicemail.mgr.instance"};

} // namespace app
