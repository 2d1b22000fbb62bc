/*
 * Keeps a table from string key to either a constant or a live source, guarded by one mutex.
 * Registering adds an entry once per key; asking copies the constant out, or takes a share of the
 * source and calls it after unlocking. The typed asks go through askFor and use their default only
 * when the key is absent, not when the answer is invalid or of another type.
 */
#include "core/Askable.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"

#include <QHash>
#include <QMetaMethod>
#include <QMutex>
#include <QPointer>
#include <QUrl>

namespace core {

namespace {
struct LiveSource {
    QPointer<QObject> target;
    // Copied at registration, so list can name the source without touching a target that may be
    // gone.
    QString targetType;
    QString selector;
    std::function<QVariant()> call;
};

struct Entry {
    // Tells which field below counts: source when true, constant when false.
    bool live = false;
    QVariant constant;
    // Shared, so an ask under way can finish its call after the key was unregistered.
    std::shared_ptr<LiveSource> source;
};

struct Table {
    QMutex lock;
    QHash<QString, Entry> entries;
};

Table& table()
{
    static Table* t = new Table; // lives until the process ends
    return *t;
}

// Prepares the call of a no-argument Q_INVOKABLE operation; empty when the target has none.
std::function<QVariant()> prepareCall(QObject* target, const QString& selector)
{
    if (!target)
        return {};
    const QMetaObject* meta = target->metaObject();
    // The lookup needs the exact normalized text: "instance" is sought as "instance()", so a
    // method that requires arguments is not found.
    const QByteArray signature = QMetaObject::normalizedSignature((selector + QStringLiteral("()")).toLatin1());
    const int index = meta->indexOfMethod(signature.constData());
    if (index < 0)
        return {};
    const QMetaMethod method = meta->method(index);
    // The target is not owned; once it is destroyed, the prepared call answers an invalid
    // QVariant.
    QPointer<QObject> guarded(target);
    return [guarded, method]() -> QVariant {
        QObject* object = guarded.data();
        if (!object)
            return {};
        if (method.returnMetaType().id() == QMetaType::Void) {
            method.invoke(object, Qt::DirectConnection);
            return {};
        }
        if (method.returnMetaType() == QMetaType::fromType<QVariant>()) {
            // The method's answer is itself a QVariant, so it is written straight into the result
            // and not into storage of a declared type.
            QVariant result;
            method.invoke(object, Qt::DirectConnection, Q_RETURN_ARG(QVariant, result));
            return result;
        }
        // A default value of the return type gives invoke memory to write to, so a qint64 method
        // answers with a QVariant of type LongLong.
        QVariant result(method.returnMetaType());
        method.invoke(object, Qt::DirectConnection, QGenericReturnArgument(method.typeName(), result.data()));
        return result;
    };
}

QString shownValue(const QString& key, const QVariant& value)
{
    return Askable::isSecretKey(key) ? QStringLiteral("***") : describe(value);
}

// Inserts unless the key is taken; the programming error is raised after the lock is released.
void insert(const QString& key, Entry&& entry)
{
    bool taken = false;
    {
        QMutexLocker locker(&table().lock);
        // Tested again in the same lock as the insert, because another thread may have taken the
        // key since raiseIfTaken looked.
        taken = table().entries.contains(key);
        if (!taken)
            table().entries.insert(key, std::move(entry));
    }
    if (taken)
        ProgrammingError::raise(QStringLiteral("Key %@ already binded"), key);
}

// Runs first in each registration, so a taken key is an error even when the target or value would
// have been skipped.
void raiseIfTaken(const QString& key)
{
    if (Askable::keyRegistered(key))
        ProgrammingError::raise(QStringLiteral("Key %@ already binded"), key);
}

} // namespace

bool Askable::isSecretKey(const QString& key)
{
    // Only the part after the last dot counts: "account.authToken" gives "authtoken", which
    // contains "token" and is secret, while "token.count" is not.
    const QString last = key.section(QLatin1Char('.'), -1).toLower();
    for (const char* marker : {"pass", "pwd", "secret", "token", "cred"})
        if (last.contains(QLatin1String(marker)))
            return true;
    return false;
}

void Askable::registerAsDirectSource(QObject* target, const QString& selector, const QString& key)
{
    raiseIfTaken(key);
    LOGV("Askable register:%@", key);
    // Also empty for a null target, so the class name further down is read only from an existing
    // object.
    auto call = prepareCall(target, selector);
    if (!call) {
        LOGE("Error while setting route: %@, nil invocation, skipped!", key);
        return;
    }
    Entry entry;
    entry.live = true;
    entry.source = std::make_shared<LiveSource>(
        LiveSource{target, QString::fromLatin1(target->metaObject()->className()), selector, std::move(call)});
    insert(key, std::move(entry));
}

void Askable::registerAsDirectSource(QObject* target, const QString& selector, std::function<QVariant()> operation,
                                     const QString& key)
{
    raiseIfTaken(key);
    LOGV("Askable register:%@", key);
    if (!target || !operation) {
        LOGE("Error while setting route: %@, nil invocation, skipped!", key);
        return;
    }
    // The operation may use the target, so it is not run once the target is destroyed; the ask
    // then answers an invalid QVariant.
    QPointer<QObject> guarded(target);
    Entry entry;
    entry.live = true;
    entry.source = std::make_shared<LiveSource>(LiveSource{
        target, QString::fromLatin1(target->metaObject()->className()), selector,
        [guarded, operation = std::move(operation)]() -> QVariant { return guarded ? operation() : QVariant(); }});
    insert(key, std::move(entry));
}

void Askable::registerConstValue(const QVariant& value, const QString& key)
{
    raiseIfTaken(key);
    LOGV("Askable register:%@ with value:%@", key, shownValue(key, value));
    // Refused with a log line only, and the key stays free for a later registration.
    if (isEmptyValue(value)) {
        LOGE("Error while setting route: %@, nil const value, skipped!", key);
        return;
    }
    Entry entry;
    entry.constant = value;
    insert(key, std::move(entry));
}

void Askable::unregisterKey(const QString& key)
{
    LOGV("Askable unregister:%@", key);
    // Declared before the locker, so it is destroyed after the unlock: a destructor that uses the
    // registry would otherwise block on this non-recursive mutex. An absent key leaves it empty.
    Entry removed; // released after the lock
    QMutexLocker locker(&table().lock);
    removed = table().entries.take(key);
}

bool Askable::keyRegistered(const QString& key)
{
    QMutexLocker locker(&table().lock);
    return table().entries.contains(key);
}

// The constant is written only for kConstant; for the other kinds the caller's value stays as it
// was.
Askable::EntryKind Askable::entryKind(const QString& key, QVariant* constant)
{
    QMutexLocker locker(&table().lock);
    auto it = table().entries.constFind(key);
    if (it == table().entries.cend())
        return EntryKind::kAbsent;
    if (it->live)
        return EntryKind::kLive;
    if (constant)
        *constant = it->constant;
    return EntryKind::kConstant;
}

// A null result only drops the answer: a live source is called all the same.
bool Askable::askFor(const QString& key, QVariant* result)
{
    std::shared_ptr<LiveSource> source;
    {
        QMutexLocker locker(&table().lock);
        auto it = table().entries.constFind(key);
        if (it == table().entries.cend())
            return false;
        if (!it->live) {
            if (result)
                *result = it->constant;
            return true;
        }
        source = it->source;
    }
    // Outside the lock: a live source may ask the registry itself.
    QVariant answer = source->call();
    if (result)
        *result = std::move(answer);
    return true;
}

bool Askable::askForBool(const QString& key, bool defaultValue)
{
    QVariant v;
    return askFor(key, &v) ? v.toBool() : defaultValue;
}

qint64 Askable::askForInt(const QString& key, qint64 defaultValue)
{
    // With a default of 5, a key registered as 0 gives 0, and so does a value that cannot be
    // converted.
    QVariant v;
    return askFor(key, &v) ? v.toLongLong() : defaultValue;
}

float Askable::askForFloat(const QString& key, float defaultValue)
{
    QVariant v;
    return askFor(key, &v) ? v.toFloat() : defaultValue;
}

QVariant Askable::askForObject(const QString& key, const QVariant& defaultValue)
{
    QVariant v;
    return askFor(key, &v) ? v : defaultValue;
}

// Only a missing key raises; a live source that answers an invalid QVariant has that passed on.
QVariant Askable::requireObject(const QString& key)
{
    QVariant v;
    if (!askFor(key, &v))
        ProgrammingError::raise(QStringLiteral("Required object not found for askable key: %@"), key);
    return v;
}

// Only logs: the registration that calls it goes on to store the value either way.
void Askable::warnUnlessFits(bool wrongType, const KeyBase& key)
{
    if (wrongType)
        LOGE("Askable key %@ registered with a value that is not of its type", key.text());
}

void Askable::destroy()
{
    // The old entries are destroyed after the unlock, as in unregisterKey, and asks under way keep
    // their share of a source.
    QHash<QString, Entry> removed;
    QMutexLocker locker(&table().lock);
    removed.swap(table().entries);
}

void Askable::list()
{
    // Lines are gathered under the lock and logged after it, so writing the log does not hold up
    // other threads' asks.
    QStringList lines;
    {
        QMutexLocker locker(&table().lock);
        for (auto it = table().entries.cbegin(); it != table().entries.cend(); ++it) {
            const Entry& e = it.value();
            // A live source is shown by class and selector and is not called, since its call may
            // use the registry and need this lock.
            if (e.live) {
                lines << format(QStringLiteral("  \"%@\" -> [%@ %@]"), it.key(), e.source->targetType,
                                e.source->selector);
                continue;
            }
            const int type = e.constant.typeId();
            // Values of these simple types are printed, masked for secret keys; anything else
            // shows its type name alone.
            const bool plain = type == QMetaType::QString || type == QMetaType::QUrl || type == QMetaType::Int
                || type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong
                || type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Bool;
            if (plain)
                lines << format(QStringLiteral("  \"%@\" = [%@]%@"), it.key(), typeNameOf(e.constant),
                                shownValue(it.key(), e.constant));
            else
                lines << format(QStringLiteral("  \"%@\" = %@"), it.key(), typeNameOf(e.constant));
        }
    }
    LOGI("Askable dump list:");
    for (const QString& line : lines)
        LOGI("%@", line);
    LOGI("Askable dump list end");
}

} // namespace core
