/*
 * Turns server-command text into a key/value map, judges whether such a map is a command, and
 * swaps a notification's sound for a beep while a cellular call is on. isServerCommand takes a map
 * of the kind ParseMessage returns; nothing is kept between calls.
 */
#include "sip/SipUtils.h"

#include "core/StringUtils.h"
#include "platform/CallCenter.h"

namespace sip {

namespace {

const QString kMarker = QStringLiteral("RIZIDEZ_COMMAND");
const QString kLineEnd = QStringLiteral("\r\n");

} // namespace

QMap<QString, QString> SipUtils::ParseMessage(const QString& text)
{
    QMap<QString, QString> result;
    // This check is case-sensitive while the search in the loop is not, so text whose only marker
    // is in another case yields an empty map.
    if (!text.contains(kMarker, Qt::CaseSensitive))
        return result;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype marker = text.indexOf(kMarker, pos, Qt::CaseInsensitive);
        const qsizetype start = marker < 0 ? pos : marker + kMarker.size();
        const qsizetype end = text.indexOf(kLineEnd, start);
        const QString line = text.mid(start, (end < 0 ? text.size() : end) - start);
        pos = end < 0 ? text.size() : end + kLineEnd.size();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Text up to the first colon is dropped and the next colon splits key from value: after
        // the marker, ": Message: Command" gives "Message" and "Command".
        const QString part = colon < 0 ? line : line.mid(colon + 1);
        const qsizetype split = part.indexOf(QLatin1Char(':'));
        const QString key = core::StringUtils::TrimString(split < 0 ? part : part.left(split));
        // A line without a key says nothing; counting it would make any marker a command.
        if (key.isEmpty())
            continue;
        // A repeated key keeps the value of its last line.
        result.insert(key, split < 0 ? QString() : core::StringUtils::TrimString(part.mid(split + 1)));
    }
    return result;
}

bool SipUtils::isServerCommand(const QMap<QString, QString>& parsed)
{
    if (parsed.isEmpty())
        return false;
    const auto message = parsed.constFind(QStringLiteral("Message"));
    return message == parsed.cend() || *message == QLatin1String("Command");
}

QString SipUtils::getSoundName(const QString& name, bool longer)
{
    if (cellularCallCount() > 0)
        return longer ? QStringLiteral("beepbeep4s.wav") : QStringLiteral("beepbeep.wav");
    return name;
}

unsigned SipUtils::cellularCallCount() { return unsigned(platform::CallCenter().activeCallCount()); }

} // namespace sip
