/*
 * Holds the state common to the three screen kinds and answers the plain getters from it. A screen
 * is made by genericBuildFromDict, which creates the object and then has fill load the
 * description; derived kinds finish their own fields after that.
 */
#pragma once
#include "settings/SettingsScreenInfo.h"

#include <QVariantMap>

namespace settings {

// A plain screen (kind "s"), built from a screen description stored under "_S".
class SettingsScreenInfoImpl : public SettingsScreenInfo {
public:
    // Construction and loading are separate steps because fill calls the virtual refresh(), and a
    // call made from the base constructor would not reach the override in T.
    template <class T> static std::shared_ptr<T> genericBuildFromDict(const QVariantMap& dict, const QString& buildPath)
    {
        auto screen = std::make_shared<T>();
        screen->fill(dict, buildPath);
        return screen;
    }
    static std::shared_ptr<SettingsScreenInfoImpl> buildFromDict(const QVariantMap& dict, const QString& buildPath);

    void refresh() override {}
    QString name() const override { return name_; }
    QString title() const override { return title_; }
    QString buildPath() const override { return buildPath_; }
    bool isVisible() const override;
    bool isEnabled() const override;
    bool isOrdered() const override { return false; }
    QStringList order() const override { return order_; }
    // A plain screen has no setting to keep an order in, so the call is dropped.
    void setOrder(const QStringList&) override {}
    QList<std::shared_ptr<SettingsScreenItemInfo>> items() const override { return items_; }
    std::shared_ptr<SettingsChooseSource> source() const override { return source_; }
    int topBarMode() const override { return topBarMode_; }
    QString description() const override;

protected:
    virtual QString className() const { return QStringLiteral("SettingsScreenInfoImpl"); }
    void fill(const QVariantMap& dict, const QString& buildPath);
    void appendItems(const QVariantList& itemDicts);

    QString name_;
    QString title_;
    QString isVisibleCond;
    QString isEnabledCond;
    QList<std::shared_ptr<SettingsScreenItemInfo>> items_;
    // Key names of the rows that have one, in row order; an ordered screen with an order key holds
    // its stored order here instead.
    QStringList order_;
    QString buildPath_;
    int topBarMode_ = -1;
    // Null when the description names no source or the name leads to no choice source.
    std::shared_ptr<SettingsChooseSource> source_;
};

} // namespace settings
