/*
 * Holds one account as a dictionary of values under string keys, from which the named getters
 * read. create() is the way in: it checks its arguments and fills in the defaults, and later
 * changes go through the two setters, by plain key or by dotted path. Both setters protect the
 * uid, so the dictionary entry keeps matching uid_.
 */
#include "accounts/Member.h"

#include "accounts/MemberSecrets.h"
#include "core/DeviceIdentity.h"
#include "core/Format.h"

namespace accounts {

namespace {

const QString kUid = QStringLiteral("uid");

// Goes down one dictionary per component; a missing key or a value on the way that is not a
// dictionary gives an invalid QVariant.
QVariant valueAt(const QVariantMap& root, const QStringList& components)
{
    QVariant current = root;
    for (const QString& component : components) {
        if (current.typeId() != QMetaType::QVariantMap)
            return {};
        const QVariantMap map = current.toMap();
        auto it = map.constFind(component);
        if (it == map.cend())
            return {};
        current = *it;
    }
    return current;
}

// False when a dictionary on the way is missing; nothing is created.
bool setAt(QVariantMap& dict, const QStringList& components, qsizetype index, const QVariant& value)
{
    const QString& component = components[index];
    if (index == components.size() - 1) {
        // An invalid value removes the key, just as setValueForKey() does.
        if (value.isValid())
            dict.insert(component, value);
        else
            dict.remove(component);
        return true;
    }
    auto it = dict.find(component);
    if (it == dict.end() || it->typeId() != QMetaType::QVariantMap)
        return false;
    // The nested dictionary is changed as a copy and put back only after success. For "a.b.c" the
    // copy of b goes back into a, then a into the root; if b is missing, nothing changes.
    QVariantMap nested = it->toMap();
    if (!setAt(nested, components, index + 1, value))
        return false;
    *it = nested;
    return true;
}

} // namespace

Member::Member(int uid)
    : uid_(uid)
{
}

std::shared_ptr<Member> Member::create(int uid, const QString& username, const QString& password, const QString& domain)
{
    // Null and empty differ here: an empty password is accepted, a null one gives no member.
    if (username.isNull() || password.isNull() || domain.isNull())
        return nullptr;
    std::shared_ptr<Member> member(new Member(uid));
    member->initWith(username, password, domain);
    return member;
}

void Member::initWith(const QString& username, const QString& password, const QString& domain)
{
    // The one place that writes the uid into the dictionary.
    values.insert(kUid, uid_);
    values.insert(QStringLiteral("username"), username);
    values.insert(QStringLiteral("password"), password);
    values.insert(QStringLiteral("server"), domain);
    values.insert(QStringLiteral("RFC5626InstanceId"), core::DeviceIdentity::uniqueGlobalDeviceIdentifier());
    values.insert(QStringLiteral("RFC5626RegId"), QStringLiteral("1"));
    values.insert(QStringLiteral("useRFC5626"), 1);
    values.insert(QStringLiteral("useStunServer"), 1);
}

QVariant Member::valueForKey(const QString& key) const { return values.value(key); }

QVariant Member::valueForKeyPath(const QString& path) const { return valueAt(values, path.split(QLatin1Char('.'))); }

// Takes the key whole, so a dot in it is an ordinary character; only the path version splits at
// dots.
void Member::setValueForKey(const QVariant& value, const QString& key)
{
    if (key == kUid)
        return;
    if (value.isValid())
        values.insert(key, value);
    else
        values.remove(key);
}

void Member::setValueForKeyPath(const QVariant& value, const QString& path)
{
    if (path == kUid)
        return;
    // A path through a missing dictionary leaves the values as they are, and the caller is not
    // told.
    setAt(values, path.split(QLatin1Char('.')), 0, value);
}

QString Member::username() const { return values.value(QStringLiteral("username")).toString(); }

QString Member::authname() const { return values.value(QStringLiteral("authname")).toString(); }

QString Member::password() const { return values.value(QStringLiteral("password")).toString(); }

QString Member::domain() const { return values.value(QStringLiteral("server")).toString(); }

QString Member::displayName() const { return core::format(QStringLiteral("%@@%@"), username(), domain()); }

QString Member::description() const
{
    // Goes through describeMasked() and not the raw values, since the dictionary holds the
    // password.
    return QStringLiteral("[Member values:%1]").arg(secrets::describeMasked(values));
}

} // namespace accounts
