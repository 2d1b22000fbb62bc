#pragma once
// The process-wide registry through which subsystems find each other's services and live values
// by string key ("sipManager.instance", "accounts.accounts.def").
#include "core/Value.h"

#include <QString>
#include <QVariant>
#include <functional>

class QObject;

namespace core {

class Askable {
public:
    Askable() = delete;

    // A live source: the target's Q_INVOKABLE operation `selector` (no arguments, returning an
    // object, bool, qint64 or float) is called on the asking thread at every ask. The registry
    // does not hold the target; its owner removes the key before the target goes away.
    static void registerAsDirectSource(QObject* target, const QString& selector, const QString& key);
    // The same with the operation given as a function; `selector` names it in dumps.
    static void registerAsDirectSource(QObject* target, const QString& selector, std::function<QVariant()> operation,
                                       const QString& key);

    static void registerConstValue(const QVariant& value, const QString& key);
    template <class T> static void registerConstValue(const std::shared_ptr<T>& object, const QString& key)
    {
        registerConstValue(core::ref(object), key);
    }

    static void unregisterKey(const QString& key);
    static bool keyRegistered(const QString& key);

    // The generic ask: false when the key has no entry (and `result` is left untouched).
    static bool askFor(const QString& key, QVariant* result);

    static bool askForBool(const QString& key, bool defaultValue);
    static qint64 askForInt(const QString& key, qint64 defaultValue);
    static float askForFloat(const QString& key, float defaultValue);
    static QVariant askForObject(const QString& key, const QVariant& defaultValue = {});
    static QVariant requireObject(const QString& key);

    // Typed forms of the object asks: the answer as T, or null.
    template <class T> static std::shared_ptr<T> askFor(const QString& key) { return as<T>(askForObject(key)); }
    template <class T> static std::shared_ptr<T> require(const QString& key) { return as<T>(requireObject(key)); }

    static void destroy();
    static void list();

    // True for keys whose values are secrets and never reach a log.
    static bool isSecretKey(const QString& key);
};

} // namespace core
