#pragma once
// The pictures of the group chat screens for `softphone --screenshot NAME FILE`: the
// conversations list with groups, a group conversation and a closed group's conversation.
#include <QImage>
#include <QStringList>
#include <functional>

class QWidget;

namespace messaging {

class GroupChatScenes {
public:
    // Frames a screen as the shell shows it, under a title.
    using Framer = std::function<QImage(QWidget* screen, const QString& title)>;

    GroupChatScenes() = delete;
    static QStringList names();
    // Sample groups for the picture when group chat holds none, removed again afterwards.
    static QImage render(const QString& name, const Framer& framed);
};

} // namespace messaging
