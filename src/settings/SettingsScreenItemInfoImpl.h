/*
 * Row data copied out of the item dictionary once by buildFromDict, while value(), isVisible() and
 * isEnabled() consult the settings on each call where the row's kind or condition calls for it.
 */
#pragma once
#include "settings/SettingsScreenItemInfo.h"

#include <QVariantMap>
#include <memory>

namespace settings {

// A row built from an item dictionary of a screen description.
class SettingsScreenItemInfoImpl : public SettingsScreenItemInfo {
public:
    static std::shared_ptr<SettingsScreenItemInfoImpl> buildFromDict(const QVariantMap& dict,
                                                                     const QString& screenBuildPath);

    QString keyName() const override { return keyName_; }
    QString buildPath() const { return buildPath_; }
    bool isVisible() const override;
    bool isEnabled() const override;
    int type() const override { return type_; }
    QString title() const override { return title_; }
    QString placeholder() const override { return placeholder_; }
    QVariant keyboardType() const override { return keyboardType_; }
    QVariant value() const override;
    void setValue(const QVariant& value) override;
    int valueType() const override { return valueType_; }
    QString parent() const override { return parent_; }
    QString selector() const override { return selector_; }
    QString hint() const override { return hint_; }
    QString description() const override;

private:
    // The setting key for value rows, but the same full path as buildPath_ for rows that open a
    // screen or a choice list, and empty for an unrecognized kind.
    QString keyName_;
    QString buildPath_;
    QString isVisibleCond;
    QString isEnabledCond;
    int type_ = ssiitEditableValue;
    QString title_;
    QString placeholder_;
    QString hint_;
    // Filled only for editable rows; otherwise invalid.
    QVariant keyboardType_;
    // A SettingsValueType, filled for editable and non-editable value rows; 0 is vviTextual.
    int valueType_ = 0;
    QString parent_;
    QString selector_;
    // The value a choice item stands for, compared with the current setting to find the chosen
    // item.
    QVariant valueShade;
};

} // namespace settings
