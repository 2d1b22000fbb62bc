/*
 * Builds one row from its item dictionary and reads or writes the setting behind it. The kind code
 * in "$_tp" decides where the texts come from: the row's own dictionary, or the companions of the
 * setting through SettingsWrapper::describeKey. Rows that open another screen carry that screen's
 * full path as key name, so it can be passed to SettingsWrapper::screenForName. For a choice row
 * the setting key is then recovered from the end of that path.
 */
#include "settings/SettingsScreenItemInfoImpl.h"

#include "core/Log.h"
#include "settings/SettingsWrapper.h"

namespace settings {

namespace {
QString localizedOf(const QVariantMap& dict, const QString& key)
{
    const QString text = dict.value(key).toString();
    return text.isEmpty() ? QString() : SettingsWrapper::localized(text);
}

// The setting key a choice row stands for: the last path component, "!" back to ".".
QString choiceSettingKey(const QString& keyName) { return keyName.section(QLatin1Char('.'), -1); }
} // namespace

std::shared_ptr<SettingsScreenItemInfoImpl> SettingsScreenItemInfoImpl::buildFromDict(const QVariantMap& dict,
                                                                                      const QString& screenBuildPath)
{
    auto item = std::make_shared<SettingsScreenItemInfoImpl>();
    item->keyName_ = dict.value(QStringLiteral("$_n")).toString();
    // Screen "_S.main" and row "audio" give "_S.main.audio".
    item->buildPath_ = screenBuildPath + QLatin1Char('.') + item->keyName_;
    item->isVisibleCond = dict.value(QStringLiteral("$_v")).toString();
    item->isEnabledCond = dict.value(QStringLiteral("$_e")).toString();
    const QString kind = dict.value(QStringLiteral("$_tp")).toString();
    const QString key = item->keyName_;
    if (kind == QLatin1String("s") || kind == QLatin1String("o")) {
        item->type_ = ssiitScreenProxy;
        item->title_ = localizedOf(dict, QStringLiteral("$_t"));
        // The full path replaces the short name, because screenForName looks a nested screen up
        // from the root.
        item->keyName_ = item->buildPath_;
        item->parent_ = dict.value(QStringLiteral("_p")).toString();
    } else if (kind == QLatin1String("v")) {
        item->type_ = ssiitNoneditableValue;
        SettingsWrapper::describeKey(key, &item->title_, &item->placeholder_, &item->valueType_, &item->hint_);
    } else if (kind == QLatin1String("e")) {
        item->type_ = ssiitEditableValue;
        SettingsWrapper::describeKey(key, &item->title_, &item->placeholder_, &item->valueType_, &item->hint_,
                                     &item->keyboardType_);
    } else if (kind == QLatin1String("l")) {
        item->type_ = ssiitTextLabel;
        item->title_ = localizedOf(dict, QStringLiteral("$_t"));
    } else if (kind == QLatin1String("b")) {
        item->type_ = ssiitButton;
        item->title_ = localizedOf(dict, QStringLiteral("$_t"));
        item->parent_ = dict.value(QStringLiteral("_p")).toString();
        item->selector_ = dict.value(QStringLiteral("_s")).toString();
    } else if (kind == QLatin1String("c")) {
        item->type_ = ssiitChoose;
        // Described by the short name, which is the setting key, before keyName_ becomes the path;
        // value() and setValue() take the key back from its last component.
        SettingsWrapper::describeKey(key, &item->title_, nullptr, nullptr, &item->hint_);
        item->keyName_ = item->buildPath_;
    } else if (kind == QLatin1String("h")) {
        item->type_ = ssiitLink;
        SettingsWrapper::describeKey(key, &item->title_, nullptr, nullptr, &item->hint_);
        item->parent_ = dict.value(QStringLiteral("_p")).toString();
    } else if (kind == QLatin1String("i")) {
        item->type_ = ssiitChooseItem;
        item->title_ = localizedOf(dict, QStringLiteral("$_t"));
        // For a choice item "$_i" holds the value it stands for, whereas in a screen description
        // the same field holds the rows.
        item->valueShade = dict.value(QStringLiteral("$_i"));
    } else {
        LOGE("Unrecognized item type");
        // The row is still returned, so callers get no null; without a key name appendItems leaves
        // it out of the order.
        item->keyName_.clear();
    }
    // Decided once, while the row is built, unlike visibility and enabled state: a later change of
    // the settings shows only in a rebuilt row. Without a condition the hint stays.
    const QString hintCondition = dict.value(QStringLiteral("$_hv")).toString();
    if (!item->hint_.isEmpty() && !hintCondition.isEmpty() && !SettingsWrapper::evaluateCondition(hintCondition))
        item->hint_.clear();
    return item;
}

bool SettingsScreenItemInfoImpl::isVisible() const
{
    return isVisibleCond.isEmpty() || SettingsWrapper::evaluateCondition(isVisibleCond);
}

bool SettingsScreenItemInfoImpl::isEnabled() const
{
    return isEnabledCond.isEmpty() || SettingsWrapper::evaluateCondition(isEnabledCond);
}

QVariant SettingsScreenItemInfoImpl::value() const
{
    // A button has no value, and a choice item answers with its own value without reading the
    // store. A choice row "_S.main.net!mode" reads "net!mode", which valueForKey turns into
    // "net.mode".
    switch (type_) {
    case ssiitButton: return {};
    case ssiitChoose: return SettingsWrapper::valueForKey(choiceSettingKey(keyName_));
    case ssiitChooseItem: return valueShade;
    default: return SettingsWrapper::valueForKey(keyName_);
    }
}

void SettingsScreenItemInfoImpl::setValue(const QVariant& value)
{
    // SettingsWrapper::setValue takes the key as given, so "!" has to become "." here:
    // "_S.main.net!mode" writes "net.mode". The "!" keeps a dotted key in one path component until
    // then.
    if (type_ == ssiitChoose)
        SettingsWrapper::setValue(value, choiceSettingKey(keyName_).replace(QLatin1Char('!'), QLatin1Char('.')));
    else
        SettingsWrapper::setValue(value, keyName_);
}

QString SettingsScreenItemInfoImpl::description() const
{
    return core::format(QStringLiteral("[SettingsScreenItemInfoImpl keyName:'%@' type:%d title:'%@' buildPath:'%@']"),
                        keyName_, type_, title_, buildPath_);
}

} // namespace settings
