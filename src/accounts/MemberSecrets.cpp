#include "accounts/MemberSecrets.h"

#include "core/Format.h"
#include "settings/DefaultsKeyPath.h"
#include "settings/DefaultsStore.h"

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

QVariantMap masked(const QVariantMap& values);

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
    return describedAsPassword(key);
}

QVariantMap withoutSecrets(const QVariantMap& values)
{
    QVariantMap out;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (isSecretKey(it.key()))
            continue;
        out.insert(it.key(), isMap(*it) ? QVariant(withoutSecrets(it->toMap())) : *it);
    }
    return out;
}

QVariantMap secretsOf(const QVariantMap& values)
{
    QVariantMap out;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (isSecretKey(it.key())) {
            out.insert(it.key(), *it);
        } else if (isMap(*it)) {
            const QVariantMap nested = secretsOf(it->toMap());
            if (!nested.isEmpty())
                out.insert(it.key(), nested);
        }
    }
    return out;
}

void mergeSecrets(QVariantMap& values, const QVariantMap& secrets)
{
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
        auto found = values.find(it.key());
        if (isMap(*it) && !isSecretKey(it.key())) {
            if (found == values.end()) {
                values.insert(it.key(), *it);
            } else if (isMap(*found)) {
                QVariantMap nested = found->toMap();
                mergeSecrets(nested, it->toMap());
                *found = nested;
            }
        } else if (found == values.end()) {
            values.insert(it.key(), *it);
        }
    }
}

namespace {
QVariantMap masked(const QVariantMap& values)
{
    QVariantMap shown;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (isSecretKey(it.key()))
            shown.insert(it.key(), kMask);
        else
            shown.insert(it.key(), isMap(*it) ? QVariant(masked(it->toMap())) : *it);
    }
    return shown;
}
} // namespace

QString describeMasked(const QVariantMap& values) { return core::describe(QVariant(masked(values))); }

} // namespace accounts::secrets
