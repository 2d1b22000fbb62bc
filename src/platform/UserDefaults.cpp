/*
 * Keeps a map of typed values in memory and mirrors it to one property-list file. The constructor
 * loads the file; after that, reads copy from the map, while changes go through update(), which
 * checks the new value, stores it, saves the whole map and then emits changed. One recursive mutex
 * guards the map and the state of deferred saves. While saves are deferred, save() only notes that
 * one is due, and the last resumeSaves() carries it out.
 */
#include "platform/UserDefaults.h"

#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <cstdio>

namespace platform {

namespace {
// The platform layer has no log of its own (the log lives above it).
void warn(const QString& text) { std::fprintf(stderr, "UserDefaults: %s\n", text.toUtf8().constData()); }
} // namespace

UserDefaults& UserDefaults::standard()
{
    // Created on first use and not deleted, so it can still be used while other static objects are
    // destroyed at exit.
    static UserDefaults* defaults
        = new UserDefaults(Paths::preferences() + QLatin1Char('/') + Bundle::identifier() + QStringLiteral(".plist"));
    return *defaults;
}

UserDefaults::UserDefaults(const QString& path, QObject* parent)
    : QObject(parent)
    , file(path)
{
    QString error;
    const auto stored = PropertyList::readStore(file, &error);
    // A map with an error text means that a damaged file was set aside and saving may go on. No
    // map means that the file could not be opened; writing then stays off, or the empty map would
    // replace what is there.
    if (stored) {
        values = *stored;
        if (!error.isEmpty())
            warn(QStringLiteral("%1 was damaged (%2); set aside, starting empty").arg(file, error));
        return;
    }
    mayWrite = false;
    warn(QStringLiteral("cannot read %1 (%2); starting empty, changes are not saved").arg(file, error));
}

UserDefaults::DeferredSave::DeferredSave(UserDefaults& defaults)
    : defaults(defaults)
{
    defaults.deferSaves();
}

UserDefaults::DeferredSave::~DeferredSave() { defaults.resumeSaves(); }

void UserDefaults::deferSaves()
{
    std::lock_guard lock(mutex);
    ++deferrals;
}

void UserDefaults::resumeSaves()
{
    std::lock_guard lock(mutex);
    // Deferrals nest: with two open and a change made, the first resume goes from 2 to 1 and
    // writes nothing, the second reaches 0 and saves once. An extra resume at 0 does nothing.
    if (deferrals > 0 && --deferrals == 0 && unsaved)
        save();
}

int UserDefaults::saveCount() const
{
    std::lock_guard lock(mutex);
    return saves;
}

bool UserDefaults::isPropertyListValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime: return true;
    case QMetaType::QStringList: return true;
    case QMetaType::QVariantList:
        // Containers are checked to their full depth: one unsupported value deep inside refuses
        // the whole container.
        for (const QVariant& v : value.toList())
            if (!isPropertyListValue(v))
                return false;
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!isPropertyListValue(it.value()))
                return false;
        return true;
    }
    default: return false;
    }
}

QVariant UserDefaults::object(const QString& key) const
{
    std::lock_guard lock(mutex);
    return values.value(key);
}

bool UserDefaults::storeLocked(const QString& key, const QVariant& value)
{
    if (!value.isValid())
        return values.remove(key) > 0;
    if (!isPropertyListValue(value)) {
        warn(QStringLiteral("refused a value of type %1 for key %2").arg(QString::fromUtf8(value.typeName()), key));
        return false;
    }
    values.insert(key, value);
    return true;
}

bool UserDefaults::setObject(const QString& key, const QVariant& value)
{
    return update(key, [&](const QVariant&) { return value; });
}

void UserDefaults::removeObject(const QString& key)
{
    update(key, [](const QVariant&) { return QVariant(); });
}

bool UserDefaults::update(const QString& key, const std::function<QVariant(const QVariant&)>& change)
{
    bool changedValue = false;
    {
        std::lock_guard lock(mutex);
        const QVariant old = values.value(key);
        // Runs with the lock held; the mutex is recursive, so `change` may read the store on this
        // same thread.
        const QVariant next = change(old);
        if (next.isValid() && !isPropertyListValue(next)) {
            warn(QStringLiteral("refused a value of type %1 for key %2").arg(QString::fromUtf8(next.typeName()), key));
            return false;
        }
        // Setting an equal value, or removing a key that is not there, costs no write and no
        // signal but still counts as success.
        if (old.isValid() == next.isValid() && old == next)
            return true;
        changedValue = storeLocked(key, next);
        if (changedValue)
            save();
    }
    // Emitted after the lock taken here is released, so a slot may wait for another thread that
    // uses the store.
    if (changedValue)
        emit changed(key);
    return true;
}

// The caller holds the mutex. The whole map is written each time, so a change whose write failed
// goes out with the next write that succeeds.
void UserDefaults::save()
{
    if (deferrals > 0) {
        unsaved = true;
        return;
    }
    unsaved = false;
    if (!mayWrite) {
        warn(QStringLiteral("not saving %1: the file there could not be read").arg(file));
        return;
    }
    ++saves;
    QString error;
    if (!PropertyList::write(file, values, &error, {.tellUser = true}))
        warn(QStringLiteral("not saved: %1").arg(error));
}

QString UserDefaults::string(const QString& key) const
{
    const QVariant v = object(key);
    // Strict on the type: a stored number gives an empty string here, whereas integer() and
    // number() convert, so a stored text "42" reads as 42 and a missing key as 0.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

qint64 UserDefaults::integer(const QString& key) const { return object(key).toLongLong(); }
double UserDefaults::number(const QString& key) const { return object(key).toDouble(); }
bool UserDefaults::boolValue(const QString& key) const { return object(key).toBool(); }

QByteArray UserDefaults::data(const QString& key) const
{
    const QVariant v = object(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QDateTime UserDefaults::date(const QString& key) const
{
    const QVariant v = object(key);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

QVariantList UserDefaults::array(const QString& key) const
{
    const QVariant v = object(key);
    // A list of strings has a type of its own in QVariant, so both types count as an array.
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList ? v.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionary(const QString& key) const
{
    const QVariant v = object(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(mutex);
    return values;
}

} // namespace platform
