#pragma once
// Reads a named field of a model value, whether it travels as a dictionary or as a QObject with
// that property; the models of other subsystems reach the application in both forms.
#include "core/Value.h"

#include <QVariant>

namespace app {

using core::fieldOf;

// The contact's sub-account at its "defaultSubAccIndex"; empty when the index is out of range.
QVariant defaultSubAccount(const QVariant& contact);

} // namespace app
