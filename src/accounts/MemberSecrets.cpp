#include "accounts/MemberSecrets.h"

#include "core/Format.h"
#include "settings/DefaultsKeyPath.h"
#include "settings/DefaultsStore.h"

#include <algorithm>

namespace accounts::secrets {

namespace {

const QString kMask = QStringLiteral("****");

bool describedAsPassword(const QString& key)
{
    const auto store = settings::DefaultsStore::standard();
    if (!store)
        return false;
    const QString companion = key + QStringLiteral("$_st");
    if (store->value(companion).toString() == QLatin1String("p"))
        return true;
    return store->value(QStringLiteral("account")).toMap().value(companion).toString() == QLatin1String("p");
}

bool isMap(const QVariant& value) { return value.typeId() == QMetaType::QVariantMap; }

// Lists of strings hold no names, so only lists of variants can hide a secret.
bool isList(const QVariant& value) { return value.typeId() == QMetaType::QVariantList; }

// The value with `onMap` applied to every dictionary in it, through lists of any depth.
QVariant eachMapIn(const QVariant& value, QVariantMap (*onMap)(const QVariantMap&))
{
    if (isMap(value))
        return onMap(value.toMap());
    if (!isList(value))
        return value;
    QVariantList out;
    for (const QVariant& element : value.toList())
        out.append(eachMapIn(element, onMap));
    return out;
}

// The secrets below a value, or nothing when it holds none. A list keeps its length, an element
// without secrets an empty dictionary, so that each secret goes back into the element it came from.
QVariant secretsIn(const QVariant& value)
{
    if (isMap(value)) {
        const QVariantMap nested = secretsOf(value.toMap());
        return nested.isEmpty() ? QVariant() : QVariant(nested);
    }
    if (!isList(value))
        return {};
    QVariantList out;
    bool any = false;
    for (const QVariant& element : value.toList()) {
        const QVariant nested = secretsIn(element);
        any = any || nested.isValid();
        out.append(nested.isValid() ? nested : QVariant(QVariantMap()));
    }
    return any ? QVariant(out) : QVariant();
}

void mergeSecretsIn(QVariant& target, const QVariant& secrets)
{
    if (isMap(target) && isMap(secrets)) {
        QVariantMap nested = target.toMap();
        mergeSecrets(nested, secrets.toMap());
        target = nested;
    } else if (isList(target) && isList(secrets)) {
        QVariantList elements = target.toList();
        const QVariantList kept = secrets.toList();
        // A list whose length changed behind the keychain's back gets back what still lines up.
        for (qsizetype i = 0; i < std::min(elements.size(), kept.size()); ++i)
            mergeSecretsIn(elements[i], kept[i]);
        target = elements;
    }
}

QVariantMap masked(const QVariantMap& values)
{
    QVariantMap shown;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        shown.insert(it.key(), isSecretKey(it.key()) ? QVariant(kMask) : eachMapIn(*it, &masked));
    return shown;
}

} // namespace

bool isSecretKey(const QString& key)
{
    if (key == QLatin1String("password") || key == QLatin1String("turnPassword"))
        return true;
    // Companions such as "password$_t" describe a secret; they are not one.
    if (key.contains(QLatin1Char('$')))
        return false;
    const QString lower = key.toLower();
    for (const char* marker : {"password", "passwd", "pwd", "secret"})
        if (lower.contains(QLatin1String(marker)))
            return true;
    // Short forms such as the attachment service's "apiPass" ("attachment.apiPass").
    if (lower.endsWith(QLatin1String("pass")) && !lower.endsWith(QLatin1String("bypass")))
        return true;
    return describedAsPassword(key);
}

QVariantMap withoutSecrets(const QVariantMap& values)
{
    QVariantMap out;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (!isSecretKey(it.key()))
            out.insert(it.key(), eachMapIn(*it, &withoutSecrets));
    return out;
}

QVariantMap secretsOf(const QVariantMap& values)
{
    QVariantMap out;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (isSecretKey(it.key())) {
            out.insert(it.key(), *it);
        } else if (const QVariant nested = secretsIn(*it); nested.isValid()) {
            out.insert(it.key(), nested);
        }
    }
    return out;
}

void mergeSecrets(QVariantMap& values, const QVariantMap& secrets)
{
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
        auto found = values.find(it.key());
        if (isSecretKey(it.key()) || !(isMap(*it) || isList(*it))) {
            if (found == values.end())
                values.insert(it.key(), *it);
        } else if (found == values.end()) {
            // Without its list the secrets of the elements have nowhere to go.
            if (isMap(*it))
                values.insert(it.key(), *it);
        } else {
            mergeSecretsIn(*found, *it);
        }
    }
}

QString describeMasked(const QVariantMap& values) { return core::describe(QVariant(masked(values))); }

} // namespace accounts::secrets
