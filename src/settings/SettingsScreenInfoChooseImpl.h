#pragma once
#include "settings/SettingsScreenInfoImpl.h"

namespace settings {

// The choice list of one setting (kind "c"): the source's choices, then those of the file.
class SettingsScreenInfoChooseImpl : public SettingsScreenInfoImpl {
public:
    static std::shared_ptr<SettingsScreenInfoChooseImpl> buildFromDict(const QVariantMap& dict,
                                                                       const QString& buildPath);

    // Rebuilds the choices from the source alone.
    void refresh() override;

protected:
    QString className() const override { return QStringLiteral("SettingsScreenInfoChooseImpl"); }
};

} // namespace settings
