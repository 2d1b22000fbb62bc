/*
 * Abstract view of one screen, which lets code such as SettingsWrapper::dataHashFor walk rows and
 * nested screens without knowing which kind SettingsWrapper::screenForName built.
 */
#pragma once
// What a generated settings screen shows: its title, conditions, rows and row order.
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace settings {

class SettingsChooseSource;
class SettingsScreenItemInfo;

class SettingsScreenInfo {
public:
    virtual ~SettingsScreenInfo() = default;
    virtual void refresh() = 0;
    virtual QString name() const = 0;
    virtual QString title() const = 0;
    virtual QString buildPath() const = 0;
    virtual bool isVisible() const = 0;
    virtual bool isEnabled() const = 0;
    virtual bool isOrdered() const = 0;
    virtual QStringList order() const = 0;
    // Has an effect only where isOrdered() is true; the plain and choice implementations ignore
    // the call.
    virtual void setOrder(const QStringList& order) = 0;
    virtual QList<std::shared_ptr<SettingsScreenItemInfo>> items() const = 0;
    virtual std::shared_ptr<SettingsChooseSource> source() const = 0;
    // -1 when the screen's description names no mode.
    virtual int topBarMode() const = 0;
    virtual QString description() const = 0;
};

} // namespace settings
