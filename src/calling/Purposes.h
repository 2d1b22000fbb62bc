#pragma once
// The conversion purposes that calling's providers register, apart from its registry names: a
// purpose carries no type, so readers outside calling (the presence parsers, which the fuzz
// targets link alone) can name one without linking the types behind calling's services.
#include "core/ServiceKey.h"

namespace calling {

inline const core::Purpose kCallableIntoSip{"callable.intoSip"};
inline const core::Purpose kCommonDisplayName{"common.displayName"};
inline const core::Purpose kContactCoreCallItemRaw{"contactCore.callItem.raw"};
inline const core::Purpose kCtxCoreContactInexact{"ctxCore.contact.inexact"};
inline const core::Purpose kInternationalReverseNumberTransform{"international.reverse.number.transform"};
inline const core::Purpose kSipCoreUrlUser{"sipCore.url.user"};
inline const core::Purpose kSipCoreUrlUserDomain{"sipCore.url.user_domain"};

} // namespace calling
