#pragma once
// Typed names of the registry (core::Askable) and of the value conversions (core::Transform).
// A key keeps the registry's text ("sipManager.instance"), so logs, dumps and the settings file's
// "@name" references read as before, and adds the type its users get: asking through
// `ServiceKey<sip::SIP>` answers a `std::shared_ptr<sip::SIP>`, and registering through it only
// takes what is one. Every key is declared once, as an inline constant in its folder's Keys.h,
// and lists itself at construction, so that a check can prove each declared name has its provider.
#include "core/Value.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace core {

// What a declared key or purpose is, for the check of providers.
struct KeyDeclaration {
    QString text;
    QString kind; // "service", "value", "purpose"
    QString type; // what users get: the interface, the value type, or empty
    // True when what is registered under the text fits the key (the object is of its type).
    std::function<bool(const QVariant&)> fits;
};

class KeyBase {
public:
    const QString& text() const { return text_; }

    // Every key and purpose declared in the program, in the order they were made.
    static std::vector<KeyDeclaration> declarations();

protected:
    KeyBase(const char* text, const char* kind, QString type, std::function<bool(const QVariant&)> fits);
    KeyBase(const KeyBase&) = delete;
    KeyBase& operator=(const KeyBase&) = delete;
    ~KeyBase() = default;

private:
    QString text_;
};

// A service object under a name: what users get is a T (a class or an interface of the object).
template <class T> class ServiceKey : public KeyBase {
public:
    using Type = T;
    explicit ServiceKey(const char* text)
        : KeyBase(text, "service", typeNameOf(typeid(T)), [](const QVariant& value) { return as<T>(value) != nullptr; })
    {
    }
};

// A value under a name (a constant or a live source): bool, qint64, float or any QVariant.
template <class V> class ValueKey : public KeyBase {
public:
    using Type = V;
    explicit ValueKey(const char* text)
        : KeyBase(text, "value", typeNameOf(typeid(V)), [](const QVariant&) { return true; })
    {
    }
};

// The purpose of a value conversion.
class Purpose : public KeyBase {
public:
    explicit Purpose(const char* text)
        : KeyBase(text, "purpose", QString(), {})
    {
    }
};

} // namespace core
