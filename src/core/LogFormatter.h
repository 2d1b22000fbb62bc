#pragma once
#include "core/Log.h"

#include <functional>

namespace core {

// Renders a record as a sink's text; an empty text drops the record.
using LogFormatter = std::function<QString(const LogRecord&)>;

} // namespace core
