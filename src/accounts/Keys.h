/*
 * Binds each registry name to the type of the object or value found under it, so that a lookup
 * through these constants needs no cast or repeated string. The purposes name conversions and
 * carry no type. Being inline, each constant is one object shared by all files that include it.
 */
#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "accounts/Member.h"
#include "accounts/MemberSettingsDataSource.h"
#include "accounts/MembersManager.h"
#include "core/ServiceKey.h"

namespace accounts {

inline const core::ServiceKey<accounts::Member> kAccountsAccountsDef{"accounts.accounts.def"};
inline const core::ValueKey<QVariant> kAccountsAccountsEnabled{"accounts.accounts.enabled"};
inline const core::ServiceKey<accounts::MemberSettingsDataSource> kAccountsBridgeSettings{"accounts.bridge.settings"};
inline const core::ServiceKey<accounts::MembersManager> kAccountsMgrInstance{"accounts.mgr.instance"};
inline const core::ServiceKey<QObject> kSipManagerInstance{"sipManager.instance"};
inline const core::Purpose kMemberMgrUid2member{"member.mgr.uid2member"};
inline const core::Purpose kMemberMgrUrl2member{"member.mgr.url2member"};
inline const core::Purpose kSipCorePjindexUid{"sipCore.pjindex.uid"};

} // namespace accounts
