#pragma once
// One reference to a belle-sip object, taken when it is set and given back when it is replaced
// or destroyed. belle-sip is single-threaded: a holder is set and destroyed on the stack thread.
#include <belle-sip/belle-sip.h>

#include <cstddef>
#include <utility>

namespace stack {

template <class T> class SipRef {
public:
    SipRef() = default;
    explicit SipRef(T* object) { reset(object); }
    ~SipRef() { reset(); }
    SipRef(const SipRef&) = delete;
    SipRef& operator=(const SipRef&) = delete;
    SipRef(SipRef&& other) noexcept
        : held(std::exchange(other.held, nullptr))
    {
    }
    SipRef& operator=(SipRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            held = std::exchange(other.held, nullptr);
        }
        return *this;
    }

    SipRef& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    // Takes a reference to object (nullptr: holds nothing) and gives back the one held before.
    void reset(T* object = nullptr)
    {
        if (object == held)
            return;
        if (object)
            belle_sip_object_ref(object);
        if (T* old = std::exchange(held, object))
            belle_sip_object_unref(old);
    }

    T* get() const { return held; }
    // The raw pointer for belle-sip's functions; the holder keeps its reference.
    operator T*() const { return held; }

private:
    T* held = nullptr;
};

} // namespace stack
