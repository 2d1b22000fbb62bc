#pragma once
#include <QString>

namespace core {

// The calling thread's stack, one symbol line per frame, for failure logs.
QString stackTrace();

} // namespace core
