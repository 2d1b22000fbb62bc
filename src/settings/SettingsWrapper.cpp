/*
 * Routes reads and writes of settings by key, first to a registered data provider that accepts the
 * key, otherwise to the defaults store, with passwords kept apart as secrets. A successful write
 * then runs the auto rule registered for that key, and a rule may write further settings through
 * the same path. Screens are looked up in the descriptions under "_S" and built on each request.
 * The providers, the rules and the set of running triggers are shared by the whole process, and
 * the rule table can be saved to the store and restored from it.
 */
#include "settings/SettingsWrapper.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/Value.h"
#include "settings/DefaultsKeyPath.h"
#include "settings/DefaultsStore.h"
#include "settings/SettingsAutoRule.h"
#include "settings/SettingsDataProvider.h"
#include "settings/SettingsScreenInfoChooseImpl.h"
#include "settings/SettingsScreenInfoOrderedImpl.h"
#include "settings/SettingsScreenItemInfo.h"
#include "settings/UtilsSettings.h"

#include <QCoreApplication>
#include <QSet>

namespace settings {

namespace {

const QString kAutoRule = QStringLiteral("autoRule");
const QString kScreens = QStringLiteral("_S");

struct State {
    // Asked in the order of registration; the first that accepts a key handles it.
    QList<std::shared_ptr<SettingsDataProvider>> providers;
    QMap<QString, std::shared_ptr<SettingsAutoRule>> rules;
    // Triggers whose rule is running: a write reaching one of them again is a cycle.
    QSet<QString> firing;
};

State& state()
{
    // Created on the first call, so it is ready even when another static object's constructor
    // registers something.
    static State s;
    return s;
}

// The pointer is borrowed from the provider list and is good only while the provider stays
// registered. Null means the defaults store handles the key.
SettingsDataProvider* providerFor(const QString& key)
{
    for (const auto& provider : state().providers)
        if (provider->acceptsKey(key))
            return provider.get();
    return nullptr;
}

bool isPasswordKey(const QString& key)
{
    // Reads the store directly, because valueForKey calls this function: going through it would
    // ask for the type of "k$_st", then of "k$_st$_st", without end. The key must already be in
    // dotted form.
    return keypath::valueIn(*DefaultsStore::standard(), key + QStringLiteral("$_st")).toString() == QLatin1String("p");
}

// Runs after the value is stored. If writing a fires a rule that writes b, and the rule of b
// writes a again, that last value of a is kept but its rule does not start a second time.
void fireRule(const QString& key)
{
    auto it = state().rules.constFind(key);
    if (it == state().rules.cend())
        return;
    if (state().firing.contains(key)) {
        LOGE("Auto rules write %@ again while handling it, cycle stopped", key);
        return;
    }
    // A copy of the pointer keeps the rule alive even if it changes the rule table while it runs.
    const std::shared_ptr<SettingsAutoRule> rule = *it;
    state().firing.insert(key);
    try {
        rule->applyRule();
    } catch (...) {
        // Without this, a rule that threw would leave its trigger marked as running, and later
        // writes to the key would be taken for a cycle.
        state().firing.remove(key);
        throw;
    }
    state().firing.remove(key);
}

// Hash of a value that changes when any part of it changes.
uint valueHash(const QVariant& value)
{
    if (!value.isValid())
        return 0;
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        // Starting from 1 tells an empty list (1) from an invalid value (0); multiplying by 31
        // makes the order of the elements count. A list with one invalid element gives 1 * 31 + 0
        // = 31.
        uint h = 1;
        for (const QVariant& element : value.toList())
            h = h * 31u + valueHash(element);
        return h;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        uint h = 7;
        // The map iterates in key order, so equal maps hash alike however they were filled.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            h = h * 31u + uint(qHash(it.key())) * 17u + valueHash(*it);
        return h;
    }
    // Numbers are compared as doubles, so an integer 5 and a 5.0 hash alike.
    if (UtilsSettings::isNumber(value))
        return uint(qHash(value.toDouble()));
    if (UtilsSettings::isBool(value))
        return value.toBool() ? 1231u : 1237u;
    return uint(qHash(value.toString()));
}

uint listHash(const QStringList& list) { return valueHash(QVariant(list)); }

} // namespace

void SettingsWrapper::registerDataProvider(std::shared_ptr<SettingsDataProvider> provider)
{
    // A null provider is ignored; the others are kept in a shared list, where an earlier one wins
    // over a later one that accepts the same key.
    if (provider)
        state().providers.append(std::move(provider));
}

QVariant SettingsWrapper::valueForKey(const QString& key)
{
    // The provider sees the key as the caller wrote it, with "!" still in place; only the path
    // into the store is translated.
    if (SettingsDataProvider* provider = providerFor(key))
        return provider->valueForKey(key);
    QString path = key;
    path.replace(QLatin1Char('!'), QLatin1Char('.'));
    auto store = DefaultsStore::standard();
    if (isPasswordKey(path)) {
        const QVariant secret = store->secret(path);
        // With no secret stored, the read falls through to the plain value at the same path.
        if (secret.isValid())
            return secret;
    }
    return keypath::valueIn(*store, path);
}

// Unlike valueForKey, the key is used as given, so "!" is not translated. An invalid value for a
// password key removes the secret. The rule runs last, so it reads the new value, and it runs for
// writes handled by a provider too.
void SettingsWrapper::setValue(const QVariant& value, const QString& key)
{
    if (SettingsDataProvider* provider = providerFor(key)) {
        provider->setValue(value, key);
    } else {
        auto store = DefaultsStore::standard();
        if (isPasswordKey(key)) {
            // Passwords live among the secrets, never in the plain values.
            if (value.isValid())
                store->setSecret(key, value.toString());
            else
                store->removeSecret(key);
            // Part of every password write, since valueForKey falls back to the plain path when
            // there is no secret.
            keypath::setValueIn(*store, key, QVariant());
        } else if (!keypath::setValueIn(*store, key, value)) {
            LOGE("Cannot write setting %@: a value on its path is not a dictionary", key);
            // Nothing was stored, so the auto rule must not run.
            return;
        }
    }
    fireRule(key);
}

bool SettingsWrapper::evaluateCondition(const QString& condition)
{
    return UtilsSettings::unparseAndEvaluateCondition(condition);
}

// Follows the path one component at a time from the "_S" entry: "_S.main.audio" becomes
// "main.audio", then finds main and, among its rows, audio. Returns null when a component is
// missing, but raises when the path leads into a plain value or ends at something that is not a
// screen. The screen is built anew on each call, so callers share no object.
std::shared_ptr<SettingsScreenInfo> SettingsWrapper::screenForName(const QString& path)
{
    QString shortened = path;
    // Skips the two characters of "_S" and the dot after them; a path without the prefix is taken
    // as it is.
    if (shortened.startsWith(kScreens))
        shortened = shortened.mid(3);
    QVariant current = DefaultsStore::standard()->value(kScreens);
    // Accepts only rows that lead to a screen, so a value row with the same name is passed over.
    const auto findIn = [](const QVariantList& list, const QString& component) -> QVariant {
        for (const QVariant& element : list) {
            const QVariantMap dict = element.toMap();
            const QString kind = dict.value(QStringLiteral("$_tp")).toString();
            if ((kind == QLatin1String("c") || kind == QLatin1String("s") || kind == QLatin1String("o"))
                && dict.value(QStringLiteral("$_n")).toString() == component)
                return element;
        }
        return {};
    };
    for (const QString& component : shortened.split(QLatin1Char('.'))) {
        if (current.typeId() == QMetaType::QVariantMap) {
            const QVariantMap dict = current.toMap();
            QVariant next = dict.value(component);
            // A direct entry of the dictionary wins; the rows under "$_i" are searched only when
            // there is none.
            if (!next.isValid())
                next = findIn(dict.value(QStringLiteral("$_i")).toList(), component);
            current = next;
        } else if (current.typeId() == QMetaType::QVariantList) {
            current = findIn(current.toList(), component);
        } else if (current.isValid()) {
            core::ProgrammingError::raise(QStringLiteral("Illegal object type!"));
        }
        if (!current.isValid())
            return {};
    }
    const QVariantMap found = current.toMap();
    const QString kind = found.value(QStringLiteral("$_tp")).toString();
    // The prefix is put back whether or not the caller gave it, so the paths of nested rows can be
    // looked up again.
    const QString buildPath = kScreens + QLatin1Char('.') + shortened;
    if (kind == QLatin1String("s"))
        return SettingsScreenInfoImpl::buildFromDict(found, buildPath);
    if (kind == QLatin1String("o"))
        return SettingsScreenInfoOrderedImpl::buildFromDict(found, buildPath);
    if (kind == QLatin1String("c"))
        return SettingsScreenInfoChooseImpl::buildFromDict(found, buildPath);
    core::ProgrammingError::raise(QStringLiteral("No screen found for key: %@"), path);
}

// The texts are settings stored beside the key: for "net.mode" the title is at "net.mode$_t". An
// out-value that is given is overwritten even when its companion is missing, with an empty text,
// an invalid keyboard type or vviTextual. The result concerns the setting's own value, not the
// companions.
bool SettingsWrapper::describeKey(const QString& key, QString* title, QString* placeholder, int* valueType,
                                  QString* hint, QVariant* keyboardType)
{
    const auto localizedCompanion = [&key](const char* suffix) {
        const QString text = valueForKey(key + QLatin1String(suffix)).toString();
        return text.isEmpty() ? QString() : localized(text);
    };
    if (title)
        *title = localizedCompanion("$_t");
    if (placeholder)
        *placeholder = localizedCompanion("$_ph");
    if (hint)
        *hint = localizedCompanion("$_h");
    if (keyboardType)
        *keyboardType = valueForKey(key + QStringLiteral("$_k"));
    if (valueType)
        *valueType = valueTypeOf(valueForKey(key + QStringLiteral("$_st")).toString());
    return !core::isEmptyValue(valueForKey(key));
}

int SettingsWrapper::valueTypeOf(const QString& code)
{
    static const QHash<QString, int> types{
        {QStringLiteral("n"), vviNumber},     {QStringLiteral("b"), vviBool},    {QStringLiteral("p"), vviPassword},
        {QStringLiteral("d"), vviDigits},     {QStringLiteral("h"), vviPhoneNo}, {QStringLiteral("c"), vviCountry},
        {QStringLiteral("m"), vviDictionary}, {QStringLiteral("a"), vviList},
    };
    // A missing or unknown code counts as text, so "b" gives vviBool and an empty code vviTextual.
    return types.value(code, vviTextual);
}

// Builds the choice screen, reads the setting it is named after and returns the title of the first
// item with an equal value. The text is empty when the screen is missing or no item matches.
QString SettingsWrapper::getDescriptionOfCurrentValueFor(const QString& choicePath)
{
    const auto screen = screenForName(choicePath);
    if (!screen)
        return {};
    const QVariant current = valueForKey(screen->name());
    for (const auto& item : screen->items())
        if (UtilsSettings::smartEqual(current, item->value()))
            return item->title();
    return {};
}

// Lets a caller detect a change by comparing two results: it covers the row order, the row values,
// nested screens and the parent's chosen value. With an empty order, no rows and an invalid parent
// value it gives 1 * 31 = 31, then 31 * 31 + 0 = 961. The arithmetic is unsigned because it may
// overflow, which wraps there but is undefined for int.
int SettingsWrapper::dataHashFor(const SettingsScreenInfo& screen, const QVariant& parentChooseValue)
{
    uint h = listHash(screen.order()) * 31u;
    for (const auto& item : screen.items()) {
        uint contribution = 0;
        if (item->type() == ssiitScreenProxy) {
            // Descends into the nested screen, so a change several levels down reaches this hash;
            // a screen that is not found adds 0.
            if (const auto sub = screenForName(item->keyName()))
                contribution = uint(dataHashFor(*sub, {})) + listHash(sub->order());
        } else if (item->type() == ssiitChoose) {
            // The key names on offer count as well as the chosen value, so a changed list shows
            // even when the choice stays the same.
            if (const auto choice = screenForName(item->keyName()))
                contribution = listHash(choice->order());
            contribution += valueHash(item->value());
        } else {
            contribution = valueHash(item->value());
        }
        // Weighted by position: two rows trading their values is a change too.
        h = h * 31u + contribution;
    }
    h = h * 31u + valueHash(parentChooseValue);
    return int(h);
}

// Empties the table in memory only; the copy in the store can still be restored.
void SettingsWrapper::clearAutoRules() { state().rules.clear(); }

void SettingsWrapper::addAutoRules(const QMap<QString, std::shared_ptr<SettingsAutoRule>>& rules)
{
    // A rule for a trigger already in the table replaces the earlier one, so there is at most one
    // per key.
    for (auto it = rules.cbegin(); it != rules.cend(); ++it)
        state().rules.insert(it.key(), it.value());
}

void SettingsWrapper::storeAutoRuleInUserDefaults()
{
    // Triggers and rules alternate: two rules give trigger, rule, trigger, rule. Restoring tells
    // them apart by type, so a serialized rule must not be a plain string.
    QVariantList flat;
    for (auto it = state().rules.cbegin(); it != state().rules.cend(); ++it)
        flat << it.key() << QVariant(it.value()->serialize());
    DefaultsStore::standard()->setValue(kAutoRule, flat);
}

void SettingsWrapper::clearAutoRulesStoredInUserDefaults() { DefaultsStore::standard()->remove(kAutoRule); }

// Reads the alternating list back, pairing each rule with the string before it. The result is
// merged into the table: rules for other triggers stay unless clearAutoRules is called first, and
// with nothing stored the table is unchanged.
void SettingsWrapper::restoreAutoRuleFromUserDefaults()
{
    QMap<QString, std::shared_ptr<SettingsAutoRule>> restored;
    QString trigger;
    for (const QVariant& element : DefaultsStore::standard()->value(kAutoRule).toList()) {
        if (element.typeId() == QMetaType::QString)
            trigger = element.toString();
        else
            restored.insert(trigger, SettingsAutoRule::settingsAutoRuleFromArray(element.toList()));
    }
    addAutoRules(restored);
}

// The map is a copy, so adding or removing entries does not touch the table, but the rule objects
// in it are shared.
QMap<QString, std::shared_ptr<SettingsAutoRule>> SettingsWrapper::autoRules() { return state().rules; }

QString SettingsWrapper::localized(const QString& key)
{
    // The temporary UTF-8 buffer lives until the end of the full expression, so the pointer is
    // good for the duration of the call.
    return QCoreApplication::translate("Localizable", key.toUtf8().constData());
}

void SettingsWrapper::reset()
{
    // Only the state in memory goes; values, secrets and saved rules in the defaults store are
    // left alone.
    state().providers.clear();
    state().rules.clear();
    state().firing.clear();
}

} // namespace settings
