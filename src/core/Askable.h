#pragma once
// The process-wide registry through which subsystems find each other's services and live values
// by string key ("sipManager.instance", "accounts.accounts.def").
#include "core/ServiceKey.h"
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

    // What is registered under a key, without calling a live source: kAbsent, kLive, or kConstant
    // with the value in `constant`.
    enum class EntryKind { kAbsent, kLive, kConstant };
    static EntryKind entryKind(const QString& key, QVariant* constant = nullptr);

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

    // The typed forms: the key's text is the name, the key's type what is given and answered.
    template <class T, class U>
    static void registerConstValue(const std::shared_ptr<U>& object, const ServiceKey<T>& key)
    {
        static_assert(std::is_convertible_v<U*, T*>, "the object is not of the key's type");
        registerConstValue(core::ref(object), key.text());
    }
    // A value of unknown type (a reference made elsewhere): checked at run time.
    template <class T> static void registerConstValue(const QVariant& value, const ServiceKey<T>& key)
    {
        warnUnlessFits(!isEmptyValue(value) && !as<T>(value), key);
        registerConstValue(value, key.text());
    }
    template <class V> static void registerConstValue(const QVariant& value, const ValueKey<V>& key)
    {
        registerConstValue(value, key.text());
    }
    template <class V, class U> static void registerConstValue(const std::shared_ptr<U>& object, const ValueKey<V>& key)
    {
        registerConstValue(core::ref(object), key.text());
    }
    static void registerAsDirectSource(QObject* target, const QString& selector, const KeyBase& key)
    {
        registerAsDirectSource(target, selector, key.text());
    }
    static void registerAsDirectSource(QObject* target, const QString& selector, std::function<QVariant()> operation,
                                       const KeyBase& key)
    {
        registerAsDirectSource(target, selector, std::move(operation), key.text());
    }
    static void unregisterKey(const KeyBase& key) { unregisterKey(key.text()); }
    static bool keyRegistered(const KeyBase& key) { return keyRegistered(key.text()); }
    static bool askFor(const KeyBase& key, QVariant* result) { return askFor(key.text(), result); }
    static bool askForBool(const ValueKey<bool>& key, bool defaultValue)
    {
        return askForBool(key.text(), defaultValue);
    }
    static qint64 askForInt(const ValueKey<qint64>& key, qint64 defaultValue)
    {
        return askForInt(key.text(), defaultValue);
    }
    static float askForFloat(const ValueKey<float>& key, float defaultValue)
    {
        return askForFloat(key.text(), defaultValue);
    }
    static QVariant askForObject(const KeyBase& key, const QVariant& defaultValue = {})
    {
        return askForObject(key.text(), defaultValue);
    }
    static QVariant requireObject(const KeyBase& key) { return requireObject(key.text()); }
    // The service as the key's type, or null; askFor<U> when a user needs another interface of it.
    template <class U = void, class T> static auto askFor(const ServiceKey<T>& key)
    {
        return askFor<std::conditional_t<std::is_void_v<U>, T, U>>(key.text());
    }
    template <class U, class V> static std::shared_ptr<U> askFor(const ValueKey<V>& key)
    {
        return askFor<U>(key.text());
    }
    template <class U = void, class T> static auto require(const ServiceKey<T>& key)
    {
        return require<std::conditional_t<std::is_void_v<U>, T, U>>(key.text());
    }

    static void destroy();
    static void list();

    // True for keys whose values are secrets and never reach a log.
    static bool isSecretKey(const QString& key);

private:
    static void warnUnlessFits(bool wrongType, const KeyBase& key);
};

} // namespace core
