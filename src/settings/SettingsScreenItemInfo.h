#pragma once
// One row of a generated settings screen.
#include <QString>
#include <QVariant>

namespace settings {

enum SettingsScreenItemType {
    ssiitEditableValue = 0,
    ssiitNoneditableValue = 1,
    ssiitTextLabel = 2,
    ssiitScreenProxy = 3,
    ssiitButton = 4,
    ssiitLink = 5,
    ssiitChoose = 6,
    ssiitChooseItem = 7,
};

class SettingsScreenItemInfo {
public:
    virtual ~SettingsScreenItemInfo() = default;
    virtual QString keyName() const = 0;
    virtual bool isVisible() const = 0;
    virtual bool isEnabled() const = 0;
    virtual int type() const = 0;
    virtual QString title() const = 0;
    virtual QString placeholder() const = 0;
    // A number 0-9, or an invalid QVariant when the setting names none.
    virtual QVariant keyboardType() const = 0;
    virtual QVariant value() const = 0;
    virtual void setValue(const QVariant& value) = 0;
    virtual int valueType() const = 0;
    virtual QString parent() const = 0;
    virtual QString selector() const = 0;
    virtual QString hint() const = 0;
    virtual QString description() const = 0;
};

} // namespace settings
