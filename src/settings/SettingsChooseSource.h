#pragma once
// A live list of choices for a choice screen (the access numbers of the call-through service).
#include <QString>
#include <QVariantList>

namespace settings {

class SettingsChooseSource;

class SettingsChooseSourceDelegate {
public:
    virtual ~SettingsChooseSourceDelegate() = default;
    virtual void onRefreshStarted(SettingsChooseSource* source) = 0;
    // An empty error text means the refresh succeeded.
    virtual void onRefreshFinished(SettingsChooseSource* source, const QString& error) = 0;
};

// Implemented by QObjects, so a source can be bound in the registry or made by class name.
class SettingsChooseSource {
public:
    virtual ~SettingsChooseSource() = default;
    // Choice dictionaries: "$_tp" "i", "$_t" title, "$_i" value, optionally "$_v", "$_hv", "$_e".
    virtual QVariantList items() const = 0;
    virtual void refresh() = 0;
    // Not owned: the screen that shows the choices sets and clears it.
    virtual SettingsChooseSourceDelegate* delegate() const = 0;
    virtual void setDelegate(SettingsChooseSourceDelegate* delegate) = 0;
};

} // namespace settings
