#pragma once
// Pictures of the voicemail screens with sample messages: "voicemailList", the list of new
// messages of a server list; `softphone --screenshot NAME FILE` writes them.
#include <QImage>
#include <QStringList>

namespace voicemail_ui {

class VoicemailScenes {
public:
    VoicemailScenes() = delete;
    static QStringList names();
    static QImage render(const QString& name);
    static bool save(const QString& name, const QString& file);
};

} // namespace voicemail_ui
