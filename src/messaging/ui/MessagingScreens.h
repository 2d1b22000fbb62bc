#pragma once
// The message screens as the shell finds them ("ConversationBuddyListVC" in the screen registry)
// and their pictures for `softphone --screenshot NAME FILE`: the conversations list, a
// conversation, a new message, the emoticon keyboard, a conversation being edited and the group
// screens (GroupSettingsScenes).
#include <QImage>
#include <QString>
#include <QStringList>

namespace messaging {

class MessagingScreens {
public:
    MessagingScreens() = delete;
    static void install();

    static QStringList sceneNames();
    // A null image for a name that is no scene or without a message store. An empty store gets
    // a few sample conversations for the picture, removed again afterwards.
    static QImage renderScene(const QString& name);
    // False (logged) when nothing could be rendered or written.
    static bool saveScene(const QString& name, const QString& file);
};

} // namespace messaging
