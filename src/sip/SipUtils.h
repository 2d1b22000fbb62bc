#pragma once
// Helpers the message modules share: the key/value lines of server-command texts and the sound a
// local notification plays while a cellular call is on.
#include <QMap>
#include <QString>

namespace sip {

class SipUtils {
public:
    SipUtils() = delete;

    // The key -> value pairs of the text's "RIZIDEZ_COMMAND" lines; empty without the marker.
    static QMap<QString, QString> ParseMessage(const QString& text);
    // At least one key, and "Message", when present, exactly "Command".
    static bool isServerCommand(const QMap<QString, QString>& parsed);

    // "beepbeep4s.wav" (longer) or "beepbeep.wav" while a cellular call is on, else the name.
    static QString getSoundName(const QString& name, bool longer);
    // The phone's cellular calls in any state but disconnected.
    static unsigned cellularCallCount();
};

} // namespace sip
