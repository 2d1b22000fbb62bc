#pragma once
// What the application asks of the navigation shell ("dorvoViews.instance"): the top bar's page
// and the conversations screen. The shell implements it; without a shell the calls reach nothing.
#include <QString>
#include <QVariant>
#include <memory>

namespace app {

class ShellNavigation {
public:
    virtual ~ShellNavigation() = default;
    // The top bar selects page `page` (1 to 4).
    virtual void selectPage(int page) = 0;
    // The conversations screen shows the group chat of `owner`; nothing when that screen does
    // not exist.
    virtual void showGroupChatForOwner(const QVariant& owner) = 0;

    static std::shared_ptr<ShellNavigation> fromRegistry();
    // Stands in for the shell while set (tests); nothing clears it but another call.
    static void setForTesting(std::shared_ptr<ShellNavigation> navigation);
};

// The device group of resource paths, as the resource manager names it.
QString deviceGroupForResources();

} // namespace app
