#include "voicemail/VoicemailMWINotify.h"

#include "core/Log.h"
#include "core/StringUtils.h"

namespace voicemail {

namespace {

// An optional sign and the leading digits; 0 without digits or when they are too many for a count.
int leadingInteger(const QString& text)
{
    qsizetype end = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')) ? 1 : 0;
    const qsizetype digitsStart = end;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    if (end == digitsStart || end - digitsStart > 9)
        return 0;
    return text.left(end).toInt();
}

// The line's value after the marker (without regard to case), without the line end; nothing
// when the marker is absent.
std::optional<QString> lineValue(const QString& text, const QString& marker)
{
    if (!text.contains(marker, Qt::CaseInsensitive))
        return std::nullopt;
    QString value = core::StringUtils::extractFrom(text, marker, QStringLiteral("\n"));
    if (value.endsWith(QLatin1Char('\r')))
        value.chop(1);
    return value;
}

} // namespace

VoicemailMWINotify::VoicemailMWINotify(Store store)
    : store(std::move(store))
{
}

QString VoicemailMWINotify::searchHeader(const QString& name, const QString& headers)
{
    const std::optional<QString> value = lineValue(headers, name + QLatin1Char(':'));
    if (!value || value->trimmed().isEmpty())
        return {};
    return *value;
}

MwiCounts VoicemailMWINotify::countsOf(const QString& body)
{
    MwiCounts counts;
    const std::optional<QString> waiting = lineValue(body, QStringLiteral("Messages-Waiting:"));
    // The value is case-insensitive: servers write "yes", "Yes" and "YES".
    if (!waiting || waiting->trimmed().compare(QLatin1String("yes"), Qt::CaseInsensitive) != 0)
        return counts;
    std::optional<QString> voice = lineValue(body, QStringLiteral("Voice-Message:"));
    if (!voice)
        return counts;
    QString value = voice->left(voice->indexOf(QLatin1Char('(')));
    value.remove(QLatin1Char(' '));
    const QStringList parts = value.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return counts;
    counts.newMessages = leadingInteger(parts.at(0));
    counts.oldMessages = leadingInteger(parts.at(1));
    // A signed count reads, but no mailbox holds fewer than no messages: the badge would show it.
    if (counts.newMessages < 0 || counts.oldMessages < 0) {
        LOGW("Message summary with a negative voice message count (%@) read as no messages", *voice);
        return {};
    }
    return counts;
}

bool VoicemailMWINotify::checkIfCanProcess(const QString& method, const QByteArray&, int,
                                           const QVariantMap& packetDictionary)
{
    if (method != QLatin1String("NOTIFY"))
        return false;
    const QString type
        = searchHeader(QStringLiteral("Content-Type"), packetDictionary.value(QStringLiteral("header")).toString());
    return type.contains(QLatin1String("application/simple-message-summary"));
}

bool VoicemailMWINotify::packetArrived(const QByteArray&, const QString&, int pjsipAccId,
                                       const QVariantMap& packetDictionary)
{
    const MwiCounts counts = countsOf(packetDictionary.value(QStringLiteral("body")).toString());
    LOGI("Voice messages for stack account %d: %d new, %d old", pjsipAccId, counts.newMessages, counts.oldMessages);
    if (store)
        store(pjsipAccId, counts);
    return true;
}

} // namespace voicemail
