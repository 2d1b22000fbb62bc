#include "app/ShellNavigation.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "shell/CustomToolBarViewController.h"
#include "shell/DorvoViews.h"
#include "shell/Keys.h"
#include "shell/ResourceManager.h"
#include "widgets/GroupChatOpener.h"

#include <QWidget>

namespace app {

namespace {

// The navigation shell as the application sees it.
class DorvoViewsNavigation : public ShellNavigation {
public:
    explicit DorvoViewsNavigation(std::shared_ptr<shell::DorvoViews> shell)
        : shell(std::move(shell))
    {
    }

    void selectPage(int page) override
    {
        if (auto* bar = shell->requestTopBar())
            bar->selectPage(page);
    }

    // The conversations screen is the messaging subsystem's; until it exists the call reaches nothing.
    void showGroupChatForOwner(const QVariant& owner) override
    {
        // The cast asks for the GroupChatOpener interface, so this code needs no concrete screen
        // type; a null controller fails the cast too and ends in the log line.
        if (auto* conversations = dynamic_cast<widgets::GroupChatOpener*>(shell->requestSMSConversationViewCtrl()))
            conversations->showGroupChatForOwner(owner);
        else
            LOGV("No conversations screen opens group chats");
    }

private:
    std::shared_ptr<shell::DorvoViews> shell;
};

std::shared_ptr<ShellNavigation>& testingNavigation()
{
    static std::shared_ptr<ShellNavigation> navigation;
    return navigation;
}

} // namespace

void ShellNavigation::setForTesting(std::shared_ptr<ShellNavigation> navigation)
{
    testingNavigation() = std::move(navigation);
}

std::shared_ptr<ShellNavigation> ShellNavigation::fromRegistry()
{
    if (testingNavigation())
        return testingNavigation();
    // The registered object may implement ShellNavigation itself, in which case it is used
    // directly; only otherwise is it tried as a DorvoViews and wrapped.
    const QVariant value = core::Askable::askForObject(shell::kDorvoViewsInstance);
    if (auto navigation = core::as<ShellNavigation>(value))
        return navigation;
    // Each call makes a new adapter, which shares ownership of the shell for as long as the caller
    // keeps it.
    if (auto shell = core::as<shell::DorvoViews>(value))
        return std::make_shared<DorvoViewsNavigation>(shell);
    // Empty when neither type matches, so callers must test the result before using it.
    return {};
}

QString deviceGroupForResources() { return shell::ResourceManager::checkDeviceGroupTypeGUI(); }

} // namespace app
