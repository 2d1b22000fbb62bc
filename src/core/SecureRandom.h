#pragma once
#include <QByteArray>

namespace core {

// Bytes from the system's secure random generator (getrandom(2)).
class SecureRandom {
public:
    // Empty when the system cannot give them.
    static QByteArray bytes(int count);
};

} // namespace core
