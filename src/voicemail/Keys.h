#pragma once
// The registry names and conversion purposes declared here, with the type their users get; see
// core/ServiceKey.h.
#include "core/ServiceKey.h"
#include "voicemail/VoicemailManager.h"

namespace voicemail {

inline const core::ServiceKey<voicemail::VoicemailManager> kVoicemailMgrInstance{"voicemail.mgr.instance"};

} // namespace voicemail
