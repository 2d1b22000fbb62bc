#pragma once
// Avatar changes for the group screens: the avatar manager lives in a later folder, so the
// application hands in a source. A watch lasts while its holder lives; each change runs on the
// main thread while the context lives.
#include <QUrl>
#include <functional>
#include <memory>

class QObject;

namespace messaging {

class GroupChatAvatarChanges {
public:
    using Source = std::function<std::shared_ptr<void>(std::function<void(const QUrl& uid)> changed)>;

    GroupChatAvatarChanges() = delete;
    static void setSource(Source source);
    // Null without a source.
    static std::shared_ptr<void> watch(QObject* context, std::function<void(const QUrl& uid)> changed);
};

} // namespace messaging
