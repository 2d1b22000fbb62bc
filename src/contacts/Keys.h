/*
 * Ties each registry name to the C++ type that its users work with, so that callers such as the
 * avatar and contact detail code need no casts. The constants are inline, so including this header
 * in many sources still gives one object per key.
 */
#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "contacts/AvatarsManager.h"
#include "contacts/ContactsCore.h"
#include "contacts/ContactsImporter.h"
#include "contacts/ContactsV2InjectorImpl.h"
#include "core/ServiceKey.h"

namespace contacts {

inline const core::ValueKey<bool> kAppIsTolvEx{"app.isTolvEx"};
inline const core::ServiceKey<contacts::AvatarsManager> kAvatarMgrInstance{"avatarMgr.instance"};
inline const core::ServiceKey<QObject> kCtxCoreCallItemFinder{"ctxCore.callItemFinder"};
// A QVariant key leaves it to the caller to check what the value holds.
inline const core::ValueKey<QVariant> kCtxCoreCompanyDirectoryInstance{"ctxCore.companyDirectoryInstance"};
inline const core::ValueKey<QVariant> kCtxCoreFf{"ctxCore.ff"};
inline const core::ValueKey<QVariant> kCtxCoreIdFinder{"ctxCore.idFinder"};
inline const core::ServiceKey<contacts::ContactsImporter> kCtxCoreImporter{"ctxCore.importer"};
inline const core::ServiceKey<contacts::ContactsV2InjectorImpl> kCtxCoreInjector{"ctxCore.injector"};
inline const core::ServiceKey<contacts::ContactsCore> kCtxCoreInstance{"ctxCore.instance"};

inline const core::Purpose kCtxCoreSubToABID{"ctxCore.sub.toABID"};

} // namespace contacts
