#pragma once
// Group chat's boot module (only with "groupChat.enabled"): binds "group_chat", registers the
// row transformer, makes the manager ("groupChat.mgr") with its web API sender, puts the event
// in-module into the SIP engine's message layer, and fails what an earlier run left sending.
#include "core/Bootable.h"

#include <QObject>
#include <memory>

namespace messaging {

class GroupChatManager;

class GroupChatModule : public QObject, public core::Bootable {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 1000; }
    static quint64 bootCfgFlags() { return 0; }

    static void prepareStorage();

    ~GroupChatModule() override;
    void bootSetup(const QString& mode) override;
    void bootBind(const QString& mode) override;
    void bootFinalize(const QString& mode) override;

    std::shared_ptr<GroupChatManager> manager() const { return mgr; }

private:
    std::shared_ptr<GroupChatManager> mgr;
    bool registered = false;
};

} // namespace messaging
