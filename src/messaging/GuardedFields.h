#pragma once
// Model fields that delivery threads write while screens read them: every read and write of a
// field goes through one lock of the object.
#include <mutex>

namespace messaging {

class GuardedFields {
protected:
    template <class T> T get(const T& field) const
    {
        std::lock_guard guard(fieldsLock);
        return field;
    }
    template <class T> void set(T& field, const T& value)
    {
        std::lock_guard guard(fieldsLock);
        field = value;
    }

private:
    mutable std::mutex fieldsLock;
};

} // namespace messaging
