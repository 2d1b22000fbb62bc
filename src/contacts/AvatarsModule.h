#pragma once
// The avatars' boot module: the manager in SETUP ("avatarMgr.instance", and the live placeholder
// "avatarMgr.avatar"), the sources named by "avatarMgr.sources" and the placeholder named by
// "avatarMgr.defaultAvatar" in FINALIZE.
#include "core/Bootable.h"

#include <QObject>
#include <memory>

namespace contacts {

class AvatarsManager;
class AvatarSource;

class AvatarsModule : public QObject, public core::Bootable {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 110; }
    static quint64 bootCfgFlags() { return 0; }

    AvatarsModule();
    ~AvatarsModule() override;

    void bootSetup(const QString& mode) override;
    void bootFinalize(const QString& mode) override;

    std::shared_ptr<AvatarsManager> manager() const { return inst; }
    // Only the listed source classes can be built; another name is a configuration error of the
    // build ("Requested '%@' avatar source not found!").
    static std::shared_ptr<AvatarSource> makeSource(const QString& name);

private:
    std::shared_ptr<AvatarsManager> inst;
};

} // namespace contacts
