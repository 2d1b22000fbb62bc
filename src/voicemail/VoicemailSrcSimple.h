#pragma once
// Voicemail type 1: the account can only dial its voicemail number.
#include "voicemail/VoicemailSrc.h"

namespace voicemail {

class VoicemailSrcSimple : public VoicemailSrc {
public:
    int voicemailType() const override { return 1; }
    bool callVoicemailWithParentViewController(QObject* parent, const QString& number) override;
};

} // namespace voicemail
