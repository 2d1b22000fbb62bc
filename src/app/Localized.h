#pragma once
#include <QString>

namespace app {

// The text of a localization key: the loaded translation, else this build's English text, else
// the key itself.
QString localized(const QString& key);

} // namespace app
