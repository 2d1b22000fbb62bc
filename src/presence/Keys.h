#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"
#include "presence/PresenceManager.h"
#include "presence/RichCommunicationSuite.h"

namespace presence {

inline const core::ValueKey<QVariant> kFileTransferMgr{"fileTransfer.mgr"};
inline const core::ServiceKey<presence::PresenceManager> kPresenceMgr{"presence.mgr"};
inline const core::ValueKey<QVariant> kRcsDiscoveryInstance{"rcs.discovery.instance"};
inline const core::ServiceKey<presence::RichCommunicationSuite> kRcsInstance{"rcs.instance"};

} // namespace presence
