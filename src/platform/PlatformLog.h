#pragma once
// The platform layer logs through Qt's categories; the core's log facade takes these messages in.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(platformLog)
