#pragma once
// One input of the voicemail fuzz target, shared with the ordinary suite's replay of the kept
// inputs: a text the server sends, read as a command answer carrying a voicemail list, as the
// list document on its own and as a message-summary body. Counts are never negative; false
// when one is.
#include "sip/SipMwi.h"
#include "sip/SipUtils.h"
#include "voicemail/VoicemailMWINotify.h"
#include "voicemail/VoicemailSrcExpanded.h"

namespace voicemail_fuzz {

inline bool readVoicemailInput(const QByteArray& input)
{
    const QString text = QString::fromUtf8(input);
    const QMap<QString, QString> pairs = sip::SipUtils::ParseMessage(text);
    (void)voicemail::VoicemailSrcExpanded::parseVoicemails(pairs.value(voicemail::kVoiceMailMessagesKey));
    (void)voicemail::VoicemailSrcExpanded::parseVoicemails(text);
    const voicemail::MwiCounts counts = voicemail::VoicemailMWINotify::countsOf(text);
    (void)voicemail::VoicemailMWINotify::searchHeader(QStringLiteral("Messages-Waiting"), text);
    const sip::MwiSummary summary = sip::parseMessageSummary(input);
    return counts.newMessages >= 0 && counts.oldMessages >= 0 && summary.newMessages >= 0 && summary.oldMessages >= 0;
}

} // namespace voicemail_fuzz
