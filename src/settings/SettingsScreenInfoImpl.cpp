/*
 * Turns a screen description, a dictionary read from the settings store, into a screen object of
 * the plain, ordered or choice kind. The common work is in fill, which reads the fields, finds the
 * choice source, refreshes and then appends the rows of the description. The ordered kind
 * afterwards puts the stored row order in place, and the choice kind takes its title from the
 * setting it edits. Visibility and enabled state are kept as condition texts and evaluated when
 * asked.
 */
#include "settings/SettingsScreenInfoImpl.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "settings/SettingsChooseSource.h"
#include "settings/SettingsClassRegistry.h"
#include "settings/SettingsScreenInfoChooseImpl.h"
#include "settings/SettingsScreenInfoOrderedImpl.h"
#include "settings/SettingsScreenItemInfoImpl.h"
#include "settings/SettingsWrapper.h"

namespace settings {

namespace {
// A leading "?" asks Askable for an object under the rest of the name, and any other name is
// created through the class registry. Only a source created here is refreshed here. The result is
// null when there is no object, or when the object is not a choice source; only the second case is
// logged.
std::shared_ptr<SettingsChooseSource> sourceNamed(const QString& name)
{
    core::ObjectRef object = name.startsWith(QLatin1Char('?'))
        ? core::objectOf(core::Askable::askForObject(name.mid(1)))
        : SettingsClassRegistry::create(name);
    auto source = std::dynamic_pointer_cast<SettingsChooseSource>(object);
    if (object && !source)
        LOGE("Object named %@ is not a choice source, skipped", name);
    if (source && !name.startsWith(QLatin1Char('?')))
        source->refresh();
    return source;
}

QString yesNo(bool value) { return value ? QStringLiteral("YES") : QStringLiteral("NO"); }
} // namespace

std::shared_ptr<SettingsScreenInfoImpl> SettingsScreenInfoImpl::buildFromDict(const QVariantMap& dict,
                                                                              const QString& buildPath)
{
    return genericBuildFromDict<SettingsScreenInfoImpl>(dict, buildPath);
}

// Runs on a fully constructed object. A missing field reads as an empty string, so an absent
// condition means visible or enabled, and an absent "_m" leaves the mode at -1, which keeps it
// apart from a real mode 0.
void SettingsScreenInfoImpl::fill(const QVariantMap& dict, const QString& buildPath)
{
    name_ = dict.value(QStringLiteral("$_n")).toString();
    const QString titleKey = dict.value(QStringLiteral("$_t")).toString();
    title_ = titleKey.isEmpty() ? QString() : SettingsWrapper::localized(titleKey);
    isVisibleCond = dict.value(QStringLiteral("$_v")).toString();
    isEnabledCond = dict.value(QStringLiteral("$_e")).toString();
    buildPath_ = buildPath;
    const QVariant mode = dict.value(QStringLiteral("_m"));
    topBarMode_ = mode.isValid() ? mode.toInt() : -1;
    const QString sourceName = dict.value(QStringLiteral("_p")).toString();
    if (!sourceName.isEmpty())
        source_ = sourceNamed(sourceName);
    // Needs source_ and buildPath_ set, because the choice kind fills its rows from the source
    // here. The rows of the description must come after it, since that refresh clears the list.
    refresh();
    appendItems(dict.value(QStringLiteral("$_i")).toList());
}

void SettingsScreenInfoImpl::appendItems(const QVariantList& itemDicts)
{
    for (const QVariant& entry : itemDicts) {
        auto item = SettingsScreenItemInfoImpl::buildFromDict(entry.toMap(), buildPath_);
        items_.append(item);
        // A row without a key name is still shown through items(), but cannot be named in the
        // order.
        if (!item->keyName().isEmpty())
            order_.append(item->keyName());
    }
}

bool SettingsScreenInfoImpl::isVisible() const
{
    // Evaluated on each call, so the answer follows the current settings; no condition means
    // visible.
    return isVisibleCond.isEmpty() || SettingsWrapper::evaluateCondition(isVisibleCond);
}

bool SettingsScreenInfoImpl::isEnabled() const
{
    return isEnabledCond.isEmpty() || SettingsWrapper::evaluateCondition(isEnabledCond);
}

QString SettingsScreenInfoImpl::description() const
{
    // Prints each condition as text followed by its present result as 0 or 1, so building this
    // string evaluates both conditions.
    return core::format(QStringLiteral("[%@ title:'%@' buildPath:'%@' isEnabled:%@(%d) isVisible:%@(%d) isOrdered:%@ "
                                       "name:'%@']"),
                        className(), title_, buildPath_, isEnabledCond, int(isEnabled()), isVisibleCond,
                        int(isVisible()), yesNo(isOrdered()), name_);
}

std::shared_ptr<SettingsScreenInfoOrderedImpl> SettingsScreenInfoOrderedImpl::buildFromDict(const QVariantMap& dict,
                                                                                            const QString& buildPath)
{
    auto screen = genericBuildFromDict<SettingsScreenInfoOrderedImpl>(dict, buildPath);
    screen->orderProp_ = dict.value(QStringLiteral("$_o")).toString();
    // The stored text replaces the order that fill collected: "b,a" gives b, then a. Empty parts
    // are skipped, so an empty or unset setting gives an empty order, not one empty name. items()
    // keeps the order of the description.
    if (!screen->orderProp_.isEmpty())
        screen->order_
            = SettingsWrapper::valueForKey(screen->orderProp_).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    return screen;
}

void SettingsScreenInfoOrderedImpl::setOrder(const QStringList& order)
{
    // Raised before anything is written, so neither the setting nor order_ changes on a screen
    // without an order key.
    if (orderProp_.isEmpty())
        core::ProgrammingError::raise(QStringLiteral("No SETTINGS_KEY_ITEM_ORDER field set, this is xml coruption!"));
    // Goes through SettingsWrapper, so an auto rule with this key as its trigger runs before
    // order_ is updated. A comma inside a key name would split it on the next load.
    SettingsWrapper::setValue(order.join(QLatin1Char(',')), orderProp_);
    order_ = order;
}

std::shared_ptr<SettingsScreenInfoChooseImpl> SettingsScreenInfoChooseImpl::buildFromDict(const QVariantMap& dict,
                                                                                          const QString& buildPath)
{
    auto screen = genericBuildFromDict<SettingsScreenInfoChooseImpl>(dict, buildPath);
    // The title comes from the "$_t" companion of the setting that name_ stands for and overwrites
    // the one fill took from the description.
    SettingsWrapper::describeKey(screen->name_, &screen->title_);
    return screen;
}

void SettingsScreenInfoChooseImpl::refresh()
{
    // Both lists are cleared together to keep them in step. With no source they stay empty until
    // fill appends the choices of the description.
    items_.clear();
    order_.clear();
    if (source_)
        appendItems(source_->items());
}

} // namespace settings
