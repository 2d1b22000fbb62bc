/*
 * Refuses by default every call, move and delete that a kind of source does not override, and lets
 * the simple source dial through its manager's environment.
 */
#include "voicemail/VoicemailSrc.h"

#include "voicemail/VoicemailManager.h"
#include "voicemail/VoicemailSrcSimple.h"

namespace voicemail {

bool VoicemailSrc::callVoicemailWithParentViewController(QObject*, const QString&) { return false; }
bool VoicemailSrc::callVoicemailMessageAtIndex(qsizetype, QObject*) { return false; }
bool VoicemailSrc::moveVoicemailMessageAtIndex(qsizetype, int) { return false; }
bool VoicemailSrc::deleteVoicemailAtIndex(qsizetype) { return false; }

bool VoicemailSrcSimple::callVoicemailWithParentViewController(QObject* parent, const QString& number)
{
    // The manager is held weakly, so dialling fails once it is gone.
    const auto manager = voicemailManager();
    if (!manager || !manager->environment().placeCall)
        return false;
    return manager->environment().placeCall(accountID(), number, parent);
}

} // namespace voicemail
