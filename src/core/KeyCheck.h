#pragma once
// Whether every declared registry key and conversion purpose has its provider now: the check a
// start runs at its end when asked (`softphone --exit-after-boot --verbose` logs what it finds).
#include <QStringList>

namespace core {

// One line per declared key without a provider, or whose constant is not of the key's type
// ("service \"ctxCore.instance\" (contacts::ContactsCore): not registered"), sorted, each text once
// per kind and type. Live sources are only checked for being there: asking one could make what it
// answers.
QStringList keysWithoutProvider();

} // namespace core
