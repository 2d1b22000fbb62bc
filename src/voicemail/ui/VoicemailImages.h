#pragma once
// The pictures of the voicemail screens ("voicemail_small", "phonebook_avatar.png", ...), drawn by
// our own code; names the widget kit draws come from there.
#include <QImage>
#include <QString>

namespace voicemail_ui {

class VoicemailImages {
public:
    VoicemailImages() = delete;
    static QImage named(const QString& name);
};

} // namespace voicemail_ui
