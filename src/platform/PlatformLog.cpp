/*
 * Defines the category that platform sources log to, named "platform".
 */
#include "platform/PlatformLog.h"

Q_LOGGING_CATEGORY(platformLog, "platform")
