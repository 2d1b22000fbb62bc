/*
 * Turns message-summary notifications into a count kept on the account and an event on the hub.
 * Those of a subscription enter through onMwiInfo(), unsolicited ones through
 * onOutOfDialogNotify(), which first checks their type, the setting and their source. Both end in
 * announce(), which parses the body, stores the count and publishes it. newVoiceMessages() later
 * reads the stored count back from the account's entry.
 */
#include "sip/SipMwi.h"

#include "core/Log.h"
#include "sip/InfoCenter.h"
#include "sip/NotifySource.h"
#include "sip/SipAccount.h"
#include "sip/SipAccountTable.h"
#include "stack/Endpoint.h"

namespace sip {

namespace {

// The leading count of "3/10 (1/2)"; a count too long to be one gives 0.
int leadingCount(const QString& value)
{
    qsizetype digits = 0;
    // Stops at the first character that is no digit, so "3/10" gives 3 and "none" gives 0. Nine
    // digits always fit an int, whose largest value, 2147483647, has ten.
    while (digits < value.size() && value.at(digits).isDigit())
        ++digits;
    return digits > 0 && digits <= 9 ? value.left(digits).toInt() : 0;
}

} // namespace

// "Messages-Waiting: yes" and "Voice-Message: 3/10 (1/2)" give true, 3 and 10. A missing line
// leaves its fields at false or 0.
MwiSummary parseMessageSummary(const QByteArray& body)
{
    MwiSummary summary;
    // The first line of each name counts. Flags record that, because a first "no" or 0 looks just
    // like a field not yet set.
    bool waitingSeen = false, voiceSeen = false;
    for (const QByteArray& rawLine : body.split('\n')) {
        // Lines end in CRLF; the split leaves the CR, which the trim removes.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString name = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (!waitingSeen && name.compare(QLatin1String("Messages-Waiting"), Qt::CaseInsensitive) == 0) {
            waitingSeen = true;
            summary.messageWaiting = value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
        } else if (!voiceSeen && name.compare(QLatin1String("Voice-Message"), Qt::CaseInsensitive) == 0) {
            voiceSeen = true;
            summary.newMessages = leadingCount(value);
            const qsizetype slash = value.indexOf(QLatin1Char('/'));
            // The first slash splits "3/10 (1/2)" into "3" and "10 (1/2)", so the pair in brackets
            // plays no part.
            if (slash > 0)
                summary.oldMessages = leadingCount(value.mid(slash + 1).trimmed());
        }
    }
    return summary;
}

SipMwi::SipMwi(InfoCenter& hub, const SipAccountTable& accounts)
    : hub(hub)
    , accounts(accounts)
{
}

void SipMwi::onMwiState(int account, stack::SubscriptionState state)
{
    // Numbered from 1: 0 stays "no subscription".
    LOGI("acc_id:%d sate:%d", account, int(state) + 1);
}

void SipMwi::onMwiInfo(int account, const stack::NotifyInfo& info) { announce(account, info.raw, info.body); }

int SipMwi::onOutOfDialogNotify(const stack::IncomingRequest& request)
{
    // Tested with contains, so a type followed by parameters passes too. 481 is SIP's answer for a
    // subscription that does not exist.
    if (!request.contentType.contains(QLatin1String("application/simple-message-summary"), Qt::CaseInsensitive))
        return 481;
    if (!unsolicited) {
        LOGI("unsolicited message summary %@ from %@ refused: not enabled", request.callId, request.from);
        return 481;
    }
    if (!isFromVoicemailServer(request, &accounts)) {
        LOGW("unsolicited message summary %@ from %@ (sent from %@) for account %d refused: not the account's "
             "voicemail server",
             request.callId, request.from, request.source, request.account);
        return 481;
    }
    announce(request.account, request.raw, request.body);
    return 200;
}

int SipMwi::newVoiceMessages(int account) const
{
    const auto entry = accounts.findPjAccountFor(account);
    return entry ? entry->mwiNewVoiceMessages() : 0;
}

void SipMwi::announce(int account, const QByteArray& raw, const QByteArray& body)
{
    // The raw packet serves the log only, with its secrets masked; the counts come from the body
    // alone.
    LOGI("acc_id:%d packet: %@", account, stack::maskSecrets(QString::fromUtf8(raw)));
    const MwiSummary summary = parseMessageSummary(body);
    // Stored before the hub is told, so a receiver that asks newVoiceMessages() gets the new
    // count. The event goes out even when the index has no entry.
    if (const auto entry = accounts.findPjAccountFor(account))
        entry->setMwiNewVoiceMessages(summary.newMessages);
    hub.updateState(kSipMwiUpdate, kInfoCenterCategorySipMwi,
                    {{"isDefaultAccId", account == accounts.getDefaultAccId()},
                     {"acc_id", account},
                     {"messageWaiting", summary.messageWaiting},
                     {"newMessages", summary.newMessages},
                     {"oldMessages", summary.oldMessages}},
                    false);
    LOGI("messageWating %d %d", summary.messageWaiting ? 1 : 0, summary.newMessages);
}

} // namespace sip
