#pragma once
#include "core/Format.h"

#include <stdexcept>

namespace core {

// A caller broke a rule of the code it calls (a key bound twice, a required service missing).
class ProgrammingError : public std::logic_error {
public:
    explicit ProgrammingError(const QString& message)
        : std::logic_error(message.toStdString())
    {
    }

    QString message() const { return QString::fromUtf8(what()); }

    template <class... Args> [[noreturn]] static void raise(const QString& fmt, Args&&... args)
    {
        throw ProgrammingError(core::format(fmt, std::forward<Args>(args)...));
    }
};

} // namespace core
