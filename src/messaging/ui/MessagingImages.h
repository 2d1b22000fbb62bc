#pragma once
// The pictures of the message screens by name ("accept_icon", "message_tag", ...): the shared
// widget images where the kit draws them, else drawn here. Unknown names give a null image.
#include <QImage>
#include <QString>

namespace messaging {

class MessagingImages {
public:
    MessagingImages() = delete;
    static QImage named(const QString& name);
    // The icon of an attachment of a kind without thumbnail: 1 movie, 2 sound, else a file.
    static QString attachmentIconName(int type);
};

} // namespace messaging
