#pragma once
// What a settings cell reports to the screen that owns it: edited values, and taps that open
// other screens.
#include <QString>
#include <QVariant>
#include <memory>

class QWidget;

namespace settings {
class SettingsScreenItemInfo;
}

namespace settings_ui {

class SettingsScreen;
class TapRecognizer;

class SettingsCellDelegate {
public:
    virtual ~SettingsCellDelegate() = default;
    virtual void valueChanged(const QVariant& value, const QString& key, bool tableNeedReload) = 0;
    virtual TapRecognizer* tapRecognizer() const { return nullptr; }
    virtual QWidget* view() const { return nullptr; }
    virtual SettingsScreen* parentScreen() const { return nullptr; }
    virtual std::shared_ptr<settings::SettingsScreenItemInfo> choosen() const { return nullptr; }
};

class ProxyScreenDelegate {
public:
    virtual ~ProxyScreenDelegate() = default;
    virtual void didSelectScreenProxy(int row) = 0;
    virtual void didSelectChoose(int) {}
    virtual void didSelectEdit(int) {}
    // A tap on a row the table itself acts on (buttons, links, choice items).
    virtual void didSelectRow(int) {}
};

} // namespace settings_ui
