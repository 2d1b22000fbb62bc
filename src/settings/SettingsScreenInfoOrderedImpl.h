#pragma once
#include "settings/SettingsScreenInfoImpl.h"

namespace settings {

// A screen whose rows the user reorders (kind "o"); the order is kept as "a,b,c" in a setting.
class SettingsScreenInfoOrderedImpl : public SettingsScreenInfoImpl {
public:
    static std::shared_ptr<SettingsScreenInfoOrderedImpl> buildFromDict(const QVariantMap& dict,
                                                                        const QString& buildPath);

    bool isOrdered() const override { return true; }
    void setOrder(const QStringList& order) override;
    QString orderProp() const { return orderProp_; }

protected:
    QString className() const override { return QStringLiteral("SettingsScreenInfoOrderedImpl"); }

private:
    QString orderProp_;
};

} // namespace settings
